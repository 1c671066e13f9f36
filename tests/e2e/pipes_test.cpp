// The real player when standard input or output is not a terminal: keys are the input's
// bytes, its end ends the run like Esc, and the output is the same stream of sequences.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::KeyDefData;

int Count(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

class Pipes : public ::testing::Test {
 protected:
  e2e::ProcessResult Run(const std::string& input, int timeoutMs = e2e::kWaitMs) {
    return e2e::RunWithPipes({"env", "LANG=C.UTF-8", WADPLAY_BINARY}, dir.path(), input, timeoutMs);
  }
  e2e::ScratchDir dir;
};

TEST_F(Pipes, KeysFromAPipeAndItsEndFinishTheRun) {
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({{65, 5, "", "pressed"}})}}));
  for (const std::string& input : {std::string("a\x1b"), std::string("a"), std::string("a\x1b[A")}) {
    const e2e::ProcessResult result = Run(input);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("pressed"), std::string::npos);
    EXPECT_EQ(result.output.substr(result.output.size() - 6), "\x1b[?25h");  // cursor shown at the end
  }
  const e2e::ProcessResult nothing = Run("");
  EXPECT_FALSE(nothing.timedOut);
  EXPECT_EQ(nothing.status, 0);
}

TEST_F(Pipes, AnUnchangedScreenWritesNothing) {
  e2e::WriteFile(dir.File("SAMPLE.WAD"),
                 Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", testing_support::FullScreen('#', 0x1F)}}));
  // Input stays open while the key loop places the same user screen again and again; once
  // the first frame is all there and the output has been quiet for half a second after it,
  // the input closes and the run ends.
  std::string whileOpen;
  const e2e::KeepOpen keepOpen{[](const std::string& output) { return Count(output, "#") >= 2000; }, 500, &whileOpen};
  const e2e::ProcessResult result =
      e2e::RunWithPipes({"env", "LANG=C.UTF-8", WADPLAY_BINARY}, dir.path(), "", e2e::kWaitMs, keepOpen);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(whileOpen, "#"), 2000);  // each cell drawn once
  std::printf("bytes of the first frame: %zu, written while idle after it: 0\n", whileOpen.size());
}

TEST_F(Pipes, RejectedKeysTypedTogetherRingTheBellOnce) {
  // A one-character field: the second and third characters, typed ahead together, are refused
  // with one four-tone beep, which sounds once the keys typed ahead are all taken.
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({{82, 6, "1", ""}})}}));
  const auto start = std::chrono::steady_clock::now();
  const e2e::ProcessResult result = Run("rxyz\r\x1b");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(result.output, "\a"), 1);
  // Four tones of one tick each, the last still sounding when the run ends.
  EXPECT_GE(seconds, 3 / 18.2);
}

}  // namespace
