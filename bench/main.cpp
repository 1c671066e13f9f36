// The bench driver: runs the real player and packer on pseudo-terminals and their references
// (dd, cp, cp -r, a frame echo, a plain file read, a small container) next to them in the same
// run, and prints one table of figures, ratios and goals. The measures come in groups: the
// player's own, the author's loop (live), the screen editor (edit) and the kiosk. --quick runs
// every measure briefly to prove the bench works; it checks no timed goal.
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
      memory = std::to_string((kib + 512LL * 1024) / (1024LL * 1024)) + " GiB";
      break;
    }
  }
  utsname host{};
  uname(&host);
  return std::to_string(std::thread::hardware_concurrency()) + " CPUs (nproc " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "), " + model + ", " + memory + " memory, Linux " +
         host.release;
}

// An empty path stays empty, because emptiness is how the options say "not given". Others are
// fixed against the starting directory, so they still hold for a child that runs elsewhere.
std::string Absolute(const std::string& path) { return path.empty() ? path : fs::absolute(path).string(); }

void Usage() {
  std::cerr << "usage: wadbench --player PATH [--quick] [--container-name NAME] [--loop-bench PATH]\n"
               "                [--sample PATH --sample-keys KEYS] [--readme PATH] [--work DIR] [--keep]\n"
               "                [--packer PATH] [--disk DIR] [--before PLAYER] [--soak] [--soak-shows N]\n"
               "                [--only MEASURE,...]  (measures and groups: player: idle,keys,loop,export,\n"
               "                 startup,callgrind,pack,wakeups,frames,show,disk; live; edit: edit-keys,\n"
               "                 edit-bytes,edit-instructions,edit-memory; kiosk: switch,load,ssh,soak)\n";
}

// The measures in the order they run, each with its group.
struct Measure {
  const char* name;
  const char* group;
  void (Bench::*run)();
};
constexpr Measure kMeasures[] = {{"idle", "player", &Bench::Idle},
                                 {"keys", "player", &Bench::KeyToScreen},
                                 {"loop", "player", &Bench::LoopPass},
                                 {"export", "player", &Bench::Export},
                                 {"startup", "player", &Bench::Startup},
                                 {"callgrind", "player", &Bench::Callgrind},
                                 {"pack", "player", &Bench::Pack},
                                 {"wakeups", "player", &Bench::IdleBesideSleep},
                                 {"frames", "player", &Bench::FrameBytes},
                                 {"show", "player", &Bench::ShowGrowth},
                                 {"disk", "player", &Bench::DiskFiles},
                                 {"live", "live", &Bench::Live},
                                 {"edit-keys", "edit", &Bench::EditorKeys},
                                 {"edit-bytes", "edit", &Bench::EditorBytes},
                                 {"edit-instructions", "edit", &Bench::EditorInstructions},
                                 {"edit-memory", "edit", &Bench::EditorMemory},
                                 {"switch", "kiosk", &Bench::KioskSwitch},
                                 {"load", "kiosk", &Bench::KioskLoad},
                                 {"ssh", "kiosk", &Bench::KioskSsh},
                                 {"soak", "kiosk", &Bench::KioskSoak}};

bool Named(const std::string& list, const std::string& name) {
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

// Every measure runs unless --only names others; the soak runs only briefly (--quick), in full
// (--soak), or when --only names it.
bool Wanted(const Options& options, const Measure& measure) {
  if (!options.only.empty() && !Named(options.only, measure.name) && !Named(options.only, measure.group)) return false;
  return measure.run != &Bench::KioskSoak || options.soak || options.quick || Named(options.only, "soak");
}

void Run(Bench& bench, const Measure& measure) {
  if (!Wanted(bench.options, measure)) return;
  std::cerr << "wadbench: " << measure.name << "...\n";
  try {
    (bench.*measure.run)();
  } catch (const std::exception& error) {
    bench.Broken(measure.name, error.what());
  }
}

// One key per character; \xNN for a control key.
std::vector<std::string> SampleKeys(const std::string& keys) {
  std::vector<std::string> each;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys.compare(k, 2, "\\x") == 0 && k + 3 < keys.size()) {
      each.push_back(std::string(1, static_cast<char>(std::stoi(keys.substr(k + 2, 2), nullptr, 16))));
      k += 3;
    } else {
      each.push_back(std::string(1, keys[k]));
    }
  }
  return each;
}

// The options of the command line; false when they are not understood.
bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool flag = arg == "--quick" || arg == "--keep" || arg == "--soak";
    if (!flag && i + 1 >= argc) return false;
    const std::string value = flag ? "" : argv[++i];
    if (arg == "--player")
      options.player = Absolute(value);
    else if (arg == "--container-name")
      options.containerName = value;
    else if (arg == "--packer")
      options.packer = Absolute(value);
    else if (arg == "--loop-bench")
      options.loopBench = Absolute(value);
    else if (arg == "--sample")
      options.sample = Absolute(value);
    else if (arg == "--sample-keys")
      options.sampleKeys = SampleKeys(value);
    else if (arg == "--readme")
      options.readme = Absolute(value);
    else if (arg == "--disk")
      options.disk = Absolute(value);
    else if (arg == "--work")
      options.work = Absolute(value);
    else if (arg == "--before")
      options.before = Absolute(value);
    else if (arg == "--soak-shows")
      options.soakShows = std::stol(value);
    else if (arg == "--only")
      options.only = value;
    else if (arg == "--quick")
      options.quick = true;
    else if (arg == "--keep")
      options.keepWork = true;
    else if (arg == "--soak")
      options.soak = true;
    else
      return false;
  }
  options.disk = Absolute(options.disk);
  options.self = fs::read_symlink("/proc/self/exe").string();
  return !options.player.empty();
}

// Every measure briefly: enough to prove it runs.
Plan QuickPlan() {
  return Plan{.idleRuns = 3,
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

// Memory-backed when there is room, so that writeback to a disk does not time the exports, and
// as a kiosk's directory under /run is.
std::string DefaultWork(const Plan& plan) {
  const fs::path shm = "/dev/shm";
  const bool room = fs::exists(shm) && fs::space(shm).available > static_cast<uintmax_t>(4) * plan.exportBytes;
  return ((room ? shm : fs::temp_directory_path()) / ("wadbench-" + std::to_string(getpid()))).string();
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc == 3 && std::string(argv[1]) == "--echo-frame") return EchoFrames(std::stoul(argv[2]));

  Bench bench;
  Options& options = bench.options;
  if (!Parse(argc, argv, options)) {
    Usage();
    return 2;
  }
  if (options.quick) bench.plan = QuickPlan();
  if (options.work.empty()) options.work = DefaultWork(bench.plan);
  fs::create_directories(options.work);

  std::cerr << "wadbench: " << (options.quick ? "quick check" : "full run") << " in " << options.work << "\n";
  for (const Measure& measure : kMeasures) Run(bench, measure);

  std::cout << (options.quick ? "Quick check (goals not checked)" : "Full run") << " on " << Machine() << "\n\n"
            << Table(bench.rows);
  if (!options.keepWork) fs::remove_all(options.work);

  bool missed = false;
  for (const Row& row : bench.rows) missed = missed || row.verdict == Verdict::kMissed;
  return bench.broken || missed ? 1 : 0;
}
