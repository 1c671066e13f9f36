// Whole runs of the player on the scripted terminal, one per input, each in a fresh
// directory. An input is:
//   byte 0      settings: bit 0 shows the progress lines, bit 1 keeps the screen
//   byte 1      k, the length of the key script
//   k bytes     the key script, one key read each: a byte is that character; 0 followed by
//               0 is a read that finds no key, 0 followed by 255 makes a hang-up pending,
//               0 followed by any other byte is that extended key
//   the rest    the container, written as SAMPLE.WAD
// When the script runs out every read answers Esc, so every run ends. Beyond not crashing,
// a run must end with a status it can have, remove its TempFiles, close its files and leave
// the cursor and the print window on the screen.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/fault.h"
#include "clock_virtual.h"
#include "command_recorded.h"
#include "confine.h"
#include "console/console.h"
#include "entries/entries.h"
#include "finding.h"
#include "player/run.h"
#include "support/scripted_terminal.h"

namespace {

// The exit status that tells the test runner this kernel cannot confine the run.
constexpr int kCannotConfine = 77;

namespace fs = std::filesystem;

// Every run writes beneath this directory and nowhere else.
std::string scratch;
std::string runDirectory;
std::string startDirectory;
// A file may grow this far; beyond it the write fails like a full disk.
constexpr rlim_t kLargestFile = 1 << 20;

int OpenDescriptors() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (readdir(directory) != nullptr) ++count;
    closedir(directory);
  }
  return count;
}

std::vector<std::string> KeyScript(const uint8_t* bytes, size_t count) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) {
      keys.emplace_back(1, static_cast<char>(bytes[i]));
    } else if (i + 1 < count) {
      const uint8_t next = bytes[++i];
      if (next == 0) {
        keys.emplace_back();
      } else if (next == 255) {
        // The signal stands from the start; the script is cut here so it is seen at once.
        scripted::RaiseSignal(SIGHUP);
        break;
      } else {
        keys.push_back(std::string{'\0', static_cast<char>(next)});
      }
    }
  }
  return keys;
}

bool StatusIsPossible(int status) {
  static const std::set<int> kStatuses = {
      0,
      1,
      fault::kIllegalFunctionCall,
      fault::kOverflow,
      fault::kOutOfMemory,
      fault::kSubscriptOutOfRange,
      fault::kOutOfStringSpace,
      fault::kBadFileNameOrNumber,
      fault::kFileNotFound,
      fault::kBadFileMode,
      fault::kFileAlreadyOpen,
      fault::kDeviceIoError,
      fault::kDiskFull,
      fault::kBadRecordNumber,
      fault::kBadFileName,
      fault::kTooManyFiles,
      fault::kPermissionDenied,
      fault::kDiskNotReady,
      fault::kDiskMediaError,
      fault::kPathFileAccessError,
      fault::kPathNotFound,
      128 + SIGHUP,
      128 + SIGTERM,
  };
  return kStatuses.count(status) != 0;
}

void EmptyScratch() {
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(scratch, ignored)) fs::remove_all(item.path(), ignored);
}

// Directories libFuzzer writes to: the corpus directories and the artifacts' directory.
void AllowFuzzerOutputs(std::vector<std::string>& allowed, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::error_code ignored;
    if (argument[0] != '-' && fs::is_directory(argument, ignored)) allowed.push_back(fs::absolute(argument).string());
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (argument.rfind(flag, 0) != 0) continue;
      const fs::path path = fs::absolute(argument.substr(std::strlen(flag)));
      const fs::path directory = argument.back() == '/' ? path : path.parent_path();
      if (fs::is_directory(directory, ignored)) allowed.push_back(directory.string());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startDirectory = fs::current_path().string();
  // Every fuzzing process makes its scratch directory beneath one base, which stays
  // writable for all of them: the processes libFuzzer starts for -jobs inherit the
  // confinement of the one that started them.
  const std::string base = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/wadplay-fuzz";
  std::error_code ignored;
  fs::create_directory(base, ignored);
  std::string pattern = base + "/run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fuzzing::Finding("no scratch directory");
  scratch = pattern;
  runDirectory = scratch + "/run";
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  });

  // libFuzzer writes artifacts relative to the current directory, which during a run is the
  // run's own; keep them where the fuzzer was started.
  static std::vector<std::string> arguments(*argv, *argv + *argc);
  static std::vector<char*> pointers;
  bool hasPrefix = false;
  for (std::string& argument : arguments) {
    if (argument.rfind("-artifact_prefix=", 0) == 0) {
      hasPrefix = true;
      const std::string prefix = argument.substr(17);
      if (!prefix.empty() && prefix[0] != '/') argument = "-artifact_prefix=" + startDirectory + "/" + prefix;
    }
  }
  if (!hasPrefix) arguments.push_back("-artifact_prefix=" + startDirectory + "/");
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();

  std::vector<std::string> allowed = {base, startDirectory};
  AllowFuzzerOutputs(allowed, *argc, *argv);
  if (!fuzzing::ConfineWritesTo(allowed)) {
    // Unconfined, an export named by the input could replace any file on the machine.
    std::fprintf(stderr, "whole-run fuzzer: the kernel cannot confine writes (Landlock); not running\n");
    std::_Exit(kCannotConfine);
  }
  std::fprintf(stderr, "whole-run fuzzer: runs in %s\n", scratch.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t keyBytes = std::min<size_t>(data[1], size - 2);
  const std::string container(reinterpret_cast<const char*>(data) + 2 + keyBytes, size - 2 - keyBytes);

  EmptyScratch();
  fs::create_directory(runDirectory);
  if (chdir(runDirectory.c_str()) != 0) fuzzing::Finding("cannot enter the run directory");
  if (FILE* file = std::fopen("SAMPLE.WAD", "wb")) {
    std::fwrite(container.data(), 1, container.size(), file);
    std::fclose(file);
  }

  scripted::Reset();
  fuzzing::ResetVirtualClock();
  fuzzing::ClearRecordedCommands();
  scripted::QueueKeys(KeyScript(data + 2, keyBytes));
  const player::PlayerSettings settings{"SAMPLE.WAD  ", static_cast<int16_t>(flags & 1 ? 0 : -1),
                                        static_cast<int16_t>(flags & 2 ? 0 : -1)};

  const int descriptors = OpenDescriptors();
  // A write beyond the limit then fails like one on a full disk instead of killing the run.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  limit.rlim_cur = std::min(limit.rlim_max, kLargestFile);
  setrlimit(RLIMIT_FSIZE, &limit);
  const int status = player::Run(settings);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  if (!StatusIsPossible(status)) {
    std::fprintf(stderr, "status %d\n", status);
    fuzzing::Finding("a run ended with a status it cannot have");
  }
  if (OpenDescriptors() != descriptors) fuzzing::Finding("a run left a file open");
  const console::Screen& screen = console::Model();
  if (screen.cursorRow < 1 || screen.cursorRow > console::kRows || screen.cursorColumn < 1 ||
      screen.cursorColumn > console::kColumns) {
    fuzzing::Finding("the cursor ended off the screen");
  }
  if (screen.windowTop < 1 || screen.windowTop > screen.windowBottom || screen.windowBottom > console::kRows) {
    fuzzing::Finding("the print window ended upside down or off the screen");
  }
  for (int32_t n = 1; n <= entries::TempFileCounter(); ++n) {
    if (access(entries::TempFileName(n).c_str(), F_OK) == 0) fuzzing::Finding("a TempFile outlived its run");
  }
  if (chdir(startDirectory.c_str()) != 0) fuzzing::Finding("cannot leave the run directory");
  return 0;
}
