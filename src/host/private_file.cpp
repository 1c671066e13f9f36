// An unnamed file in the temporary directory, or a memory file where the directory's file
// system has no unnamed files (O_TMPFILE is refused with EOPNOTSUPP, or EISDIR by kernels
// that do not know it).
#include "host/private_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace host {

FileHandle CreatePrivateFile() {
  const char* temporary = std::getenv("TMPDIR");
  const std::string directory = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
  int file = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) file = memfd_create("wadplay-presentation", MFD_CLOEXEC);
  return file < 0 ? -1 : Adopt(file);
}

}  // namespace host
