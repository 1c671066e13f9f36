// Start-up: time to the first frame against cat of the same bytes on the same kind of
// pseudo-terminal, 2000 entries and 99 key records against 1 entry, and the peak memory at
// the first frame beside less and dialog.
#include <fstream>
#include <string>
#include <tuple>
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

struct FirstFrame {
  double milliseconds;
  long maxResidentKib;
  std::string bytes;
};

// Runs a program on a pseudo-terminal until at least `atLeast` bytes came and a pause ends
// them, then types `end` and waits for its end.
FirstFrame UntilFirstFrame(const Launch& launch, size_t atLeast, const std::string& end, const std::string& what) {
  PtySession session(launch);
  const auto last = session.WaitBurst(60, kPromptMs, atLeast);
  if (!last) Fail(what + ": no first frame");
  FirstFrame frame{Milliseconds(*last - session.StartedAt()), 0, session.Output()};
  if (!end.empty()) session.Send(end);
  const auto exit = session.WaitExit(kPromptMs);
  if (!exit) Fail(what + ": did not end");
  frame.maxResidentKib = exit->usage.ru_maxrss;
  return frame;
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
  TimeToFirstFrame(one);
  TimeToFirstFrame(many);
  std::vector<double> oneTimes, manyTimes;
  for (int round = 0; round < plan.startupRounds; ++round) {
    if (round % 2 == 0) {
      oneTimes.push_back(TimeToFirstFrame(one));
      manyTimes.push_back(TimeToFirstFrame(many));
    } else {
      manyTimes.push_back(TimeToFirstFrame(many));
      oneTimes.push_back(TimeToFirstFrame(one));
    }
  }
  StartupAgainstCat();
  const Spread ratio = Summarise(Ratios(manyTimes, oneTimes));
  Add(Row{"start-up with 2000 entries and 99 key records (to the first frame)",
          "a container of 1 entry: " + Format(Summarise(oneTimes), 2, " ms"), Format(Summarise(manyTimes), 2, " ms"),
          Format(ratio, 2, "x"), "ratio under 1.5"},
      ratio.median < 1.5);
}

// The player with a user screen against cat of its first frame's very bytes: what start-up
// costs beyond writing the frame (loading, relocations, the container and the screen).
void Bench::StartupAgainstCat() {
  const std::string dir = Dir("startup-cat");
  ts::WriteFile(Container(dir), IdleContainer());
  const Launch player = PlayerIn(dir);
  const std::string end(1, kEnd);
  const FirstFrame first = UntilFirstFrame(player, kFullFrameBytes, end, "start-up");
  const std::string frame = (fs::path(dir) / "frame.bin").string();
  ts::WriteFile(frame, first.bytes);
  Launch cat = player;
  cat.argv = {InPath("cat"), frame};
  std::vector<double> ours, theirs, memory;
  for (int round = 0; round < plan.startupRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      if ((which == 0) == (round % 2 == 0)) {
        const FirstFrame run = UntilFirstFrame(player, first.bytes.size(), end, "start-up");
        ours.push_back(run.milliseconds);
        memory.push_back(static_cast<double>(run.maxResidentKib));
      } else {
        theirs.push_back(UntilFirstFrame(cat, first.bytes.size(), "", "cat").milliseconds);
      }
    }
  }
  const Spread ratio = Summarise(Ratios(ours, theirs));
  Add(Row{"start-up to the first frame, a user screen (" + std::to_string(first.bytes.size()) + " bytes)",
          "cat of those bytes on the same terminal: " + Format(Summarise(theirs), 2, " ms"),
          Format(Summarise(ours), 2, " ms"), Format(ratio, 2, "x"), "at most 1.5x"},
      ratio.median <= 1.5);

  // less showing a text of a screen's size, dialog a message box: their peak at their first
  // screen, ended with the key that ends each.
  std::string text;
  for (int row = 1; row <= 30; ++row) text += "line " + std::to_string(row) + " of a text that less shows\n";
  ts::WriteFile((fs::path(dir) / "text.txt").string(), text);
  std::string others;
  for (const auto& [program, argv, key] :
       {std::tuple<std::string, std::vector<std::string>, std::string>{"less", {"less", "text.txt"}, "q"},
        {"dialog", {"dialog", "--msgbox", "A message of dialog", "10", "40"}, "\r"}}) {
    if (InPath(program).empty()) {
      others += (others.empty() ? "" : ", ") + program + " not installed";
      continue;
    }
    Launch launch = player;
    launch.argv = argv;
    launch.argv[0] = InPath(program);
    std::vector<double> peaks;
    for (int round = 0; round < 3; ++round) {
      peaks.push_back(static_cast<double>(UntilFirstFrame(launch, 100, key, program).maxResidentKib));
    }
    others += (others.empty() ? "" : ", ") + program + " " + Format(Summarise(peaks), 0, " KiB");
  }
  const Spread peak = Summarise(memory);
  rows.push_back(
      Row{"peak resident memory at the first frame (wait4)", others, Format(peak, 0, " KiB"), "reported", "reported"});
}

}  // namespace bench
