// The private directory: its name is kept in a fixed buffer so that a signal handler can empty
// it (with system calls only) and remove it.
#include "host/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/fault.h"
#include "host/signals.h"

namespace host {
namespace {

volatile sig_atomic_t directoryMade = 0;
char directoryName[PATH_MAX];
// The signals that end a run wait while the directory exists (before the terminal is taken
// nothing else would remove it); those that came meanwhile arrive once it is gone.
sigset_t maskBefore;

constexpr char kFileName[] = "presentation.wad";

// The entries as the kernel lists them (struct linux_dirent64), without the C library's
// directory streams, which allocate.
struct ListedName {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

void EmptyDirectory(const char* path) {
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (directory < 0) return;
  alignas(8) char listing[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, directory, listing, sizeof listing);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const ListedName*>(listing + at);
      const char* name = listing + at + offsetof(ListedName, name);
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(directory, name, 0);
      at += entry->length;
    }
  }
  close(directory);
}

}  // namespace

std::string BeginPrivateFile() {
  EndPrivateFile();
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
  pattern += "/wadplay-XXXXXX";
  if (pattern.size() >= sizeof directoryName) {
    errno = ENAMETOOLONG;
    return "";
  }
  const sigset_t ending = EndingSignalSet();
  sigprocmask(SIG_BLOCK, &ending, &maskBefore);
  if (mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    errno = error;
    return "";
  }
  std::memcpy(directoryName, pattern.c_str(), pattern.size() + 1);
  directoryMade = 1;
  return pattern + "/" + kFileName;
}

FileHandle OpenPrivateFile(const std::string& path) {
  try {
    const FileHandle file = OpenForReading(path);
    EndPrivateFile();
    return file;
  } catch (const fault::Fault&) {
    EndPrivateFile();
    throw;
  }
}

void EndPrivateFile() {
  if (directoryMade == 0) return;
  EmptyDirectory(directoryName);
  rmdir(directoryName);
  directoryMade = 0;
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
}

}  // namespace host
