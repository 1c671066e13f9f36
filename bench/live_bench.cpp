// The author's loop, measured: how long a save of a screen text takes to show in a player
// started with --watch on the manifest, by rename and written in place, against the packer
// building the same manifest (or, with --before, another build of the player), and how often
// a watching player wakes while nothing changes.
//
//   livebench --player PATH --packer PATH [--before PLAYER] [--quick] [--work DIR]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"
#include "stats.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Row;
using bench::Verdict;

struct Options {
  std::string player;
  std::string packer;
  std::string work;
  std::string before;  // another player measured first, for a side-by-side row
  bool quick = false;
};

// A save by rename (what editors and mv do) and a write in place that is closed.
constexpr double kRenameMedianMs = 20;
constexpr double kRenameWorstMs = 50;
constexpr double kInPlaceWorstMs = 150;

void WriteFile(const fs::path& path, const std::string& text) { testing_support::WriteFile(path.string(), text); }

double MillisecondsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The packer building the manifest, as a process of its own: the work a reload does.
std::optional<double> PackerBuild(const Options& options, const fs::path& dir) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = testing_support::Spawn({options.packer, "build", "talk.manifest", "reference.wad"}, dir.string(),
                                           testing_support::kInherit, testing_support::kNull);
  if (pid < 0 || testing_support::Reap(pid) != 0) return std::nullopt;
  return MillisecondsSince(start, Clock::now());
}

long long VoluntarySwitches(pid_t pid) {
  const std::string count = testing_support::StatusField(pid, "voluntary_ctxt_switches");
  return count.empty() ? -1 : std::stoll(count);
}

// Waits for `marker` in what the player wrote; the time its frame's last byte came.
// Only what came after `from` bytes counts: markers come round again after 26 saves.
std::optional<Clock::time_point> Shown(bench::PtySession& session, const std::string& marker, int limitMs,
                                       size_t from = 0) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(limitMs);
  while (session.Output().find(marker, from) == std::string::npos) {
    if (Clock::now() > until) return std::nullopt;
    session.Pump(50);
  }
  return session.LastByteAt();
}

// The frame writes only the cells that change: each save's text differs from the one before
// in every cell (and from the lower-case first version), so it arrives as one run of glyphs.
std::string Marker(int save) {
  std::string text;
  for (int i = 0; i < 24; ++i) text += static_cast<char>('A' + (save * 7 + i) % 26);
  return text;
}

// What one player did: how long each kind of save took to show, the packer's builds beside
// them, and its wake-ups while idle. Empty follow lists when it failed (said on stderr).
struct Measured {
  std::vector<double> renamed;
  std::vector<double> inPlace;
  std::vector<double> build;
  long long wakeups = -1;
  int idleSeconds = 0;
};

std::optional<Measured> Measure(const Options& options, const std::string& player) {
  const int saves = options.quick ? 6 : 40;
  Measured measured;
  measured.idleSeconds = options.quick ? 2 : 10;
  const fs::path dir = fs::path(options.work) / "live";
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  WriteFile(dir / "talk.manifest", "screen USERSCRN main.txt\nscreen HELP help.txt\nkey H show HELP\nkey H wait\n");
  WriteFile(dir / "main.txt", "first version\n");
  WriteFile(dir / "help.txt", "the help page\n");

  bench::Launch launch;
  launch.argv = {player, "--watch", "talk.manifest"};
  launch.directory = dir.string();
  launch.environment = {"TMPDIR=" + (dir / "tmp").string(), "TERM=xterm-256color", "LANG=C.UTF-8"};
  bench::PtySession session(launch);
  if (!Shown(session, "first version", 10000)) {
    std::cerr << "livebench: the player showed no first frame\n";
    return std::nullopt;
  }

  // Saves alternate between a write in place (open, write, close) and a rename over the
  // file, as editors do.
  for (int save = 1; save <= saves; ++save) {
    const std::string marker = Marker(save);
    const size_t from = session.Output().size();
    const Clock::time_point start = Clock::now();
    const bool renamed = save % 2 == 0;
    if (renamed) {
      WriteFile(dir / "main.txt.new", marker + "\n");
      fs::rename(dir / "main.txt.new", dir / "main.txt");
    } else {
      WriteFile(dir / "main.txt", marker + "\n");
    }
    const std::optional<Clock::time_point> shown = Shown(session, marker, 10000, from);
    if (!shown) {
      std::cerr << "livebench: save " << save << " did not show within 10 s\n";
      return std::nullopt;
    }
    (renamed ? measured.renamed : measured.inPlace).push_back(MillisecondsSince(start, *shown));
    const std::optional<double> packed = PackerBuild(options, dir);
    if (!packed) {
      std::cerr << "livebench: wadpack build failed\n";
      return std::nullopt;
    }
    measured.build.push_back(*packed);
  }

  // Idle: the saves have settled; nothing is read from the terminal meanwhile.
  session.WaitBurst(300, 2000);
  const long long before = VoluntarySwitches(session.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(measured.idleSeconds));
  const long long after = VoluntarySwitches(session.Pid());
  if (before < 0 || after < 0) {
    std::cerr << "livebench: cannot read /proc/PID/status\n";
    return std::nullopt;
  }
  measured.wakeups = after - before;
  session.Send("\x1b");
  const std::optional<bench::Exit> ended = session.WaitExit(10000);
  if (!ended || ended->status != 0) {
    std::cerr << "livebench: the player did not end after Esc\n";
    return std::nullopt;
  }
  return measured;
}

// The reference column: the packer's build, and with --before that player's own figure.
std::string Beside(const std::optional<Measured>& before, const std::vector<double> Measured::*figure,
                   const std::string& otherwise) {
  if (!before) return otherwise;
  const bench::Spread spread = bench::Summarise((*before).*figure);
  return "before: " + bench::Format(spread, 1, " ms") + ", worst " + bench::Fixed(spread.high, 1) + " ms";
}

int Run(const Options& options) {
  std::optional<Measured> before;
  if (!options.before.empty()) {
    before = Measure(options, options.before);
    if (!before) return 1;
  }
  const std::optional<Measured> measured = Measure(options, options.player);
  if (!measured) return 1;
  const bench::Spread built = bench::Summarise(measured->build);
  const std::string build = "wadpack build of the same manifest: " + bench::Format(built, 2, " ms");
  const bench::Spread renamed = bench::Summarise(measured->renamed);
  const bench::Spread inPlace = bench::Summarise(measured->inPlace);
  const auto verdict = [&](bool met) {
    return options.quick ? Verdict::kNotChecked : (met ? Verdict::kMet : Verdict::kMissed);
  };
  std::vector<Row> rows;
  rows.push_back(Row{"save by rename to new frame (--watch on a manifest; " + std::to_string(renamed.count) + " saves)",
                     Beside(before, &Measured::renamed, build),
                     bench::Format(renamed, 1, " ms") + ", worst " + bench::Fixed(renamed.high, 1) + " ms",
                     "limit 20 ms median, 50 ms worst", "median <= 20 ms, worst <= 50 ms",
                     verdict(renamed.median <= kRenameMedianMs && renamed.high <= kRenameWorstMs)});
  rows.push_back(Row{"write in place, closed, to new frame (" + std::to_string(inPlace.count) + " saves)",
                     Beside(before, &Measured::inPlace, build),
                     bench::Format(inPlace, 1, " ms") + ", worst " + bench::Fixed(inPlace.high, 1) + " ms",
                     "limit 150 ms", "worst <= 150 ms", verdict(inPlace.high <= kInPlaceWorstMs)});
  const std::string idle = std::to_string(measured->idleSeconds) + " s";
  rows.push_back(Row{"idle wake-ups while watching a manifest (voluntary context switches)",
                     before ? "before: " + std::to_string(before->wakeups) + " in " + idle : "limit: 0",
                     std::to_string(measured->wakeups) + " in " + idle, "limit 0", "0 wake-ups",
                     verdict(measured->wakeups == 0)});
  std::cout << (options.quick ? "Live loop, quick check (goals not checked)" : "Live loop") << "\n\n"
            << bench::Table(rows);
  const bool missed =
      std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.verdict == Verdict::kMissed; });
  return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--player" && hasValue) {
      options.player = argv[++i];
    } else if (argument == "--packer" && hasValue) {
      options.packer = argv[++i];
    } else if (argument == "--work" && hasValue) {
      options.work = argv[++i];
    } else if (argument == "--before" && hasValue) {
      options.before = fs::absolute(argv[++i]).string();
    } else if (argument == "--quick") {
      options.quick = true;
    } else {
      std::cerr << "usage: livebench --player PATH --packer PATH [--before PLAYER] [--quick] [--work DIR]\n";
      return 2;
    }
  }
  if (options.player.empty() || options.packer.empty()) {
    std::cerr << "usage: livebench --player PATH --packer PATH [--before PLAYER] [--quick] [--work DIR]\n";
    return 2;
  }
  // The player runs in a directory of its own.
  options.player = fs::absolute(options.player).string();
  options.packer = fs::absolute(options.packer).string();
  if (options.work.empty())
    options.work = fs::temp_directory_path() / (std::string("livebench-") + std::to_string(getpid()));
  const int status = Run(options);
  std::error_code ignored;
  fs::remove_all(fs::path(options.work) / "live", ignored);
  return status;
}
