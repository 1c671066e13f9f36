// A command starts with the signals it expects at their defaults, whatever the player does
// with them for itself (it ignores SIGPIPE and SIGXFSZ, and SIGINT and SIGQUIT during a command);
// and the signal policy around it, which says what ends the run at once.
#include "host/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/signals.h"

namespace {

constexpr std::array<int, 11> kSignals = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE, SIGWINCH,
                                          SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGXFSZ};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the command line in a fresh directory while the test's process ignores every signal above.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/wadplay-command-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
    before = std::filesystem::current_path();
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(directory);
  }
  void RunIgnoringSignals(const std::string& line) {
    std::array<struct sigaction, kSignals.size()> saved{};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &ignore, &saved[i]);
    host::RunShellCommand(line);
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  }
  std::string directory;
  std::filesystem::path before;
};

TEST_F(Command, APipelineEndsItsWriterWithSigpipe) {
  // Killed by SIGPIPE, yes ends with 128 + 13; with the signal ignored it would write on,
  // fail, say so and end with 1.
  RunIgnoringSignals("(yes; echo $? > status) | head -n 1 > /dev/null");
  EXPECT_EQ(ReadFile("status"), "141\n");
}

TEST_F(Command, StartsWithNoneOfThemIgnored) {
  RunIgnoringSignals("grep SigIgn /proc/$$/status > ignored");
  const std::string line = ReadFile("ignored");
  ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
  const unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
  for (const int signal : kSignals) EXPECT_EQ(ignored >> (signal - 1) & 1, 0u) << "signal " << signal;
}

// A restricted command's environment: the escapes of interactive programs lead nowhere, and
// every other variable is the player's.
TEST_F(Command, ARestrictedCommandGetsPagersAndShellsThatOpenNoShell) {
  const char* refusing = access("/usr/sbin/nologin", X_OK) == 0 ? "/usr/sbin/nologin" : "/bin/false";
  const struct {
    const char* name;
    const char* before;
    const char* restricted;  // nullptr: not set
  } variables[] = {
      {"SHELL", "/bin/bash", refusing}, {"VISUAL", "vim", refusing},
      {"EDITOR", "nano", refusing},     {"PAGER", "more", "less"},
      {"MANPAGER", "most", "less"},     {"LESSSECURE", "0", "1"},
      {"HISTFILE", "/tmp/h", nullptr},  {"LESSSECURE_ALLOW", "lesskey", nullptr},
      {"WADPLAY_KEPT", "kept", "kept"},
  };
  for (const auto& variable : variables) setenv(variable.name, variable.before, 1);
  const std::string print =
      "for v in SHELL VISUAL EDITOR PAGER MANPAGER LESSSECURE HISTFILE LESSSECURE_ALLOW WADPLAY_KEPT; do "
      "printenv $v || echo unset; done > ";
  host::RestrictCommands(true);
  host::RunShellCommand(print + "restricted");
  host::RestrictCommands(false);
  host::RunShellCommand(print + "plain");
  std::string restricted;
  std::string plain;
  for (const auto& variable : variables) {
    restricted += std::string(variable.restricted == nullptr ? "unset" : variable.restricted) + "\n";
    plain += std::string(variable.before) + "\n";
    unsetenv(variable.name);
  }
  EXPECT_EQ(ReadFile("restricted"), restricted);
  EXPECT_EQ(ReadFile("plain"), plain);
}

// The signal policy that wraps every command, in a child of its own: which ending signals end
// the run at once (the terminal given back first) and which are left for the waits.
int giveBackWrites = -1;
void GiveBack() { [[maybe_unused]] const ssize_t ignored = write(giveBackWrites, "g", 1); }

TEST_F(Command, TheSignalPolicyEndsAtOnceOnlyWhereNoWaitWouldEndTheRun) {
  struct Case {
    const char* name;
    bool held;            // a terminal is held: its waits end the run
    bool commandRunning;  // a command has the terminal
    bool startedIgnoringTerm;
    std::vector<int> sent;
    int exitStatus;  // 128 + N: ended at once by N; otherwise 64 + the pending signal (+ 32: repeated)
    bool gaveBack;
  };
  const Case cases[] = {
      {"no wait listens", false, false, false, {SIGTERM}, 128 + SIGTERM, false},
      {"the first is noted", true, false, false, {SIGTERM}, 64 + SIGTERM, false},
      {"a second ends at once", true, false, false, {SIGTERM, SIGINT}, 128 + SIGINT, true},
      {"a hang-up is not insisting", true, false, false, {SIGHUP, SIGHUP}, 64 + 32 + SIGHUP, false},
      {"nor after another", true, false, false, {SIGTERM, SIGHUP}, 64 + 32 + SIGTERM, false},
      {"a command's wait ends it", true, true, false, {SIGTERM, SIGTERM}, 64 + 32 + SIGTERM, false},
      {"ignored at start stays so", true, false, true, {SIGTERM, SIGTERM}, 64, false},
      {"a crash", true, false, false, {SIGSEGV}, -SIGSEGV, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      giveBackWrites = ends[1];
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      host::ClearPendingSignal();
      signal(SIGTERM, c.startedIgnoringTerm ? SIG_IGN : SIG_DFL);
      host::InstallSignalHandlers();
      if (c.held) host::HoldTerminal(host::TerminalSteps{GiveBack, nullptr, nullptr});
      host::NoteCommandRunning(c.commandRunning);
      for (const int number : c.sent) raise(number);
      _exit(64 + (host::SignalRepeated() ? 32 : 0) + host::PendingSignal());
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    char byte = 0;
    const bool gaveBack = read(ends[0], &byte, 1) == 1;
    close(ends[0]);
    if (c.exitStatus < 0) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), -c.exitStatus);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    }
    EXPECT_EQ(gaveBack, c.gaveBack);
  }
}

}  // namespace
