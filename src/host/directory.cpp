// Changing the run's working directory.
#include "host/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace host {

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) == nullptr ? "" : path;
}

std::string WorkIn(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "the name holds a zero byte";
  // Checked before the change, so a refused directory leaves the run where it was; access
  // asks with the real user's rights, which are the ones the player runs with.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (access(path.c_str(), W_OK | X_OK) != 0)
    return std::string("files cannot be made there (") + std::strerror(errno) + ")";
  if (chdir(path.c_str()) != 0) return std::strerror(errno);
  return "";
}

}  // namespace host
