// One open, one fstat and the reads, through interrupted and short ones.
#include "host/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// The empty string stands for a regular file: read() and Problem test only the first character, so
// any other kind must return some text.
const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

// The limit is not kept in FileRead, so the caller passes the one it read with: size 250 against
// 100 gives "250 bytes, more than 100".
std::string FileRead::Problem(int64_t limit) const {
  if (error != 0) return std::strerror(error);
  if (kind[0] != '\0') return std::string("not a regular file (") + kind + ")";
  if (tooLarge) return std::to_string(size) + " bytes, more than " + std::to_string(limit);
  return "";
}

FileRead ReadRegularFile(const std::string& path, int64_t limit, int64_t keep) {
  FileRead found;
  // open() stops at the first zero byte and would open a shorter name than the one given.
  if (path.empty() || path.find('\0') != std::string::npos) {
    found.error = ENOENT;
    return found;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    found.error = errno;
    return found;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    found.error = errno;
  } else {
    // Taken from the descriptor, so a rename after the open cannot make these describe another
    // file.
    found.kind = KindOf(status.st_mode);
    found.device = status.st_dev;
    found.inode = status.st_ino;
    found.size = status.st_size;
    found.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    found.tooLarge = found.kind[0] == '\0' && status.st_size > limit;
  }
  if (found.read()) {
    // For a size of 500, keep 64 wants 64 bytes, while keep 1000 or -1 wants 500; growth after
    // fstat is left out.
    const auto wanted = static_cast<size_t>(keep < 0 ? found.size : std::min(keep, found.size));
    found.bytes.resize(wanted);
    size_t done = 0;
    // A file that shrinks meanwhile gives what it still holds.
    while (done < wanted) {
      const ssize_t got = pread(descriptor, found.bytes.data() + done, wanted - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) found.error = errno;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    // A failed read drops the bytes already gathered.
    found.bytes.resize(found.error == 0 ? done : 0);
  }
  close(descriptor);
  return found;
}

}  // namespace host
