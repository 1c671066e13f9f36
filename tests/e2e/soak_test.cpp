// The sample presentation under 2,000 random keystrokes in a real terminal: the player keeps
// up, holds no more files or memory at the end than near the start, and ends cleanly on Esc
// with nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeystrokes = 2000;
constexpr int kBatch = 20;
// Resident memory is counted in pages, and the allocator may keep a few more or fewer.
constexpr long kRssSlackBytes = 256L * 1024;

// The sample's menu keys in both cases, keys the menu ignores, and the keys of a field and
// a wait. The end keys come only at the end; the pause (P, four seconds) only twice.
const std::vector<std::string> kAlphabet = {"H",      "h",  "C",     "c",    "E",     "e",    "I",     "i",
                                            "M",      "m",  "Space", "x",    "Z",     "7",    "Enter", "Enter",
                                            "BSpace", "Up", "Down",  "Left", "Right", "Home", "F1",    "Tab"};

// What each open descriptor leads to, in descriptor order.
std::vector<std::string> OpenDescriptors(int pid) {
  std::vector<std::string> open;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    open.push_back(entry.path().filename().string() + " " +
                   std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  std::sort(open.begin(), open.end());
  return open;
}

// The key loop opens the user screen's TempFile on every pass; of a few looks, the one with
// the fewest descriptors shows what stays open.
std::vector<std::string> LastingDescriptors(int pid) {
  std::vector<std::string> fewest = OpenDescriptors(pid);
  for (int look = 0; look < 10; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::vector<std::string> now = OpenDescriptors(pid);
    if (now.size() < fewest.size()) fewest = now;
  }
  return fewest;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text + "; ";
  return joined;
}

long ResidentBytes(int pid) {
  const std::string statm = e2e::ReadFile("/proc/" + std::to_string(pid) + "/statm");
  const long pages = std::atol(statm.substr(statm.find(' ') + 1).c_str());
  return pages * sysconf(_SC_PAGESIZE);
}

// Bytes typed at the player's terminal that it has not read yet.
int UnreadInput(int pid) {
  const int terminal = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (terminal < 0) return -1;
  int waiting = 0;
  if (ioctl(terminal, FIONREAD, &waiting) != 0) waiting = -1;
  close(terminal);
  return waiting;
}

// The player has read every key sent and runs no command.
bool IdleNow(int pid) { return UnreadInput(pid) == 0 && !e2e::HasChildren(pid); }

// Waits until the player has been idle for three polls in a row.
bool Idle(int pid, int timeoutMs = e2e::kWaitMs) {
  int quietPolls = 0;
  return e2e::Eventually([&] { return (quietPolls = IdleNow(pid) ? quietPolls + 1 : 0) >= 3; }, timeoutMs);
}

struct Usage {
  std::vector<std::string> descriptors;
  long residentBytes;
};

TEST(Soak, TwoThousandRandomKeysIntoTheSample) {
#ifndef WADPLAY_SAMPLE_WAD
  GTEST_SKIP() << "the build packs no sample presentation";
#else
  e2e::ScratchDir dir;
  std::filesystem::copy_file(WADPLAY_SAMPLE_WAD, dir.File("SAMPLE.WAD"));
  e2e::TmuxOptions options;
  options.binary = WADPLAY_BINARY;
  e2e::TmuxPlayer player(dir.path(), options);
  const int pid = player.PlayerPid();
  ASSERT_NE(pid, 0);
  // Keys typed before the player has taken the terminal would meet the shell's line editing.
  ASSERT_TRUE(player.WaitForText("Press any key to begin"));

  std::mt19937 random(20261223);
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::vector<std::string> keys;
  for (int i = 0; i < kKeystrokes; ++i) keys.push_back(kAlphabet[pick(random)]);
  keys[kKeystrokes / 3] = "P";
  keys[2 * kKeystrokes / 3] = "p";

  Usage early{};
  for (int sent = 0; sent < kKeystrokes; sent += kBatch) {
    player.Keys(std::vector<std::string>(keys.begin() + sent, keys.begin() + sent + kBatch));
    ASSERT_TRUE(Idle(pid)) << "the player stopped reading keys after " << sent + kBatch << " (" << UnreadInput(pid)
                           << " bytes unread); its screen:\n"
                           << player.Screen() << player.State();
    if (sent + kBatch == 100) early = Usage{LastingDescriptors(pid), ResidentBytes(pid)};
  }
  const Usage late{LastingDescriptors(pid), ResidentBytes(pid)};
  std::cout << "descriptors " << early.descriptors.size() << " -> " << late.descriptors.size() << ", resident bytes "
            << early.residentBytes << " -> " << late.residentBytes << "\n";
  // Hundreds of screens were shown, each through a TempFile of its own, but only the main
  // screen's stays: the others went as soon as they were placed.
  std::vector<std::string> tempFiles;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ntem", 0) == 0) tempFiles.push_back(name);
  }
  EXPECT_EQ(tempFiles, std::vector<std::string>{"ntem2.$$W"}) << Joined(tempFiles);
  EXPECT_EQ(late.descriptors, early.descriptors) << Joined(early.descriptors) << " became " << Joined(late.descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed memory out of use for a while, so it stays resident.)
  EXPECT_LE(late.residentBytes, early.residentBytes + kRssSlackBytes)
      << "resident memory grew from " << early.residentBytes << " to " << late.residentBytes;
#endif

  // Esc ends a wait or a field first; the key loop ends on the next one.
  // Another Esc goes only once the player has taken the last one and is still running.
  for (int tries = 0; tries < 10 && !player.Exited(); ++tries) {
    player.Keys({"Escape"});
    int quietPolls = 0;
    ASSERT_TRUE(e2e::Eventually([&] {
      quietPolls = IdleNow(pid) ? quietPolls + 1 : 0;
      return player.Exited() || quietPolls >= 3;
    })) << "the player neither ended nor took the Esc; its screen:\n"
        << player.Screen() << player.State();
  }
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("ntem", 0), 0U) << entry.path();
  }
#endif
}

}  // namespace
