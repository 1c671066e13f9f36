// The run's working directory: changing to it, its lock, and reading what stands in it.
#include "host/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) == nullptr ? "" : path;
}

namespace {

// Why the run cannot work in the directory open as `directory`, or "" once it works there.
std::string ChangeTo(int directory) {
  struct stat info {};
  if (fstat(directory, &info) != 0) return std::strerror(errno);
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    return "it belongs to another user (uid " + std::to_string(info.st_uid) + "), who can change what is in it";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned int>(info.st_mode & 07777));
    return std::string("others than its owner can write into it (mode ") + mode + ")";
  }
  // With the real user's rights, which are the ones the player runs with.
  if (faccessat(directory, ".", W_OK | X_OK, 0) != 0) {
    return std::string("files cannot be made there (") + std::strerror(errno) + ")";
  }
  return fchdir(directory) == 0 ? "" : std::strerror(errno);
}

}  // namespace

std::string WorkIn(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "the name holds a zero byte";
  // Checked on the directory opened, which is the one changed to, so that no rename between
  // the check and the change can put another in its place. O_PATH asks no right to read it.
  const int directory = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return std::strerror(errno);
  std::string problem = ChangeTo(directory);
  close(directory);
  return problem;
}

// ---------------------------------------------------------------------------------------------
// the lock

namespace {

// The lock file while this process holds its lock, -1 otherwise.
int lockFile = -1;
// A held lock file raced by the end of the player that held it before: tries before giving up.
constexpr int kLockTries = 8;

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The process that took the flock lock on the file, from the kernel's list of locks; 0 when
// it cannot be told.
pid_t FlockHolder(const struct stat& file) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10954790 0 EOF"; a waiter's line has "->" first.
    char kind[16] = {};
    int pid = 0;
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &inode) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && major == major(file.st_dev) && minor == minor(file.st_dev) &&
        inode == file.st_ino) {
      holder = pid;
    }
  }
  std::fclose(locks);
  return holder;
}

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (stat == nullptr) return 0;
  char text[512] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  // "pid (name) state ppid ...": the name may hold anything, so the last ")" ends it.
  const std::string line(text, got);
  const size_t name = line.rfind(')');
  int parent = 0;
  if (name == std::string::npos || std::sscanf(line.c_str() + name + 1, " %*c %d", &parent) != 1) return 0;
  return parent;
}

// True when pid is this process or one of its ancestors.
bool InOwnProcessChain(pid_t pid) {
  constexpr int kLongestChain = 4096;  // a chain read while it changes cannot loop for ever
  pid_t at = getpid();
  for (int step = 0; at > 0 && step < kLongestChain; ++step) {
    if (at == pid) return true;
    if (at == 1) break;
    at = ParentOf(at);
  }
  return false;
}

DirectoryLock HeldBy(pid_t holder) {
  return holder > 0 && InOwnProcessChain(holder) ? DirectoryLock::kHeldByAncestor : DirectoryLock::kHeldByAnother;
}

// A lock file this player cannot use: one a player of another user holds counts as held,
// anything else (a link, another user's file no one holds) is not the player's own.
DirectoryLock NotOwn(const struct stat& file) {
  const pid_t holder = FlockHolder(file);
  return holder > 0 ? HeldBy(holder) : DirectoryLock::kNotOwn;
}

}  // namespace

DirectoryLock LockCurrentDirectory() {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    // Never through a link, never waiting on a FIFO, and only ever readable by the player's user.
    const int file = open(kLockFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat opened {};
    if (file < 0) {
      const int error = errno;
      // Another user's file, a link, a directory or a socket under the name.
      const bool refused = error == EACCES || error == EPERM || error == ELOOP || error == EISDIR || error == ENXIO;
      if (refused && lstat(kLockFileName, &opened) == 0) {
        return NotOwn(opened);
      }
      return DirectoryLock::kUnsupported;
    }
    if (fstat(file, &opened) != 0) {
      close(file);
      return DirectoryLock::kUnsupported;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
      close(file);
      return NotOwn(opened);
    }
    int result = 0;
    while ((result = flock(file, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
      const int error = errno;
      close(file);
      return error == EWOULDBLOCK ? HeldBy(FlockHolder(opened)) : DirectoryLock::kUnsupported;
    }
    // The player that held it may have removed it between the open and the lock: this one is
    // held only while the name still stands for it.
    struct stat named {};
    if (lstat(kLockFileName, &named) != 0 || !SameFile(named, opened)) {
      close(file);
      continue;
    }
    if ((opened.st_mode & 077) != 0) fchmod(file, 0600);
    lockFile = file;
    return DirectoryLock::kHeld;
  }
  return DirectoryLock::kHeldByAnother;
}

// Removed while held, so that a player that opened it meanwhile finds, once it has the lock,
// that the name no longer stands for it and makes a new one.
void UnlockDirectory() {
  if (lockFile < 0) return;
  RemoveLockOnCrash();
  close(lockFile);
  lockFile = -1;
}

void RemoveLockOnCrash() {
  const int file = lockFile;
  struct stat opened {};
  struct stat named {};
  if (file >= 0 && fstat(file, &opened) == 0 && lstat(kLockFileName, &named) == 0 && SameFile(named, opened)) {
    unlink(kLockFileName);
  }
}

// ---------------------------------------------------------------------------------------------
// what stands in the directory

std::optional<std::vector<int32_t>> NumberedNamesHere(const char* prefix, const char* suffix, int32_t first,
                                                      int32_t last) {
  DIR* directory = opendir(".");
  if (directory == nullptr) return std::nullopt;
  const std::string_view before(prefix);
  const std::string_view after(suffix);
  std::vector<int32_t> numbers;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name.size() <= before.size() + after.size() || !name.starts_with(before) || !name.ends_with(after)) continue;
    const std::string_view digits = name.substr(before.size(), name.size() - before.size() - after.size());
    // As the names are made: no sign, no leading zero, and short enough to be a 32-bit number.
    if (digits.size() > 10 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const long long number = std::stoll(std::string(digits));
    if (number >= first && number <= last) numbers.push_back(static_cast<int32_t>(number));
  }
  closedir(directory);
  return numbers;
}

}  // namespace host
