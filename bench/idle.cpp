// Idle: CPU and bytes written by several players side by side, a user screen shown.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"

namespace bench {

void Bench::Idle() {
  const std::string dir = Dir("idle");
  ts::WriteFile(Container(dir), IdleContainer());
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (int i = 0; i < plan.idleRuns; ++i) {
    // Each its own directory: every run has TempFiles of the same names.
    const std::string own = Dir("idle/" + std::to_string(i));
    fs::copy_file(Container(dir), Container(own), fs::copy_options::overwrite_existing);
    sessions.push_back(std::make_unique<PtySession>(PlayerIn(own)));
  }
  // Waits only once all the players are started, so they run side by side, and keeps the first
  // frames out of the byte counts taken below.
  for (auto& session : sessions) {
    if (!session->WaitBurst(300, kPromptMs, kFullFrameBytes)) {
      Fail("idle: no first frame as long as the user screen (" + std::to_string(session->BytesRead()) + " bytes)");
    }
  }
  std::vector<long long> ticksBefore;
  std::vector<uint64_t> bytesBefore;
  for (auto& session : sessions) {
    // An unreadable tick count is kept as -1 and ends the measure only after the window, when both
    // readings are checked.
    ticksBefore.push_back(CpuTicks(session->Pid()).value_or(-1));
    bytesBefore.push_back(session->BytesRead());
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(plan.idleSeconds);
  while (Clock::now() < end) {
    // Output is read throughout the window so that it is counted and cannot pile up in a terminal;
    // the sleep keeps this loop from taking CPU time from the players.
    for (auto& session : sessions) session->Pump(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<double> cpu;
  std::vector<double> bytes;
  // The time really elapsed is the divisor, as the last sleep can run past the planned end.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (size_t i = 0; i < sessions.size(); ++i) {
    const long long after = CpuTicks(sessions[i]->Pid()).value_or(-1);
    if (after < 0 || ticksBefore[i] < 0) Fail("idle: cannot read /proc/PID/stat");
    // For example, 3 ticks at 100 ticks a second over 10 s give 100 * 3 / 100 / 10 = 0.3%.
    cpu.push_back(100.0 * static_cast<double>(after - ticksBefore[i]) / ticksPerSecond / seconds);
    // Takes in what came since the loop's last pass before the bytes are counted.
    sessions[i]->Pump(0);
    bytes.push_back(static_cast<double>(sessions[i]->BytesRead() - bytesBefore[i]));
  }
  // Players are ended only after every reading, so the work of ending is in no figure.
  for (auto& session : sessions) End(*session, "idle");

  const Spread cpuSpread = Summarise(cpu);
  const Spread byteSpread = Summarise(bytes);
  const std::string window = std::to_string(plan.idleSeconds) + " s";
  Add(Row{"idle CPU of the key loop with a user screen", "limit: 0.5% of one core",
          Format(cpuSpread, 2, "%") + " over " + window, "limit 0.5%", "under 0.5% of one core"},
      cpuSpread.median < 0.5);
  // Judged by the high end of the spread, not by the median as CPU is.
  Add(Row{"terminal output while idle", "limit: 0 bytes", Format(byteSpread, 0, " B") + " in " + window, "limit 0 B",
          "0 bytes"},
      byteSpread.high == 0);
}

}  // namespace bench
