// Opening a container once, and reading exact byte ranges of any file.
#include "pack/container_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pack {

// Opens a regular file once, takes size, device and inode from that descriptor, and reads exact
// ranges with pread, which neither uses nor moves the descriptor's own file position.
std::string OpenContainer(const std::string& path, ContainerHandle& handle) {
  handle = ContainerHandle{};
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the type check below then
  // refuses it.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    // The text is taken before close, which may overwrite errno.
    const std::string why = std::strerror(errno);
    if (descriptor >= 0) close(descriptor);
    return "cannot open: " + why;
  }
  if (!S_ISREG(status.st_mode)) {
    close(descriptor);
    return "not a regular file";
  }
  handle = {descriptor, status.st_size, status.st_dev, status.st_ino};
  return "";
}

void CloseContainer(ContainerHandle& handle) {
  if (handle.descriptor >= 0) close(handle.descriptor);
  handle.descriptor = -1;
}

bool ReadExact(int descriptor, int64_t offset, char* bytes, size_t count) {
  for (size_t done = 0; done < count;) {
    const ssize_t n = pread(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // pread leaves errno alone at end of file, so an old value would pass for a read error.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadExact(int descriptor, int64_t offset, std::string& bytes, size_t count) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  if (ReadExact(descriptor, offset, bytes.data() + start, count)) return true;
  // errno is carried across the resize because it is part of the result.
  const int error = errno;
  bytes.resize(start);
  errno = error;
  return false;
}

}  // namespace pack
