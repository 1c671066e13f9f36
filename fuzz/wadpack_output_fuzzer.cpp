// `wadpack build`, `list` and `unpack` on any input, taken as a manifest and as a
// container: whatever the input holds, every byte they print is inert on a terminal, UTF-8
// with no control character but newline and no C1 control, and what unpack writes builds
// back what it read. The manifest's directory is a private
// copy of the sample's, so that the files it may name exist.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "finding.h"
#include "pack/unpack.h"
#include "pack/wadpack.h"
#include "support/inert_text.h"

namespace {

namespace fs = std::filesystem;

std::string directory;

void RemoveDirectory() {
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

const std::string& PrivateDirectory() {
  if (directory.empty()) {
    std::string pattern = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/wadplay-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    directory = pattern;
    std::atexit(RemoveDirectory);
    // A directory is copied file by file only with recursive (or no options at all).
    fs::copy(WADPLAY_SAMPLE_DIR, directory, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  return directory;
}

void CheckInert(const char* what, const std::string& text) {
  if (const std::string problem = testing_support::FirstControl(text); !problem.empty()) {
    std::fprintf(stderr, "%s printed %s:\n%s\n", what, problem.c_str(), text.c_str());
    fuzzing::Finding("the packer printed something that is not inert");
  }
}

// Runs the packer and returns what it wrote to the error stream.
std::string Run(const char* what, const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  pack::RunWadpack(arguments, out, err);
  CheckInert(what, out.str());
  CheckInert(what, err.str());
  return err.str();
}

// Unpacks into a directory of its own, removed again.
void Unpack(const char* what, const std::string& container) {
  const std::string into = directory + "/unpacked";
  std::error_code ignored;
  fs::remove_all(into, ignored);
  // Unpack's own line for the problem. It names the container's path, and no input holds a
  // slash, so no text of the input echoed back can read like it.
  const std::string report = "wadpack: " + container + ": " + pack::kDoesNotBuildBack + "\n";
  if (const std::string err = Run(what, {"unpack", container, into}); err.find(report) != std::string::npos) {
    std::fprintf(stderr, "%s:\n%s\n", what, err.c_str());
    fuzzing::Finding("an unpacked manifest does not build back its container");
  }
  fs::remove_all(into, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Files are named relative to the private directory; a path that leaves it could name a
  // device that never ends, or a file of the machine's.
  if (input.find('/') != std::string::npos) return 0;
  const std::string& dir = PrivateDirectory();
  const std::string manifest = dir + "/m.manifest";
  const std::string container = dir + "/OUT.WAD";
  {
    std::ofstream file(manifest, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!file) std::abort();
  }
  std::remove(container.c_str());
  Run("build", {"build", manifest, container});
  Run("list of the input", {"list", manifest});
  Unpack("unpack of the input", manifest);
  if (fs::exists(container)) {
    Run("list of the built container", {"list", container});
    Unpack("unpack of the built container", container);
  }
  return 0;
}
