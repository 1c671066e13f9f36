// Creating, completing and abandoning output files, and copying bytes into them.
#include "pack/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/files.h"
#include "host/replace.h"
#include "pack/container_handle.h"
#include "pack/cp437_text.h"

namespace pack {
namespace {

// Large enough that a read or a write costs little beside the bytes it moves, small enough
// that the packer's memory stays flat.
constexpr int64_t kBufferBytes = int64_t{1} << 20;

std::string Failed(const std::string& target, const std::string& why) {
  return "cannot write " + VisibleText(target) + ": " + why;
}

// The target, or what a link there points to, is one of the inputs.
bool NamesAnInput(const std::string& target, const std::vector<FileIdentity>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const FileIdentity& input) { return host::NamesFile(target.c_str(), input); });
}

}  // namespace

std::string OpenOutput(const std::string& target, const std::vector<FileIdentity>& inputs, Output& output) {
  output = Output{};
  output.target = target;
  if (NamesAnInput(target, inputs)) return Failed(target, "it is one of the inputs");
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) return Failed(target, "a directory");
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a FIFO takes the bytes where it is; replacing the node would break it.
    output.descriptor = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (output.descriptor < 0) return Failed(target, std::strerror(errno));
    return "";
  }
  // A replaced file keeps its permission bits; a new one has those the umask leaves.
  host::StagedFile staged;
  const int mode = exists ? static_cast<int>(status.st_mode & 0777) : -1;
  if (const int error = host::CreateStaged(target + ".wadpack-", "", mode, staged); error != 0) {
    return Failed(target, std::strerror(error));
  }
  output.descriptor = staged.descriptor;
  output.temporary = staged.temporary;
  return "";
}

std::string CommitOutput(Output& output, const std::vector<FileIdentity>& inputs) {
  host::StagedFile staged{output.temporary, output.descriptor};
  output.descriptor = -1;
  int error = host::CloseStaged(staged);
  if (error == 0 && output.temporary.empty()) return "";
  // Checked again at the last moment: the name may have been pointed at an input since.
  if (error == 0 && NamesAnInput(output.target, inputs)) {
    host::AbandonStaged(staged);
    output.temporary.clear();
    return Failed(output.target, "it is one of the inputs");
  }
  if (error == 0) error = host::RenameStaged(staged, output.target);
  if (error != 0) host::AbandonStaged(staged);
  output.temporary.clear();
  return error == 0 ? "" : Failed(output.target, std::strerror(error));
}

void AbandonOutput(Output& output) {
  host::StagedFile staged{output.temporary, output.descriptor};
  host::AbandonStaged(staged);
  output.descriptor = -1;
  output.temporary.clear();
}

std::string WriteOutput(const std::string& target, const std::string& bytes, const std::vector<FileIdentity>& inputs) {
  Output output;
  if (std::string problem = OpenOutput(target, inputs, output); !problem.empty()) return problem;
  if (const std::string failed = WriteAll(output.descriptor, bytes.data(), bytes.size()); !failed.empty()) {
    AbandonOutput(output);
    return Failed(target, failed);
  }
  return CommitOutput(output, inputs);
}

std::string OpenNewFiles(const std::string& directory, NewFiles& files) {
  files = NewFiles{};
  files.path = directory;
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    return "cannot make the directory " + VisibleText(directory) + ": " + std::strerror(errno);
  }
  files.directory = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (files.directory >= 0) return "";
  if (errno == ENOTDIR) return VisibleText(directory) + " is not a directory";
  return "cannot open the directory " + VisibleText(directory) + ": " + std::strerror(errno);
}

std::string PathOf(const NewFiles& files, const std::string& name) {
  return files.path.ends_with('/') ? files.path + name : files.path + "/" + name;
}

std::string CreateNewFile(NewFiles& files, const std::string& name, int& descriptor) {
  descriptor =
      openat(files.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return Failed(PathOf(files, name), std::strerror(errno));
  files.made.push_back(name);
  return "";
}

std::string CloseNewFile(const NewFiles& files, const std::string& name, int descriptor) {
  if (close(descriptor) == 0) return "";
  return Failed(PathOf(files, name), std::strerror(errno));
}

void CloseNewFiles(NewFiles& files, bool remove) {
  if (files.directory < 0) return;
  if (remove) {
    for (const std::string& name : files.made) unlinkat(files.directory, name.c_str(), 0);
  }
  close(files.directory);
  files.directory = -1;
  files.made.clear();
}

std::string WriteAll(int to, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(to, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return "";
}

Copied CopyRange(int from, int64_t offset, int64_t size, int to) {
  auto at = static_cast<off_t>(offset);
  int64_t left = size;
  // In the kernel where the two offsets lie alike within a page (or the copy is short): no
  // copy through this process, and none at all where the file system can share the blocks.
  while (left > 0 && host::KernelCopyPays(at, lseek(to, 0, SEEK_CUR), left)) {
    const ssize_t n = copy_file_range(from, &at, to, nullptr, static_cast<size_t>(std::min<int64_t>(left, 1 << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    // Either side may fail here; a full disk, a size limit or a broken pipe are the output's.
    if (n < 0) return {std::strerror(errno), errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EPIPE};
    if (n == 0) return {"ended early", false, true};
    left -= n;
  }
  if (left <= 0) return {};
  posix_fadvise(from, at, left, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(left, kBufferBytes)));
  while (left > 0) {
    const auto want = static_cast<size_t>(std::min<int64_t>(left, kBufferBytes));
    if (!ReadExact(from, at, buffer.data(), want)) {
      return errno == 0 ? Copied{"ended early", false, true} : Copied{std::strerror(errno)};
    }
    if (std::string problem = WriteAll(to, buffer.data(), want); !problem.empty()) return {problem, true};
    at += static_cast<off_t>(want);
    left -= static_cast<int64_t>(want);
  }
  return {};
}

}  // namespace pack
