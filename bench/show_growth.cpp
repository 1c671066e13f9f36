// Show on 2000 entries against 2: one show and 99 shows per key.
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// show on 2000 entries against 2, one show and 99 shows per key

// KEYDEF, fillers, then PIC last: every show reads the whole directory to find it.
std::string ShowContainer(int entries, int showsPerKey) {
  std::vector<ts::KeyRecord> keys;
  for (int n = 0; n < showsPerKey; ++n) keys.push_back(Key('A', 1, "PIC"));
  std::vector<ts::Entry> all = {{"KEYDEF", ts::KeyDefData(keys)}};
  for (int i = 3; i <= entries; ++i) {
    std::string name = "F";  // piece by piece: GCC 12 warns falsely (-Wrestrict) about "F" + a temporary
    name += std::to_string(i);
    all.push_back({name, std::string(16, static_cast<char>(i))});
  }
  all.push_back({"PIC", Screen(1)});
  return ts::Container(all);
}

}  // namespace

// Processor time of a whole run with `keys` typed ahead, in milliseconds.
double Bench::RunKeys(const std::string& dir, int keys) {
  PtySession player(PlayerIn(dir));
  player.Send(std::string(static_cast<size_t>(keys), 'A') + std::string(1, kEnd));
  const auto exit = player.WaitExit(600000);
  if (!exit) Fail("show: the player did not end");
  if (exit->status != 0) Fail("show: the player ended with status " + std::to_string(exit->status));
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(exit->usage.ru_utime) + ms(exit->usage.ru_stime);
}

// Milliseconds per key: a run with the keys less a run without, so start-up drops out.
std::pair<std::vector<double>, std::vector<double>> Bench::PerKey(int showsPerKey, int keys) {
  const std::string many = Dir("show-" + std::to_string(showsPerKey) + "-2000");
  const std::string few = Dir("show-" + std::to_string(showsPerKey) + "-2");
  ts::WriteFile(Container(many), ShowContainer(2000, showsPerKey));
  ts::WriteFile(Container(few), ShowContainer(2, showsPerKey));
  RunKeys(many, 1);
  RunKeys(few, 1);
  std::vector<double> manyTimes, fewTimes;
  for (int round = 0; round < plan.growthRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const bool manyFirst = round % 2 == 0;
      const std::string& dir = (which == 0) == manyFirst ? many : few;
      const double perKey = (RunKeys(dir, keys) - RunKeys(dir, 0)) / keys;
      ((which == 0) == manyFirst ? manyTimes : fewTimes).push_back(perKey);
    }
  }
  return {manyTimes, fewTimes};
}

void Bench::ShowGrowth() {
  const auto [oneMany, oneFew] = PerKey(1, plan.showKeys);
  const Spread one = Summarise(Ratios(oneMany, oneFew));
  Add(Row{"one show per key, 2000 entries (processor time per key)",
          "2 entries: " + Format(Summarise(oneFew), 3, " ms"), Format(Summarise(oneMany), 3, " ms"),
          Format(one, 2, "x"), "within 1.5x of 2 entries"},
      one.median <= 1.5);
  const auto [manyMany, manyFew] = PerKey(99, plan.manyShowKeys);
  const Spread many = Summarise(Ratios(manyMany, manyFew));
  Add(Row{"99 shows on one key, 2000 entries (processor time per key)",
          "2 entries: " + Format(Summarise(manyFew), 2, " ms"), Format(Summarise(manyMany), 2, " ms"),
          Format(many, 2, "x"), "within 2x of 2 entries"},
      many.median <= 2.0);
}

}  // namespace bench
