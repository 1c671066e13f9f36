// Start-up: time to the first frame, 2000 entries and 99 key records against 1 entry.
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

// KEYDEF counts as one of `entries`, so the fillers start at 2: 2000 gives KEYDEF and E2 to E2000,
// 1 gives KEYDEF alone.
std::string StartupContainer(int entries) {
  std::vector<ts::KeyRecord> keys;
  // Codes wrap after 26 records: n = 1 gives 'B', n = 26 gives 'A', n = 27 'B' again.
  for (int n = 1; n <= (entries == 1 ? 1 : 99); ++n) keys.push_back(Key('A' + n % 26, 0, "NOTHING", "HERE"));
  std::vector<ts::Entry> all = {{"KEYDEF", ts::KeyDefData(keys)}};
  for (int i = 2; i <= entries; ++i) {
    std::string name = "E";  // appended: GCC 12 warns falsely about "E" + std::string in Release
    name += std::to_string(i);
    all.push_back({name, std::string(16, static_cast<char>(i))});
  }
  return ts::Container(all);
}

}  // namespace

double Bench::TimeToFirstFrame(const std::string& dir) {
  PtySession player(PlayerIn(dir));
  const auto last = player.WaitBurst(60, kPromptMs);
  if (!last) Fail("start-up: no first frame");
  // WaitBurst returns when the last byte came, so the 60 ms of quiet that end the burst are not
  // counted; nor is the shutdown, which follows.
  const double ms = Milliseconds(*last - player.StartedAt());
  End(player, "start-up");
  return ms;
}

void Bench::Startup() {
  const std::string one = Dir("startup-1");
  const std::string many = Dir("startup-2000");
  ts::WriteFile(Container(one), StartupContainer(1));
  ts::WriteFile(Container(many), StartupContainer(2000));
  // One untimed run of each, so that no timed round pays for a first read of the files.
  TimeToFirstFrame(one);
  TimeToFirstFrame(many);
  std::vector<double> oneTimes, manyTimes;
  for (int round = 0; round < plan.startupRounds; ++round) {
    // Alternating the order keeps either container from always running second. Each round adds one
    // time to both vectors, which Ratios needs to pair them by index.
    if (round % 2 == 0) {
      oneTimes.push_back(TimeToFirstFrame(one));
      manyTimes.push_back(TimeToFirstFrame(many));
    } else {
      manyTimes.push_back(TimeToFirstFrame(many));
      oneTimes.push_back(TimeToFirstFrame(one));
    }
  }
  const Spread ratio = Summarise(Ratios(manyTimes, oneTimes));
  Add(Row{"start-up with 2000 entries and 99 key records (to the first frame)",
          "a container of 1 entry: " + Format(Summarise(oneTimes), 2, " ms"), Format(Summarise(manyTimes), 2, " ms"),
          Format(ratio, 2, "x"), "ratio under 1.5"},
      ratio.median < 1.5);
}

}  // namespace bench
