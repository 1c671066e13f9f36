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

}  // namespace

void Bench::IdleBesideSleep() {
  struct Pair {
    std::unique_ptr<PtySession> session;
    std::string dir;
    pid_t sleeper = -1;
    Pair() = default;
    // The moved-from Pair gives up its pid, otherwise its destructor would end a sleeper that the
    // new Pair still owns.
    Pair(Pair&& other) noexcept
        : session(std::move(other.session)), dir(std::move(other.dir)), sleeper(std::exchange(other.sleeper, -1)) {}
    ~Pair() {
      // The test matters: kill with -1 would signal every process the user may signal.
      if (sleeper > 0) kill(sleeper, SIGTERM);  // also when a measure fails half-way
    }
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < plan.sleepRuns; ++i) {
    Pair pair;
    pair.dir = Dir("wakeups/" + std::to_string(i));
    ts::WriteFile(Container(pair.dir), IdleContainer());
    Launch launch = PlayerIn(pair.dir);
    // sleep writes nothing and reads nothing, but shares the terminal as the player does.
    launch.argv = {"/bin/sh", "-c", "sleep 600 & echo $! > sleep.pid; exec \"$0\"", options.player};
    pair.session = std::make_unique<PtySession>(launch);
    pairs.push_back(std::move(pair));
  }
  for (Pair& pair : pairs) {
    if (!pair.session->WaitBurst(300, 10000)) Fail("wake-ups: no first frame");
    // The shell writes sleep.pid before it becomes the player through exec, so once the player has
    // drawn, the pid is there to read.
    std::ifstream pid(fs::path(pair.dir) / "sleep.pid");
    if (!(pid >> pair.sleeper)) Fail("wake-ups: no pid of sleep");
  }
  std::vector<Idleness> playersBefore, sleepsBefore;
  for (Pair& pair : pairs) {
    const auto player = IdlenessOf(pair.session->Pid());
    const auto sleep = IdlenessOf(pair.sleeper);
    if (!player || !sleep) Fail("wake-ups: cannot read /proc/PID/status or schedstat");
    playersBefore.push_back(*player);
    sleepsBefore.push_back(*sleep);
  }
  const Clock::time_point start = Clock::now();
  // The driver reads nothing meanwhile: there is nothing to read, and the player must not
  // be woken by its reader.
  std::this_thread::sleep_for(std::chrono::seconds(plan.idleSeconds));
  // The measured time is the divisor, since sleep_for may overrun. Over 60 s, 30 ms of processor
  // time gives 100 * 0.03 / 60 = 0.05%.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> playerWakeups, sleepWakeups, playerCpu, sleepCpu, difference;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto player = IdlenessOf(pairs[i].session->Pid());
    const auto sleep = IdlenessOf(pairs[i].sleeper);
    if (!player || !sleep) Fail("wake-ups: cannot read /proc/PID/status or schedstat");
    playerWakeups.push_back(static_cast<double>(player->wakeups - playersBefore[i].wakeups));
    sleepWakeups.push_back(static_cast<double>(sleep->wakeups - sleepsBefore[i].wakeups));
    const double ours =
        100.0 * static_cast<double>(player->cpuNanoseconds - playersBefore[i].cpuNanoseconds) / 1e9 / seconds;
    const double theirs =
        100.0 * static_cast<double>(sleep->cpuNanoseconds - sleepsBefore[i].cpuNanoseconds) / 1e9 / seconds;
    playerCpu.push_back(ours);
    sleepCpu.push_back(theirs);
    // Subtracted within each pair, so that load shared by both processes of a run largely cancels
    // out.
    difference.push_back(ours - theirs);
  }
  // Sessions end only after the second reading, which keeps the work of quitting out of the
  // totals.
  for (Pair& pair : pairs) End(*pair.session, "wake-ups");
  const std::string window = std::to_string(plan.idleSeconds) + " s";
  const Spread ours = Summarise(playerWakeups);
  Add(Row{"idle wake-ups with a user screen (voluntary context switches)",
          "sleep on the same terminal: " + Format(Summarise(sleepWakeups), 0) + " in " + window,
          Format(ours, 0) + " in " + window, "limit 0", "0 wake-ups in " + window},
      ours.high == 0);
  const Spread extra = Summarise(difference);
  // Judged by the median: extras of 0.01, 0.02 and 0.30 pass with 0.02.
  Add(Row{"idle CPU beside sleep (schedstat)", "sleep: " + Format(Summarise(sleepCpu), 4, "%"),
          Format(Summarise(playerCpu), 4, "%"), Format(extra, 4, "%") + " more (limit 0.05%)", "within 0.05% of sleep"},
      extra.median <= 0.05);
}

}  // namespace bench
