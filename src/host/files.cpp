// Binary files at 1-based positions over POSIX descriptors.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "base/fault.h"

namespace host {
namespace {

// What each refusal of the operating system means to the player. A missing name is a
// missing file when reading it and a missing directory when creating it.
struct ErrnoFault {
  int error;
  int whenReading;
  int whenCreating;
};

constexpr ErrnoFault kErrnoFaults[] = {
    {ENOENT, fault::kFileNotFound, fault::kPathNotFound},
    {ENOTDIR, fault::kPathNotFound, fault::kPathNotFound},
    {ENAMETOOLONG, fault::kBadFileName, fault::kBadFileName},
    {EILSEQ, fault::kBadFileName, fault::kBadFileName},
    {EINVAL, fault::kBadFileName, fault::kBadFileName},
    {EACCES, fault::kPathFileAccessError, fault::kPathFileAccessError},
    {EROFS, fault::kPathFileAccessError, fault::kPathFileAccessError},
    {EISDIR, fault::kPathFileAccessError, fault::kPathFileAccessError},
    {ELOOP, fault::kPathFileAccessError, fault::kPathFileAccessError},
    {EEXIST, fault::kPathFileAccessError, fault::kPathFileAccessError},
    {EPERM, fault::kPermissionDenied, fault::kPermissionDenied},
    {EBUSY, fault::kPermissionDenied, fault::kPermissionDenied},
    {ETXTBSY, fault::kPermissionDenied, fault::kPermissionDenied},
    {EAGAIN, fault::kPermissionDenied, fault::kPermissionDenied},
    {EMFILE, fault::kTooManyFiles, fault::kTooManyFiles},
    {ENFILE, fault::kTooManyFiles, fault::kTooManyFiles},
    {ENOSPC, fault::kDiskFull, fault::kDiskFull},
    {EDQUOT, fault::kDiskFull, fault::kDiskFull},
    {EFBIG, fault::kDiskFull, fault::kDiskFull},
    {ENXIO, fault::kDiskNotReady, fault::kDiskNotReady},
    {ENODEV, fault::kDiskNotReady, fault::kDiskNotReady},
    {ENOMEDIUM, fault::kDiskNotReady, fault::kDiskNotReady},
    {EMEDIUMTYPE, fault::kDiskMediaError, fault::kDiskMediaError},
    {EBADF, fault::kBadFileNameOrNumber, fault::kBadFileNameOrNumber},
    {ENOMEM, fault::kOutOfMemory, fault::kOutOfMemory},
};

std::set<FileHandle> openFiles;

struct SetAside {
  FileHandle file = -1;
  std::string name;
  int32_t* listed = nullptr;
};
SetAside setAside;

constexpr int64_t kLastPosition = 2147483647;

void CheckRange(int64_t position, int64_t count) {
  if (position < 1 || position + (count > 0 ? count : 1) - 1 > kLastPosition) {
    fault::RaiseFault(fault::kBadRecordNumber);
  }
}

FileHandle Remember(int descriptor, Access access) {
  if (descriptor < 0) RaiseErrno(errno, access);
  openFiles.insert(descriptor);
  return descriptor;
}

}  // namespace

// The player names files by byte texts; an empty one or one with a zero byte names none.
void CheckFileName(const std::string& name) {
  if (name.empty()) fault::RaiseFault(fault::kBadFileNameOrNumber);
  if (name.find('\0') != std::string::npos) fault::RaiseFault(fault::kBadFileName);
}

void RaiseErrno(int error, Access access) {
  for (const ErrnoFault& entry : kErrnoFaults) {
    if (entry.error == error) fault::RaiseFault(access == Access::kRead ? entry.whenReading : entry.whenCreating);
  }
  fault::RaiseFault(fault::kDeviceIoError);
}

bool FileHasData(const std::string& name) {
  struct stat info {};
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool NameExists(const std::string& name) {
  struct stat info {};
  return !name.empty() && name.find('\0') == std::string::npos && lstat(name.c_str(), &info) == 0;
}

FileHandle OpenForReading(const std::string& name) {
  CheckFileName(name);
  return Remember(open(name.c_str(), O_RDONLY | O_CLOEXEC), Access::kRead);
}

FileHandle OpenOwnFileForReading(const std::string& name) {
  CheckFileName(name);
  const FileHandle file =
      Remember(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY), Access::kRead);
  struct stat info {};
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close(file);
    fault::RaiseFault(fault::kPathFileAccessError);
  }
  return file;
}

FileHandle CreateNewFile(const std::string& name) {
  CheckFileName(name);
  // The umask gives it its permission bits, as it does an export's new file.
  const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0 && errno == EEXIST) return -1;
  return Remember(descriptor, Access::kCreate);
}

FileHandle Adopt(int descriptor) {
  openFiles.insert(descriptor);
  return descriptor;
}

void Close(FileHandle file) {
  if (openFiles.erase(file) != 0) close(file);
}

void CloseAllFiles() {
  FinishSetAsideFile();
  for (FileHandle file : openFiles) close(file);
  openFiles.clear();
}

void DeleteFile(const std::string& name) {
  CheckFileName(name);
  if (unlink(name.c_str()) != 0 && errno != ENOENT) RaiseErrno(errno, Access::kCreate);
}

void SetAsideFile(FileHandle file, const std::string& name, int32_t* listed) {
  FinishSetAsideFile();
  setAside.file = file;
  setAside.name = name;
  setAside.listed = listed;
}

bool SetAsideFilePending() { return setAside.file >= 0; }

void FinishSetAsideFile() {
  if (setAside.file < 0) return;
  // Taken off first, so that a failed removal, once reported, is not tried again and again.
  const FileHandle file = std::exchange(setAside.file, -1);
  Close(file);
  DeleteFile(setAside.name);
  if (setAside.listed != nullptr) *setAside.listed = 0;
}

int64_t ReadSomeAt(FileHandle file, int64_t position, char* buffer, int64_t count, int64_t atLeast) {
  CheckRange(position, count);
  int64_t done = 0;
  while (done < count && (done == 0 || done < atLeast)) {
    const ssize_t got = pread(file, buffer + done, static_cast<size_t>(count - done), position - 1 + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, Access::kRead);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void ReadAt(FileHandle file, int64_t position, char* buffer, int64_t count) {
  const int64_t done = ReadSomeAt(file, position, buffer, count, count);
  std::memset(buffer + done, 0, static_cast<size_t>(count - done));
}

void WriteAt(FileHandle file, int64_t position, const char* buffer, int64_t count) {
  CheckRange(position, count);
  int64_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(file, buffer + done, static_cast<size_t>(count - done), position - 1 + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, Access::kCreate);
    }
    if (put == 0) fault::RaiseFault(fault::kDiskFull);
    done += put;
  }
}

bool KernelCopyPays(int64_t fromAt, int64_t toAt, int64_t count) {
  // Where the offsets lie alike within a page the kernel moves whole pages, or shares the
  // blocks on a file system that can; where they do not (ext4) it copies byte by byte, slower
  // than large reads and writes, except for a short copy, where one call beats two.
  // What is no regular file (a pipe, a device, a file system that cannot) the kernel refuses,
  // and the caller goes on with reads and writes.
  static const int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  return count <= kSmallCopy || (fromAt >= 0 && toAt >= 0 && fromAt % page == toAt % page);
}

int64_t CopyAt(FileHandle from, int64_t fromPosition, FileHandle to, int64_t toPosition, int64_t count) {
  CheckRange(fromPosition, count);
  CheckRange(toPosition, count);
  loff_t in = fromPosition - 1;
  loff_t out = toPosition - 1;
  int64_t done = 0;
  // In the kernel, file to file: no byte passes through the player's memory.
  while (done < count && KernelCopyPays(in, out, count - done)) {
    const ssize_t moved = copy_file_range(from, &in, to, &out, static_cast<size_t>(count - done), 0);
    if (moved < 0 && errno == EINTR) continue;
    // Refused (other file systems, an old kernel), failed, or nothing came, which some file
    // systems answer instead of refusing: the pieces below go on from here, and they tell a
    // true end of the file and a failed read or write apart.
    if (moved <= 0) break;
    done += moved;
  }
  if (done == count) return done;
  std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
  if (!piece) fault::RaiseFault(fault::kOutOfMemory);
  while (done < count) {
    // Pieces end on multiples of their size in the output, so that writes stay aligned.
    const int64_t length = std::min(count - done, kCopyPiece - (toPosition - 1 + done) % kCopyPiece);
    const int64_t got = ReadSomeAt(from, fromPosition + done, piece.get(), length, length);
    if (got > 0) WriteAt(to, toPosition + done, piece.get(), got);
    done += got;
    if (got < length) break;
  }
  return done;
}

void ExtendTo(FileHandle file, int64_t length) {
  while (ftruncate(file, length) != 0) {
    if (errno != EINTR) RaiseErrno(errno, Access::kCreate);
  }
}

void OpenStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

}  // namespace host
