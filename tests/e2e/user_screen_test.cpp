// The user screen's file while the player waits for a key: the player sleeps, yet what
// happens to the file shows as if it were read on every pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::KeyDefData;

// A screen of blanks with `text` at the start of row 3.
std::string ScreenSaying(const std::string& text) {
  std::string cells;
  for (int cell = 0; cell < 2000; ++cell) cells += std::string{' ', 0x07};
  for (size_t i = 0; i < text.size(); ++i) cells[2 * (160 + i)] = text[i];
  return testing_support::ScreenImage(cells);
}

// The one TempFile there is while the player idles: the user screen's.
std::string TempFileIn(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind("ntem", 0) == 0) return entry.path().string();
  }
  return "";
}

// Where the name can be watched the player sleeps until the file changes; where it cannot
// (no inotify: strace makes the call fail) it looks at the file every 50 ms instead.
void ScreenFollowsTheFile(const e2e::TmuxOptions& options) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", ScreenSaying("first")}}));
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(player.WaitForText("first")) << player.Screen();
  const std::string temp = TempFileIn(dir.path());
  ASSERT_NE(temp, "");

  e2e::WriteFile(temp, ScreenSaying("written in place"));
  EXPECT_TRUE(player.WaitForText("written in place")) << player.Screen();

  // As an export replaces a file: a new file renamed over the name.
  e2e::WriteFile(dir.File("replacement"), ScreenSaying("renamed over it"));
  ASSERT_EQ(std::rename(dir.File("replacement").c_str(), temp.c_str()), 0);
  EXPECT_TRUE(player.WaitForText("renamed over it")) << player.Screen();

  std::filesystem::remove(temp);
  EXPECT_EQ(player.WaitForExit(), 53) << player.Screen();
  EXPECT_NE(player.Screen().find("Errorlevel 53"), std::string::npos) << player.Screen();
}

TEST(UserScreenFile, WrittenRenamedOverOrDeletedWhileIdleTheScreenFollows) {
  e2e::TmuxOptions options;
  options.binary = WADPLAY_BINARY;
  ScreenFollowsTheFile(options);
}

// A writer that keeps the file open has not closed it, so the idle player has nothing to
// show yet; a key's pass still shows what the file holds now, not what it held when read.
TEST(UserScreenFile, AWriteStillOpenShowsAtTheNextKey) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", ScreenSaying("first")}}));
  e2e::TmuxOptions options;
  options.binary = WADPLAY_BINARY;
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(player.WaitForText("first")) << player.Screen();
  player.Keys({"x"});  // a pass that reads the file and one that need not
  player.Keys({"x"});
  const std::string temp = TempFileIn(dir.path());
  ASSERT_NE(temp, "");

  const std::string changed = ScreenSaying("still open");
  std::FILE* writer = std::fopen(temp.c_str(), "r+");
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), writer), changed.size());
  ASSERT_EQ(std::fflush(writer), 0);
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForText("still open")) << player.Screen();
  std::fclose(writer);
  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
}

TEST(UserScreenFile, WhereNoWatchCanBeHadTheScreenStillFollows) {
  const e2e::ProcessResult strace = e2e::RunWithPipes({"strace", "-o", "/dev/null", "true"}, "", "", e2e::kWaitMs);
  if (strace.status != 0) GTEST_SKIP() << "strace cannot run here (not installed, or tracing is not allowed)";
  e2e::TmuxOptions options;
  options.binary = "/usr/bin/strace";
  // The leak check of a sanitized build cannot run under a tracer; everything else still does.
  options.environment += " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0";
  options.arguments = {
      "-f", "-qq",         "-o", "/dev/null", "-e", "trace=inotify_init1", "-e", "inject=inotify_init1:error=ENOSYS",
      "--", WADPLAY_BINARY};
  ScreenFollowsTheFile(options);
}

}  // namespace
