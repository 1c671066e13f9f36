// The real player's files when it is not alone: a second player started in its directory,
// a player started by one of its commands, and a start with standard descriptors closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::KeyDefData;
using testing_support::KeyRecord;

// A user screen that says IDLE; N runs a player from this directory as a command.
std::string IdleContainer() {
  std::string screen;
  for (int i = 0; i < 2000; ++i) screen += std::string{' ', 0x17};
  const std::string marker = "IDLE";
  for (size_t i = 0; i < marker.size(); ++i) screen[2 * (size_t{2} * 80 + i)] = marker[i];
  const std::vector<KeyRecord> keys = {{'N', 2, "./inner", ""}};
  return Container({{"KEYDEF", KeyDefData(keys)}, {"USERSCRN", testing_support::ScreenImage(screen)}});
}

using e2e::Eventually;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { e2e::WriteFile(dir.File("SAMPLE.WAD"), IdleContainer()); }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ntem", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }
  e2e::TmuxOptions Options() const {
    e2e::TmuxOptions options;
    options.binary = WADPLAY_BINARY;
    return options;
  }
  e2e::ScratchDir dir;
};

TEST_F(Files, ASecondPlayerInTheDirectoryStopsAndTheFirstPlaysOn) {
  e2e::TmuxPlayer first(dir.path(), Options());
  ASSERT_TRUE(first.WaitForText("IDLE")) << first.Screen();
  ASSERT_TRUE(Exists("ntem1.$$W"));
  const std::string firstScreen = e2e::ReadFile(dir.File("ntem1.$$W"));

  const e2e::ProcessResult second = e2e::RunWithPipes({WADPLAY_BINARY}, dir.path(), "", e2e::kWaitMs);
  EXPECT_FALSE(second.timedOut) << "the second player did not end within " << e2e::kWaitMs << " ms; it printed:\n"
                                << second.output;
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("Another player is running in this directory!"), std::string::npos) << second.output;
  EXPECT_EQ(e2e::ReadFile(dir.File("ntem1.$$W")), firstScreen);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"ntem1.$$W"});

  // The first one still finds its TempFile on every pass, and ends normally.
  first.Keys({"C-q"});
  EXPECT_EQ(first.WaitForExit(), 0) << first.Screen();
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Files, APlayerStartedByACommandKeepsToItsOwnTempFiles) {
  e2e::WriteFile(dir.File("inner"), std::string("#!/bin/sh\nexec '") + WADPLAY_BINARY + "'\n");
  ASSERT_EQ(chmod(dir.File("inner").c_str(), 0755), 0);
  e2e::TmuxPlayer outer(dir.path(), Options());
  ASSERT_TRUE(outer.WaitForText("IDLE")) << outer.Screen();
  const std::string outerScreen = e2e::ReadFile(dir.File("ntem1.$$W"));

  ASSERT_TRUE(outer.WaitUntilPlayerReads());
  outer.Keys({"n"});
  // The inner player numbers its user screen after the outer one's. The outer one gave the
  // terminal its own settings for the command, so a raw terminal now is the inner one's:
  // an Esc typed earlier would meet the terminal's line editing.
  ASSERT_TRUE(outer.WaitFor([&] { return Exists("ntem2.$$W") && outer.TerminalRaw(); },
                            "the inner player has its TempFile and reads the terminal"));
  ASSERT_TRUE(outer.WaitForText("IDLE"));
  EXPECT_EQ(e2e::ReadFile(dir.File("ntem1.$$W")), outerScreen);
  outer.Keys({"Escape"});
  // It removes only its own; the outer one goes on with its screen.
  ASSERT_TRUE(outer.WaitFor([this] { return !Exists("ntem2.$$W"); }, "the inner player removed its TempFile"));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"ntem1.$$W"});
  ASSERT_TRUE(outer.WaitForText("IDLE"));
  // Ctrl-Q waits for the outer player to take the terminal back: the terminal's own settings
  // would take it for flow control.
  const int pid = outer.PlayerPid();
  ASSERT_TRUE(outer.WaitFor([&] { return !e2e::HasChildren(pid) && outer.TerminalRaw(); },
                            "the outer player reads the terminal again"));
  EXPECT_EQ(outer.Screen().find("Errorlevel"), std::string::npos) << outer.Screen();
  outer.Keys({"C-q"});
  EXPECT_EQ(outer.WaitForExit(), 0) << outer.Screen();
  EXPECT_TRUE(TempFiles().empty());
}

// A shown screen's TempFile outlives the frame by a moment only: it is gone while the player
// still waits on that screen, and before a command of the same key runs.
TEST_F(Files, AShownScreensTempFileGoesOnceItIsOnTheTerminalAndBeforeACommand) {
  std::string help;
  for (int i = 0; i < 2000; ++i) help += std::string{' ', 0x4F};
  help.replace(0, 8,
               std::string("H\x4F"
                           "E\x4F"
                           "L\x4F"
                           "P\x4F"));
  const std::vector<KeyRecord> keys = {
      {'H', 1, "HELP", ""}, {'H', 9, "", ""}, {'L', 1, "HELP", ""}, {'L', 2, "ls>seen.txt", ""}};
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData(keys)},
                                                    {"USERSCRN", testing_support::ScreenImage(std::string(4000, '\0'))},
                                                    {"HELP", testing_support::ScreenImage(help)}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"h"});
  ASSERT_TRUE(player.WaitForText("HELP")) << player.Screen();
  ASSERT_TRUE(player.WaitFor([this] { return TempFiles() == std::vector<std::string>{"ntem1.$$W"}; },
                             "the shown screen's TempFile is removed while its screen waits for a key"));
  EXPECT_NE(player.Screen().find("HELP"), std::string::npos) << player.Screen();
  player.Keys({"x"});  // ends the wait: the user screen comes back
  ASSERT_TRUE(player.WaitFor([&] { return player.Screen().find("HELP") == std::string::npos; }, "the user screen"));

  player.Keys({"l"});
  ASSERT_TRUE(player.WaitFor(
      [this] {
        return Exists("seen.txt") && e2e::ReadFile(dir.File("seen.txt")).find("SAMPLE.WAD") != std::string::npos;
      },
      "the command listed the directory"));
  const std::string seen = e2e::ReadFile(dir.File("seen.txt"));
  EXPECT_NE(seen.find("ntem1.$$W"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ntem3.$$W"), std::string::npos) << seen;
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Files, AStartWithAStandardDescriptorClosedEndsAtTheEndOfItsInput) {
  const std::string container = e2e::ReadFile(dir.File("SAMPLE.WAD"));
  for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Standard input, output and error go to /dev/null, but for the one that is closed.
      const int null = open("/dev/null", O_RDWR);
      for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) dup2(null, descriptor);
      if (null > STDERR_FILENO) close(null);
      close(closed);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      e2e::DefaultSignalsForChild();
      execl(WADPLAY_BINARY, WADPLAY_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    int raw = 0;
    const bool ended = Eventually([&] { return waitpid(child, &raw, WNOHANG) == child; });
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
    }
    EXPECT_TRUE(ended) << "the player (process " << child << ") was still running after " << e2e::kWaitMs << " ms";
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
    EXPECT_EQ(e2e::ReadFile(dir.File("SAMPLE.WAD")), container);
    EXPECT_TRUE(TempFiles().empty());
  }
}

}  // namespace
