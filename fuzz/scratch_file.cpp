// One private file per fuzzing process, in memory where the machine has a tmpfs.
#include "scratch_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzing {
namespace {

// Empty until the first WriteScratchFile call, which takes that as the sign to create the file.
std::string scratchPath;

void RemoveScratchFile() { std::remove(scratchPath.c_str()); }

}  // namespace

const std::string& WriteScratchFile(const std::string& bytes) {
  if (scratchPath.empty()) {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/wadplay-fuzz-file-XXXXXX";
    // mkstemp creates the file to claim a unique name; later writes go by that name, so the
    // descriptor is closed at once.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) std::abort();
    close(descriptor);
    scratchPath = pattern;
    std::atexit(RemoveScratchFile);
  }
  // Opening with "wb" truncates, so a short input leaves no tail of a longer earlier one.
  FILE* file = std::fopen(scratchPath.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return scratchPath;
}

}  // namespace fuzzing
