// Key to screen, next to a program that answers each byte with a frame of the same size.
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// Writes a key and returns the milliseconds until the last byte of the answer, and its size.
std::pair<double, uint64_t> Answer(PtySession& session, char key) {
  const uint64_t before = session.BytesRead();
  const Clock::time_point sent = Clock::now();
  session.Send(std::string(1, key));
  const auto last = session.WaitBurst(40, kPromptMs, kFullFrameBytes);
  if (!last)
    Fail("key to screen: no full-screen answer to a key (" + std::to_string(session.BytesRead() - before) + " bytes)");
  return {Milliseconds(*last - sent), session.BytesRead() - before};
}

}  // namespace

void Bench::KeyToScreen() {
  const std::string dir = Dir("keys");
  ts::WriteFile(Container(dir), IdleContainer());
  PtySession player(PlayerIn(dir));
  if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("key to screen: no first frame");
  // Warm up once each way and learn how large a full-screen frame is.
  const auto help = Answer(player, 'A');
  const auto back = Answer(player, 'B');
  if (help.second < kFullFrameBytes || back.second < kFullFrameBytes)
    Fail("key to screen: a key did not redraw the whole screen");
  const uint64_t frameBytes = (help.second + back.second) / 2;

  Launch echo;
  echo.argv = {options.self, "--echo-frame", std::to_string(frameBytes)};
  echo.directory = dir;
  PtySession reference(echo);
  Answer(reference, 'A');

  std::vector<double> ours;
  std::vector<double> theirs;
  for (int i = 0; i < plan.keyPresses; ++i) {
    for (char key : {'A', 'B'}) {
      const auto answer = Answer(player, key);
      if (answer.second < kFullFrameBytes) Fail("key to screen: a key did not redraw the whole screen");
      ours.push_back(answer.first);
      theirs.push_back(Answer(reference, key).first);
    }
  }
  End(player, "key to screen");
  reference.Send(std::string(1, kEnd));
  reference.WaitExit(kPromptMs);

  const Spread playerSpread = Summarise(ours);
  const Spread echoSpread = Summarise(theirs);
  Add(Row{"key to screen (a key that shows another full screen)",
          "echo of a " + std::to_string(frameBytes) + "-byte frame: " + Format(echoSpread, 2, " ms"),
          Format(playerSpread, 2, " ms"),
          "limit 5 ms (" + Fixed(playerSpread.median / echoSpread.median, 1) + "x the echo)", "median under 5 ms"},
      playerSpread.median < 5.0);
}

}  // namespace bench
