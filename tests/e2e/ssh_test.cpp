// The player served as a login menu by a real OpenSSH server on a local port, with a host key,
// a client key and a configuration of its own in the test's directory (no system file is read
// or changed): a session plays the sample, and a session whose connection drops in the middle
// of a command leaves no process and no file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"
#include "support/sshd_server.h"

namespace {

using testing_support::Container;
using testing_support::FullScreen;
using testing_support::KeyDefData;

// ssh in a terminal of its own, as a person logs in.
e2e::TmuxOptions ClientOptions(const testing_support::SshdServer& server) {
  const std::vector<std::string> command = server.ClientCommand();
  e2e::TmuxOptions options;
  options.binary = command[0];
  options.arguments.assign(command.begin() + 1, command.end());
  return options;
}

std::vector<std::string> SessionDirectories(const std::string& sessions) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(sessions)) found.push_back(entry.path().string());
  return found;
}

// The processes working in the directory, with their command lines. (A stream: GCC 12 warns
// falsely about the concatenation at -O2.)
std::string Running(const std::string& directory) {
  std::ostringstream left;
  for (int pid : e2e::ProcessesIn(directory)) left << " " << pid << " " << e2e::CommandLine(pid);
  return left.str();
}

std::string Listing(const std::string& directory) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names += entry.path().filename().string() + " ";
  return names;
}

TEST(OverSsh, ASessionPlaysTheSampleAndLeavesItsDirectoryEmpty) {
#ifndef WADPLAY_SAMPLE_WAD
  GTEST_SKIP() << "the build packs no sample presentation";
#else
  if (const std::string missing = testing_support::SshdMissing(); !missing.empty()) GTEST_SKIP() << missing;
  e2e::ScratchDir dir;
  testing_support::SshdServer server(dir.path(), WADPLAY_BINARY, WADPLAY_SAMPLE_WAD);
  ASSERT_TRUE(server.Started()) << server.Log();
  e2e::TmuxPlayer client(dir.path(), ClientOptions(server));
  ASSERT_TRUE(client.WaitForText("Press any key to begin")) << server.Log();
  // The greeting waits for a key once the player reads the terminal: the first key may come
  // before that and be taken by it, so the menu is awaited after as many keys as it takes.
  ASSERT_TRUE(client.WaitFor(
      [&] {
        if (client.Screen().find("Pick a page") != std::string::npos) return true;
        client.Keys({"x"});
        return false;
      },
      "the menu"));
  client.Keys({"h"});
  ASSERT_TRUE(client.WaitForText("page 1 of 2"));
  client.Keys({"x"});
  ASSERT_TRUE(client.WaitForText("page 2 of 2"));
  client.Keys({"x"});
  ASSERT_TRUE(client.WaitForText("Pick a page"));
  const std::vector<std::string> sessions = SessionDirectories(server.Sessions());
  ASSERT_EQ(sessions.size(), 1U);
  EXPECT_TRUE(std::filesystem::exists(sessions[0] + "/ntem2.$$W")) << Listing(sessions[0]);
  client.Keys({"Escape"});
  EXPECT_EQ(client.WaitForExit(), 0) << client.Screen() << server.Log();
  EXPECT_TRUE(e2e::Eventually([&] { return e2e::ProcessesIn(sessions[0]).empty(); }));
  EXPECT_TRUE(std::filesystem::is_empty(sessions[0])) << Listing(sessions[0]);
#endif
}

TEST(OverSsh, AConnectionDroppedDuringACommandEndsThePlayerAndTheCommandAndLeavesNoFile) {
  if (const std::string missing = testing_support::SshdMissing(); !missing.empty()) GTEST_SKIP() << missing;
  e2e::ScratchDir dir;
  const std::string container = Container({{"KEYDEF", KeyDefData({{'S', 1, "WAITING", ""}, {'S', 2, "sleep 600", ""}})},
                                           {"USERSCRN", FullScreen(' ', 0x07, {"ssh menu"})},
                                           {"WAITING", FullScreen(' ', 0x07, {"a long command"})}});
  e2e::WriteFile(dir.File("MENU.WAD"), container);
  testing_support::SshdServer server(dir.path(), WADPLAY_BINARY, dir.File("MENU.WAD"));
  ASSERT_TRUE(server.Started()) << server.Log();
  e2e::TmuxPlayer client(dir.path(), ClientOptions(server));
  ASSERT_TRUE(client.WaitForText("ssh menu")) << client.Screen() << server.Log();
  const std::vector<std::string> sessions = SessionDirectories(server.Sessions());
  ASSERT_EQ(sessions.size(), 1U);
  const std::string& session = sessions[0];
  // The player and, once S is typed, the shell of its command and the sleep work there.
  ASSERT_TRUE(e2e::Eventually([&] { return e2e::ProcessesIn(session).size() == 1; }));
  const int player = e2e::ProcessesIn(session)[0];
  client.Keys({"s"});
  ASSERT_TRUE(client.WaitFor(
      [&] {
        for (int pid : e2e::ProcessesIn(session)) {
          if (e2e::CommandLine(pid).find("sleep 600") != std::string::npos && pid != player) return true;
        }
        return false;
      },
      "the command runs"));
  EXPECT_TRUE(std::filesystem::exists(session + "/ntem1.$$W")) << Listing(session);

  // The client goes without a word, as when a network or a laptop does.
  ASSERT_EQ(kill(client.PlayerPid(), SIGKILL), 0);
  EXPECT_TRUE(e2e::Eventually([&] { return e2e::ProcessesIn(session).empty(); }))
      << "still running after the connection dropped:" << Running(session);
  EXPECT_TRUE(std::filesystem::is_empty(session)) << Listing(session);
}

}  // namespace
