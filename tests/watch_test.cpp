// The watch the live loop and the user screen sleep on: which changes it reports, for which
// names, and whether a writer may still be writing. The kernel queues an event as the call
// that causes it returns, so these need no waits.
#include "host/watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/player_run.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each test watches in a directory of its own, the current one.
struct Watching {
  testing_support::ScratchDirectory scratch;
  Watching() {
    std::filesystem::create_directory("sub");
    Write("sub/main.txt", "main\n");
    Write("sub/x.manifest", "screen USERSCRN main.txt\n");
    host::WatchSources({"sub/x.manifest", "sub/main.txt", "sub/later.txt"});
    host::WatchSawSources();
  }
  ~Watching() {
    host::EndSourceWatch();
    host::EndWatch();
  }
};

// A name is a whole name: the backups and swap files editors write beside a source are not it.
TEST(Watch, OnlyTheWholeNameOfASourceIsAChange) {
  const Watching watching;
  const struct {
    const char* written;
    bool change;
  } cases[] = {
      {"sub/main.txt.bak", false}, {"sub/x.manifest~", false}, {"sub/main.tx", false},   {"sub/.main.txt.swp", false},
      {"main.txt", false},         {"sub/main.txt", true},     {"sub/x.manifest", true}, {"sub/later.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Write(c.written, "text\n");
    EXPECT_EQ(host::WatchSawSources(), c.change);
  }
  // The user screen's name in the current directory, likewise.
  ASSERT_TRUE(host::WatchName("ntem1.$$W"));
  host::WatchSawName();
  Write("ntem1.$$W.bak", "x");
  Write("ntem1.$$", "x");
  EXPECT_FALSE(host::WatchSawName());
  Write("ntem1.$$W", "x");
  EXPECT_TRUE(host::WatchSawName());
}

// A write still open is a change, but its writer may write more; its close, or a new file
// renamed over the name, ends it.
TEST(Watch, ASourceIsBeingWrittenFromItsFirstWriteToItsClose) {
  const Watching watching;
  std::FILE* writer = std::fopen("sub/main.txt", "r+");
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(std::fputs("edited", writer), 0);
  ASSERT_EQ(std::fflush(writer), 0);
  EXPECT_TRUE(host::WatchSawSources());
  EXPECT_TRUE(host::WatchSourceBeingWritten());
  std::fclose(writer);
  EXPECT_TRUE(host::WatchSawSources());
  EXPECT_FALSE(host::WatchSourceBeingWritten());

  // Made, not yet written: open all the same.
  writer = std::fopen("sub/later.txt", "w");
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(host::WatchSawSources());
  EXPECT_TRUE(host::WatchSourceBeingWritten());
  std::fclose(writer);
  EXPECT_TRUE(host::WatchSawSources());
  EXPECT_FALSE(host::WatchSourceBeingWritten());

  // An editor's save by rename: the new file is written under another name.
  writer = std::fopen("sub/main.txt.new", "w");
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(std::fputs("renamed", writer), 0);
  ASSERT_EQ(std::fflush(writer), 0);
  EXPECT_FALSE(host::WatchSawSources());
  EXPECT_FALSE(host::WatchSourceBeingWritten());
  ASSERT_EQ(std::rename("sub/main.txt.new", "sub/main.txt"), 0);
  EXPECT_TRUE(host::WatchSawSources());
  EXPECT_FALSE(host::WatchSourceBeingWritten());
  std::fclose(writer);
}

// Each build watches the sources again; the user screen's name, watched in the same
// directory, keeps every event it needs: a write still open touches it, its close shows it.
TEST(Watch, TheUserScreenKeepsItsEventsWhenTheSourcesAreWatchedAgain) {
  const Watching watching;
  Write("x.manifest", "");
  Write("ntem1.$$W", "first");
  ASSERT_TRUE(host::WatchName("ntem1.$$W"));
  for (int build = 0; build < 2; ++build) host::WatchSources({"x.manifest", "main.txt"});
  host::WatchSawName();
  host::WatchTouchedName();
  EXPECT_FALSE(host::WatchTouchedName());
  std::FILE* writer = std::fopen("ntem1.$$W", "r+");
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(std::fputs("again", writer), 0);
  ASSERT_EQ(std::fflush(writer), 0);
  EXPECT_FALSE(host::WatchSawName());
  EXPECT_TRUE(host::WatchTouchedName());
  std::fclose(writer);
  EXPECT_TRUE(host::WatchSawName());
  // And the sources still report, after the name's watch is gone.
  host::EndWatch();
  Write("main.txt", "changed");
  EXPECT_TRUE(host::WatchSawSources());
}

}  // namespace
