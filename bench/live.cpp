// The author's loop, measured: how long a save of a screen text takes to show in a player
// started with --watch on the manifest, by rename and written in place, against the packer
// building the same manifest (or, with --before, another build of the player), and how often
// a watching player wakes while nothing changes.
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

#include "bench.h"
#include "support/files.h"
#include "support/process.h"

namespace bench {
namespace {

// A save by rename (what editors and mv do) and a write in place that is closed.
constexpr double kRenameMedianMs = 20;
constexpr double kRenameWorstMs = 50;
constexpr double kInPlaceWorstMs = 150;
// The longest wait for a save's frame, or for the player's end.
constexpr int kShowMs = 10000;

void WriteFile(const fs::path& path, const std::string& text) { testing_support::WriteFile(path.string(), text); }

// The packer building the manifest, as a process of its own: the work a reload does.
std::optional<double> PackerBuild(const std::string& packer, const fs::path& dir) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = testing_support::Spawn({packer, "build", "talk.manifest", "reference.wad"}, dir.string(),
                                           testing_support::kInherit, testing_support::kNull);
  if (pid < 0 || testing_support::Reap(pid) != 0) return std::nullopt;
  return Milliseconds(Clock::now() - start);
}

long long VoluntarySwitches(pid_t pid) {
  const std::string count = testing_support::StatusField(pid, "voluntary_ctxt_switches");
  return count.empty() ? -1 : std::stoll(count);
}

// Waits for `marker` in what the player wrote; the time its frame's last byte came.
// Only what came after `from` bytes counts: markers come round again after 26 saves.
std::optional<Clock::time_point> Shown(PtySession& session, const std::string& marker, int limitMs, size_t from = 0) {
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
// them, and its wake-ups while idle.
struct Measured {
  std::vector<double> renamed;
  std::vector<double> inPlace;
  std::vector<double> build;
  long long wakeups = -1;
  int idleSeconds = 0;
};

// A player watching a fresh manifest in `dir`, once it shows its first frame.
std::unique_ptr<PtySession> StartWatching(const std::string& player, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  WriteFile(dir / "talk.manifest", "screen USERSCRN main.txt\nscreen HELP help.txt\nkey H show HELP\nkey H wait\n");
  WriteFile(dir / "main.txt", "first version\n");
  WriteFile(dir / "help.txt", "the help page\n");
  Launch launch;
  launch.argv = {player, "--watch", "talk.manifest"};
  launch.directory = dir.string();
  launch.environment = {"TMPDIR=" + (dir / "tmp").string(), "TERM=xterm-256color", "LANG=C.UTF-8"};
  auto session = std::make_unique<PtySession>(launch);
  if (!Shown(*session, "first version", kShowMs)) Fail("live: the player showed no first frame");
  return session;
}

// Saves alternate between a write in place (open, write, close) and a rename over the file,
// as editors do; each is timed to its frame, and the packer builds the manifest after it.
void TimeSaves(PtySession& session, const std::string& packer, const fs::path& dir, int saves, Measured& measured) {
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
    const std::optional<Clock::time_point> shown = Shown(session, marker, kShowMs, from);
    if (!shown) Fail("live: save " + std::to_string(save) + " did not show within 10 s");
    (renamed ? measured.renamed : measured.inPlace).push_back(Milliseconds(*shown - start));
    const std::optional<double> packed = PackerBuild(packer, dir);
    if (!packed) Fail("live: wadpack build failed");
    measured.build.push_back(*packed);
  }
}

Measured MeasureWatching(const Options& options, const std::string& player) {
  Measured measured;
  measured.idleSeconds = options.quick ? 2 : 10;
  const fs::path dir = fs::path(options.work) / "live";
  const std::unique_ptr<PtySession> session = StartWatching(player, dir);
  TimeSaves(*session, options.packer, dir, options.quick ? 6 : 40, measured);

  // Idle: the saves have settled; nothing is read from the terminal meanwhile.
  session->WaitBurst(300, 2000);
  const long long before = VoluntarySwitches(session->Pid());
  std::this_thread::sleep_for(std::chrono::seconds(measured.idleSeconds));
  const long long after = VoluntarySwitches(session->Pid());
  if (before < 0 || after < 0) Fail("live: cannot read /proc/PID/status");
  measured.wakeups = after - before;
  session->Send("\x1b");
  const std::optional<Exit> ended = session->WaitExit(kShowMs);
  if (!ended || ended->status != 0) Fail("live: the player did not end after Esc");
  fs::remove_all(dir);
  return measured;
}

// The reference column: the packer's build, and with --before that player's own figure.
std::string Beside(const std::optional<Measured>& before, const std::vector<double> Measured::*figure,
                   const std::string& otherwise) {
  if (!before) return otherwise;
  const Spread spread = Summarise((*before).*figure);
  return "before: " + Format(spread, 1, " ms") + ", worst " + Fixed(spread.high, 1) + " ms";
}

}  // namespace

void Bench::Live() {
  std::optional<Measured> before;
  if (!options.before.empty()) before = MeasureWatching(options, options.before);
  const Measured measured = MeasureWatching(options, options.player);
  const Spread built = Summarise(measured.build);
  const std::string build = "wadpack build of the same manifest: " + Format(built, 2, " ms");
  const Spread renamed = Summarise(measured.renamed);
  const Spread inPlace = Summarise(measured.inPlace);
  Add(Row{"save by rename to new frame (--watch on a manifest; " + std::to_string(renamed.count) + " saves)",
          Beside(before, &Measured::renamed, build),
          Format(renamed, 1, " ms") + ", worst " + Fixed(renamed.high, 1) + " ms", "limit 20 ms median, 50 ms worst",
          "median <= 20 ms, worst <= 50 ms"},
      renamed.median <= kRenameMedianMs && renamed.high <= kRenameWorstMs);
  Add(Row{"write in place, closed, to new frame (" + std::to_string(inPlace.count) + " saves)",
          Beside(before, &Measured::inPlace, build),
          Format(inPlace, 1, " ms") + ", worst " + Fixed(inPlace.high, 1) + " ms", "limit 150 ms", "worst <= 150 ms"},
      inPlace.high <= kInPlaceWorstMs);
  const std::string idle = std::to_string(measured.idleSeconds) + " s";
  Add(Row{"idle wake-ups while watching a manifest (voluntary context switches)",
          before ? "before: " + std::to_string(before->wakeups) + " in " + idle : "limit: 0",
          std::to_string(measured.wakeups) + " in " + idle, "limit 0", "0 wake-ups"},
      measured.wakeups == 0);
}

}  // namespace bench
