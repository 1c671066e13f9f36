// Safe replacement of files, and the one file that is never replaced.
#include "host/replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/fault.h"

namespace host {
namespace {

volatile sig_atomic_t guarded = 0;
dev_t guardedDevice = 0;
ino_t guardedInode = 0;

// The temporary file in progress, for a signal handler to remove: the flag is set only once
// the name is complete, and cleared before the name changes.
volatile sig_atomic_t inProgress = 0;
char inProgressName[PATH_MAX];

constexpr int kNameAttempts = 16;
constexpr char kTemporaryPrefix[] = ".wadplay-";
constexpr char kTemporarySuffix[] = ".tmp";

bool SameAsGuarded(const struct stat& info) { return info.st_dev == guardedDevice && info.st_ino == guardedInode; }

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

}  // namespace

void GuardFile(FileHandle file) {
  struct stat info {};
  guarded = 0;
  if (fstat(file, &info) != 0) return;
  guardedDevice = info.st_dev;
  guardedInode = info.st_ino;
  guarded = 1;
}

void ReleaseGuard() { guarded = 0; }

bool IsGuarded(const char* name) {
  if (guarded == 0) return false;
  struct stat info {};
  if (lstat(name, &info) == 0 && SameAsGuarded(info)) return true;
  return stat(name, &info) == 0 && SameAsGuarded(info);
}

Replacement BeginReplacement(const std::string& name) {
  CheckFileName(name);
  Replacement replacement{name, "", -1, CheckTarget(name)};
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  for (int attempt = 0; attempt < kNameAttempts && replacement.file < 0; ++attempt) {
    replacement.temporary = directory + kTemporaryPrefix + RandomPart() + kTemporarySuffix;
    // The umask gives a new file its permission bits.
    replacement.file = open(replacement.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (replacement.file < 0 && errno != EEXIST) RaiseErrno(errno, Access::kCreate);
  }
  if (replacement.file < 0) fault::RaiseFault(fault::kPathFileAccessError);
  NoteInProgress(replacement.temporary);
  if (replacement.keptMode >= 0 && fchmod(replacement.file, static_cast<mode_t>(replacement.keptMode)) != 0) {
    const int error = errno;
    AbandonReplacement(replacement);
    RaiseErrno(error, Access::kCreate);
  }
  return replacement;
}

void CommitReplacement(Replacement& replacement) {
  const int file = replacement.file;
  replacement.file = -1;
  // A network file system may report a failed write only when the file closes.
  if (close(file) != 0 && errno != EINTR) RaiseErrno(errno, Access::kCreate);
  CheckTarget(replacement.target);
  if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) RaiseErrno(errno, Access::kCreate);
  inProgress = 0;
  replacement.temporary.clear();
}

void AbandonReplacement(Replacement& replacement) {
  if (replacement.file >= 0) close(replacement.file);
  replacement.file = -1;
  inProgress = 0;
  if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
  replacement.temporary.clear();
}

void RemoveReplacementOnCrash() {
  if (inProgress != 0) unlink(inProgressName);
}

}  // namespace host
