// Idle wake-ups and CPU, next to sleep on the same pseudo-terminal.
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// Measures how often an idle player wakes and how much processor time it uses, against a sleep
// process started on the same terminal. Each run pairs one player session with one sleeper. All
// pairs are started and settled first, then the kernel's running totals are read for each process,
// the driver sleeps through one window shared by all, and the totals are read again. Only the
// differences between the two readings are reported.
struct Idleness {
  long long wakeups;  // voluntary context switches
  long long cpuNanoseconds;
};

// Gives nothing when either file cannot be read or lacks its number, as when the process is gone;
// -1 marks a switch count not yet found.
std::optional<Idleness> IdlenessOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long long switches = -1;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stoll(line.substr(line.find(':') + 1));
  }
  // schedstat counts nanoseconds on the processor; stat's ticks are too coarse for 0.05%.
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long nanoseconds = -1;
  if (!(schedstat >> nanoseconds) || switches < 0) return std::nullopt;
  return Idleness{switches, nanoseconds};
}

// A player and a sleep beside it on the same terminal.
struct Pair {
  std::unique_ptr<PtySession> session;
  std::string dir;
  pid_t sleeper = -1;
  Pair() = default;
  Pair(Pair&& other) noexcept
      : session(std::move(other.session)), dir(std::move(other.dir)), sleeper(std::exchange(other.sleeper, -1)) {}
  ~Pair() {
    if (sleeper > 0) kill(sleeper, SIGTERM);  // also when a measure fails half-way
  }
};

// The pairs started, once each player has shown its first frame.
std::vector<Pair> StartPairs(Bench& bench) {
  std::vector<Pair> pairs;
  for (int i = 0; i < bench.plan.sleepRuns; ++i) {
    Pair pair;
    pair.dir = bench.Dir("wakeups/" + std::to_string(i));
    ts::WriteFile(bench.Container(pair.dir), IdleContainer());
    Launch launch = bench.PlayerIn(pair.dir);
    // sleep writes nothing and reads nothing, but shares the terminal as the player does.
    launch.argv = {"/bin/sh", "-c", "sleep 600 & echo $! > sleep.pid; exec \"$0\"", bench.options.player};
    pair.session = std::make_unique<PtySession>(launch);
    pairs.push_back(std::move(pair));
  }
  for (Pair& pair : pairs) {
    if (!pair.session->WaitBurst(300, 10000)) Fail("wake-ups: no first frame");
    std::ifstream pid(fs::path(pair.dir) / "sleep.pid");
    if (!(pid >> pair.sleeper)) Fail("wake-ups: no pid of sleep");
  }
  return pairs;
}

// The idleness of each pair's player and sleep.
std::vector<std::pair<Idleness, Idleness>> PairIdleness(const std::vector<Pair>& pairs) {
  std::vector<std::pair<Idleness, Idleness>> each;
  for (const Pair& pair : pairs) {
    const auto player = IdlenessOf(pair.session->Pid());
    const auto sleep = IdlenessOf(pair.sleeper);
    if (!player || !sleep) Fail("wake-ups: cannot read /proc/PID/status or schedstat");
    each.emplace_back(*player, *sleep);
  }
  return each;
}

}  // namespace

void Bench::IdleBesideSleep() {
  std::vector<Pair> pairs = StartPairs(*this);
  const std::vector<std::pair<Idleness, Idleness>> before = PairIdleness(pairs);
  const Clock::time_point start = Clock::now();
  // The driver reads nothing meanwhile: there is nothing to read, and the player must not
  // be woken by its reader.
  std::this_thread::sleep_for(std::chrono::seconds(plan.idleSeconds));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<std::pair<Idleness, Idleness>> after = PairIdleness(pairs);
  std::vector<double> playerWakeups, sleepWakeups, playerCpu, sleepCpu, difference;
  const auto percent = [&](const Idleness& from, const Idleness& to) {
    return 100.0 * static_cast<double>(to.cpuNanoseconds - from.cpuNanoseconds) / 1e9 / seconds;
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    playerWakeups.push_back(static_cast<double>(after[i].first.wakeups - before[i].first.wakeups));
    sleepWakeups.push_back(static_cast<double>(after[i].second.wakeups - before[i].second.wakeups));
    const double ours = percent(before[i].first, after[i].first);
    const double theirs = percent(before[i].second, after[i].second);
    playerCpu.push_back(ours);
    sleepCpu.push_back(theirs);
    difference.push_back(ours - theirs);
  }
  for (Pair& pair : pairs) End(*pair.session, "wake-ups");
  const std::string window = std::to_string(plan.idleSeconds) + " s";
  const Spread ours = Summarise(playerWakeups);
  Add(Row{"idle wake-ups with a user screen (voluntary context switches)",
          "sleep on the same terminal: " + Format(Summarise(sleepWakeups), 0) + " in " + window,
          Format(ours, 0) + " in " + window, "limit 0", "0 wake-ups in " + window},
      ours.high == 0);
  const Spread extra = Summarise(difference);
  Add(Row{"idle CPU beside sleep (schedstat)", "sleep: " + Format(Summarise(sleepCpu), 4, "%"),
          Format(Summarise(playerCpu), 4, "%"), Format(extra, 4, "%") + " more (limit 0.05%)", "within 0.05% of sleep"},
      extra.median <= 0.05);
}

}  // namespace bench
