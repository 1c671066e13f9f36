// Terminating signals reach the real player in every kind of wait: the run ends at once, with
// status 128 + N, the terminal settings as they were and no TempFile left. Closing the
// terminal under it leaves nothing behind either.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::KeyDefData;
using testing_support::KeyRecord;
using Clock = std::chrono::steady_clock;

// A command that tells the screen it runs, then stays; the odd duration finds it in /proc.
const std::string kCommandSleep = "sleep 47.25";

// Each key puts the player into one kind of wait, after printing what it is about to do.
std::string WaitingContainer() {
  std::string screen;
  for (int i = 0; i < 2000; ++i) screen += std::string{' ', 0x17};
  const std::string marker = "IDLE";
  for (size_t i = 0; i < marker.size(); ++i) screen[2 * (size_t{2} * 80 + i)] = marker[i];
  const std::vector<KeyRecord> keys = {
      {'W', 5, "", "WAITING"},
      {'W', 9, "", ""},
      {'P', 5, "", "PAUSING"},
      {'P', 8, "600", ""},
      {'I', 5, "", "TYPING"},
      {'I', 6, "20", ""},
      {'C', 2, "echo", "RUNNING; " + kCommandSleep},
  };
  return Container({{"KEYDEF", KeyDefData(keys)}, {"USERSCRN", testing_support::ScreenImage(screen)}});
}

bool ProcessGone(int pid) {
  const std::string stat = e2e::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // Gone, or a zombie nobody has reaped yet.
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// True when a process in `directory` (this test's own: another test, or another run of the
// suite, may run the same command elsewhere) runs the given command line.
bool CommandRunning(const std::string& directory, const std::string& commandLine) {
  for (const int pid : e2e::ProcessesIn(directory)) {
    if (e2e::CommandLine(pid).rfind(commandLine, 0) == 0) return true;
  }
  return false;
}

using e2e::Eventually;

class Signals : public ::testing::Test {
 protected:
  void SetUp() override { e2e::WriteFile(dir.File("SAMPLE.WAD"), WaitingContainer()); }
  bool TempFilesLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("ntem", 0) == 0) return true;
    }
    return false;
  }
  e2e::TmuxOptions Options() const {
    e2e::TmuxOptions options;
    options.binary = WADPLAY_BINARY;
    return options;
  }
  bool SleepRunning() const { return CommandRunning(dir.path(), kCommandSleep); }
  e2e::ScratchDir dir;
};

TEST_F(Signals, EndTheRunPromptlyInEveryWait) {
  struct Wait {
    const char* name;
    const char* key;  // "" for the idle key loop
    const char* shown;
  };
  const Wait waits[] = {
      {"idle in the key loop", "", "IDLE"}, {"waiting for a key", "w", "WAITING"},    {"in a pause", "p", "PAUSING"},
      {"in an input field", "i", "TYPING"}, {"while a command runs", "c", "RUNNING"},
  };
  for (const Wait& wait : waits) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      // While a command runs the player ignores SIGINT, so that Ctrl-C reaches the command alone.
      if (signal == SIGINT && std::string(wait.key) == "c") continue;
      SCOPED_TRACE(std::string(wait.name) + ", signal " + std::to_string(signal));
      e2e::TmuxPlayer player(dir.path(), Options());
      ASSERT_TRUE(player.WaitForText("IDLE"));
      if (*wait.key != '\0') player.Keys({wait.key});
      ASSERT_TRUE(player.WaitForText(wait.shown));
      if (std::string(wait.key) == "c") {
        ASSERT_TRUE(player.WaitFor([this] { return SleepRunning(); }, "the command runs"));
      }
      const Clock::time_point sent = Clock::now();
      ASSERT_EQ(kill(player.PlayerPid(), signal), 0);
      EXPECT_EQ(player.WaitForExit(), 128 + signal);
      EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
      EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
      EXPECT_FALSE(TempFilesLeft());
      EXPECT_TRUE(player.WaitFor([this] { return !SleepRunning(); }, "the command has ended"));
    }
  }
}

TEST_F(Signals, InterruptSentToThePlayerDuringACommandIsIgnored) {
  // The command ends only once the test has sent the signal and says so with a file.
  e2e::WriteFile(dir.File("wait.sh"), "until [ -e go ]; do sleep 0.05; done; echo DONE\n");
  e2e::WriteFile(dir.File("SAMPLE.WAD"),
                 Container({{"KEYDEF", KeyDefData({{'C', 2, "echo", "RUNNING; sh wait.sh"}})}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitForText("RUNNING"));
  ASSERT_EQ(kill(player.PlayerPid(), SIGINT), 0);
  e2e::WriteFile(dir.File("go"), "");
  ASSERT_TRUE(player.WaitForText("DONE"));
  // The player took the terminal back and still answers keys.
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

TEST_F(Signals, ClosingTheTerminalLeavesNoTempFileAndNoProcess) {
  for (const char* key : {"", "c"}) {
    SCOPED_TRACE(*key == '\0' ? "idle" : "while a command runs");
    int pid = 0;
    {
      e2e::TmuxPlayer player(dir.path(), Options());
      ASSERT_TRUE(player.WaitForText("IDLE"));
      if (*key != '\0') {
        player.Keys({key});
        ASSERT_TRUE(player.WaitForText("RUNNING"));
        ASSERT_TRUE(player.WaitFor([this] { return SleepRunning(); }, "the command runs"));
      }
      pid = player.PlayerPid();
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(TempFilesLeft());
    }  // the tmux server goes, and the pane's terminal with it
    EXPECT_TRUE(Eventually([pid] { return ProcessGone(pid); })) << "the player (" << pid << ") still runs";
    EXPECT_TRUE(Eventually([this] { return !TempFilesLeft(); })) << "a TempFile is left";
    EXPECT_TRUE(Eventually([this] { return !SleepRunning(); })) << kCommandSleep << " still runs";
  }
}

}  // namespace
