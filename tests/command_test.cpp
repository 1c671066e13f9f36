// A command starts with the signals it expects at their defaults, whatever the player does
// with them for itself (it ignores SIGPIPE and SIGXFSZ, and SIGINT and SIGQUIT during a command).
#include "host/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
