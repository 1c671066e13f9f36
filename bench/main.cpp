// The bench driver: runs the real player and packer on pseudo-terminals and their references
// (dd, cp, cp -r, a frame echo, a plain file read, a small container) next to them in the same
// run, and prints one table of figures, ratios and goals. --quick runs every measure briefly to
// prove the bench works; it checks no timed goal.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench.h"

namespace bench {
namespace {

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string memory = "unknown";
  while (std::getline(meminfo, line)) {
    if (line.starts_with("MemTotal:")) {
      std::istringstream fields(line.substr(9));
      long long kib = 0;
      fields >> kib;
      memory = std::to_string((kib + 512 * 1024) / (1024 * 1024)) + " GiB";
      break;
    }
  }
  utsname host{};
  uname(&host);
  return std::to_string(std::thread::hardware_concurrency()) + " CPUs (nproc " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "), " + model + ", " + memory + " memory, Linux " +
         host.release;
}

std::string Absolute(const std::string& path) { return path.empty() ? path : fs::absolute(path).string(); }

void Usage() {
  std::cerr << "usage: wadbench --player PATH [--quick] [--container-name NAME] [--loop-bench PATH]\n"
               "                [--sample PATH --sample-keys KEYS] [--readme PATH] [--work DIR] [--keep]\n"
               "                [--packer PATH] [--disk DIR]\n"
               "                [--only idle,keys,loop,export,startup,callgrind,pack,wakeups,frames,show,disk]\n";
}

// The measures in the order they run.
constexpr const char* kMeasures[] = {"idle", "keys",    "loop",   "export", "startup", "callgrind",
                                     "pack", "wakeups", "frames", "show",   "disk"};

void RunMeasure(Bench& bench, const std::string& name, const std::string& self) {
  if (name == "idle") bench.Idle();
  if (name == "keys") bench.KeyToScreen(self);
  if (name == "loop") bench.LoopPass();
  if (name == "export") bench.Export();
  if (name == "startup") bench.Startup();
  if (name == "callgrind") bench.Callgrind();
  if (name == "pack") bench.Pack();
  if (name == "wakeups") bench.IdleBesideSleep();
  if (name == "frames") bench.FrameBytes();
  if (name == "show") bench.ShowGrowth();
  if (name == "disk") bench.DiskFiles();
}

void Measure(Bench& bench, const std::string& name, const std::string& self) {
  const std::string& only = bench.options.only;
  if (!only.empty() && ("," + only + ",").find("," + name + ",") == std::string::npos) return;
  std::cerr << "wadbench: " << name << "...\n";
  try {
    RunMeasure(bench, name, self);
  } catch (const std::exception& error) {
    bench.Broken(name, error.what());
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc == 3 && std::string(argv[1]) == "--echo-frame") return EchoFrames(std::stoul(argv[2]));

  Bench bench;
  Options& options = bench.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--player") {
      options.player = Absolute(value());
    } else if (arg == "--container-name") {
      options.containerName = value();
    } else if (arg == "--packer") {
      options.packer = Absolute(value());
    } else if (arg == "--loop-bench") {
      options.loopBench = Absolute(value());
    } else if (arg == "--sample") {
      options.sample = Absolute(value());
    } else if (arg == "--sample-keys") {
      // One key per character; \xNN for a control key.
      const std::string keys = value();
      options.sampleKeys.clear();
      for (size_t k = 0; k < keys.size(); ++k) {
        if (keys.compare(k, 2, "\\x") == 0 && k + 3 < keys.size()) {
          options.sampleKeys.push_back(
              std::string(1, static_cast<char>(std::stoi(keys.substr(k + 2, 2), nullptr, 16))));
          k += 3;
        } else {
          options.sampleKeys.push_back(std::string(1, keys[k]));
        }
      }
    } else if (arg == "--readme") {
      options.readme = Absolute(value());
    } else if (arg == "--disk") {
      options.disk = Absolute(value());
    } else if (arg == "--work") {
      options.work = Absolute(value());
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--keep") {
      options.keepWork = true;
    } else {
      Usage();
      return 2;
    }
  }
  options.disk = Absolute(options.disk);
  if (options.player.empty()) {
    Usage();
    return 2;
  }
  if (options.quick) {
    bench.plan = Plan{.idleRuns = 3,
                      .idleSeconds = 1,
                      .keyPresses = 2,
                      .exportRounds = 2,
                      .exportBytes = int64_t{8} << 20,
                      .startupRounds = 3,
                      .loopRepetitions = 2,
                      .loopMinTime = "0.01",
                      .callgrindRuns = 1,
                      .sleepRuns = 1,
                      .growthRounds = 2,
                      .showKeys = 40,
                      .manyShowKeys = 3,
                      .packRounds = 1,
                      .packBytes = int64_t{8} << 20,
                      .viewRounds = 2,
                      .diskBytes = int64_t{8} << 20,
                      .xfsBytes = int64_t{8} << 20};
  }
  if (options.work.empty()) {
    // Memory-backed when there is room, so that writeback to a disk does not time the exports.
    const fs::path shm = "/dev/shm";
    const bool room = fs::exists(shm) && fs::space(shm).available > static_cast<uintmax_t>(4) * bench.plan.exportBytes;
    options.work = ((room ? shm : fs::temp_directory_path()) / ("wadbench-" + std::to_string(getpid()))).string();
  }
  fs::create_directories(options.work);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::cerr << "wadbench: " << (options.quick ? "quick check" : "full run") << " in " << options.work << "\n";
  for (const char* name : kMeasures) Measure(bench, name, self);

  std::cout << (options.quick ? "Quick check (goals not checked)" : "Full run") << " on " << Machine() << "\n\n"
            << Table(bench.rows);
  if (!options.keepWork) fs::remove_all(options.work);

  bool missed = false;
  for (const Row& row : bench.rows) missed = missed || row.verdict == Verdict::kMissed;
  return bench.broken || missed ? 1 : 0;
}
