// Safe replacement of files, and the one file that is never replaced.
#include "host/replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/fault.h"
#include "host/signals.h"

namespace host {
namespace {

// The guarded files in a fixed table, for a signal handler to read: the count is set only
// once the table holds them, and cleared before it changes.
constexpr size_t kMostGuarded = 4096;
FileIdentity guardedFiles[kMostGuarded];
volatile sig_atomic_t guarded = 0;

// The temporary file in progress, for a signal handler to remove: the flag is set only once
// the name is complete, and cleared before the name changes.
volatile sig_atomic_t inProgress = 0;
char inProgressName[PATH_MAX];

// 64 random bits make a clash all but impossible; the tries only pass over a clash, never
// over a failure.
constexpr int kNameAttempts = 100;
constexpr char kTemporaryPrefix[] = ".wadplay-";
constexpr char kTemporarySuffix[] = ".tmp";

// Sixteen hexadecimal digits nobody can guess, so no one can plant a file under the name first.
std::string RandomPart() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
           (static_cast<uint64_t>(getpid()) << 40);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (char& digit : text) {
    digit = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return text;
}

void NoteInProgress(const std::string& name) {
  inProgress = 0;
  if (name.size() >= sizeof inProgressName) return;
  std::memcpy(inProgressName, name.c_str(), name.size() + 1);
  inProgress = 1;
}

// What a target may be: absent, a symbolic link (replaced, never followed), or a regular file
// somebody may write. Returns the permission bits the replacement keeps, -1 for none.
int CheckTarget(const std::string& name) {
  if (IsGuarded(name.c_str())) fault::RaiseFault(fault::kFileAlreadyOpen);
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) {
    if (errno == ENOENT) return -1;
    RaiseErrno(errno, Access::kCreate);
  }
  if (S_ISLNK(info.st_mode)) return -1;
  // A file nobody may write is read-only: it stays, as it would on any system that honours that.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) fault::RaiseFault(fault::kPathFileAccessError);
  return static_cast<int>(info.st_mode & 0777);
}

}  // namespace

bool NamesFile(const char* name, FileIdentity file) {
  struct stat info {};
  if (lstat(name, &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode) return true;
  return stat(name, &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode;
}

int CreateStaged(const std::string& stem, const std::string& suffix, int mode, StagedFile& staged) {
  staged = StagedFile{};
  int error = EEXIST;
  // An ending signal waits until the new file is noted for its handler to remove.
  const sigset_t ending = EndingSignalSet();
  sigset_t previous{};
  sigprocmask(SIG_BLOCK, &ending, &previous);
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    staged.temporary = stem + RandomPart() + suffix;
    staged.descriptor =
        open(staged.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    error = staged.descriptor >= 0 ? 0 : errno;
  }
  if (error == 0) NoteInProgress(staged.temporary);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) {
    staged.temporary.clear();
    return error;
  }
  if (mode >= 0 && fchmod(staged.descriptor, static_cast<mode_t>(mode)) != 0) {
    error = errno;
    AbandonStaged(staged);
  }
  return error;
}

int CloseStaged(StagedFile& staged) {
  const int descriptor = staged.descriptor;
  staged.descriptor = -1;
  return close(descriptor) != 0 && errno != EINTR ? errno : 0;
}

int RenameStaged(StagedFile& staged, const std::string& target) {
  if (rename(staged.temporary.c_str(), target.c_str()) != 0) return errno;
  inProgress = 0;
  staged.temporary.clear();
  return 0;
}

void AbandonStaged(StagedFile& staged) {
  if (staged.descriptor >= 0) close(staged.descriptor);
  staged.descriptor = -1;
  // Removed before it is forgotten: a signal in between only removes it again.
  if (!staged.temporary.empty()) unlink(staged.temporary.c_str());
  inProgress = 0;
  staged.temporary.clear();
}

void GuardFile(FileHandle file) {
  struct stat info {};
  guarded = 0;
  if (fstat(file, &info) != 0) return;
  guardedFiles[0] = {info.st_dev, info.st_ino};
  guarded = 1;
}

void GuardFiles(const std::vector<FileIdentity>& files) {
  guarded = 0;
  const size_t count = std::min(files.size(), kMostGuarded);
  std::copy_n(files.begin(), count, guardedFiles);
  guarded = static_cast<sig_atomic_t>(count);
}

void ReleaseGuard() { guarded = 0; }

bool IsGuarded(const char* name) {
  const auto count = static_cast<size_t>(guarded);
  if (count == 0) return false;
  // The name itself, and what a link under it points to.
  struct stat itself {};
  struct stat target {};
  const bool named = lstat(name, &itself) == 0;
  const bool pointed = stat(name, &target) == 0;
  for (size_t i = 0; i < count; ++i) {
    const FileIdentity& file = guardedFiles[i];
    if (named && itself.st_dev == file.device && itself.st_ino == file.inode) return true;
    if (pointed && target.st_dev == file.device && target.st_ino == file.inode) return true;
  }
  return false;
}

Replacement BeginReplacement(const std::string& name) {
  CheckFileName(name);
  Replacement replacement{name, "", -1, CheckTarget(name)};
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  StagedFile staged;
  if (const int error = CreateStaged(directory + kTemporaryPrefix, kTemporarySuffix, replacement.keptMode, staged);
      error != 0) {
    if (error == EEXIST) fault::RaiseFault(fault::kPathFileAccessError);
    RaiseErrno(error, Access::kCreate);
  }
  replacement.temporary = staged.temporary;
  replacement.file = staged.descriptor;
  return replacement;
}

void CommitReplacement(Replacement& replacement) {
  StagedFile staged{replacement.temporary, replacement.file};
  replacement.file = -1;
  if (const int error = CloseStaged(staged); error != 0) RaiseErrno(error, Access::kCreate);
  CheckTarget(replacement.target);
  if (const int error = RenameStaged(staged, replacement.target); error != 0) RaiseErrno(error, Access::kCreate);
  replacement.temporary.clear();
}

void AbandonReplacement(Replacement& replacement) {
  StagedFile staged{replacement.temporary, replacement.file};
  AbandonStaged(staged);
  replacement.file = -1;
  replacement.temporary.clear();
}

void RemoveReplacementOnCrash() {
  if (inProgress != 0) unlink(inProgressName);
}

}  // namespace host
