// Whole runs while the machine fails under them: a full disk, a read-only directory or file,
// a missing directory, TempFiles and the container changed behind the player's back, and no
// file handle left. Each run must end in the fault the failure means, with its report, its
// TempFiles gone and no other file lost.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "support/container_builder.h"
#include "support/player_run.h"

namespace {

using namespace testing_support;

const std::string kEsc = "\x1b";

// Bytes that differ from position to position, so a piece in the wrong place shows.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string UserScreen() { return FullScreen('U', 0x1F); }

std::string WithKeys(const std::vector<KeyRecord>& keys, std::vector<Entry> more = {}) {
  std::vector<Entry> entries = {{"KEYDEF", KeyDefData(keys)}, {"USERSCRN", UserScreen()}};
  entries.insert(entries.end(), more.begin(), more.end());
  return Container(entries);
}

bool ReportsFault(const RunResult& result, int number) {
  const std::regex line("Errorlevel " + std::to_string(number) + R"( occurred at \d\d:\d\d:\d\d on \d\d-\d\d-\d{4}!)");
  return std::regex_match(RowTrimmed(result.screen, 1), line);
}

off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// While it lives, no file can grow beyond `bytes`: a write past that fails as on a full disk
// (SIGXFSZ is ignored, so the write returns short instead of ending the process).
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  rlimit saved{};
  void (*previousHandler)(int) = nullptr;
};

// While it lives, the process may hold descriptors below `highest` only.
struct OpenFileLimit {
  explicit OpenFileLimit(rlim_t highest) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = highest;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  rlimit saved{};
};

class FaultInjection : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
};

TEST_F(FaultInjection, DiskFullDuringAnExportKeepsThePartWrittenAndLosesNothingElse) {
  const std::string big = Pattern(100000);
  const std::string container =
      WithKeys({{'A', 3, "SMALL", "small.out"}, {'A', 3, "BIG", "big.out"}}, {{"SMALL", "small"}, {"BIG", big}});
  WriteFile("SAMPLE.WAD", container);
  WriteFile("bystander.txt", "untouched");
  RunResult result;
  {
    const FileSizeLimit limit(40000);
    result = RunPlayer({"a", kEsc});
  }
  EXPECT_EQ(result.status, 61);
  EXPECT_TRUE(ReportsFault(result, 61));
  // The first piece of 32000 bytes and as much of the second as fitted.
  EXPECT_EQ(ReadFile("big.out"), big.substr(0, 40000));
  EXPECT_EQ(ReadFile("small.out"), "small");
  EXPECT_EQ(ReadFile("bystander.txt"), "untouched");
  EXPECT_EQ(ReadFile("SAMPLE.WAD"), container);
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(FaultInjection, DiskFullDuringATempFileCopyEndsTheRunWithItsTempFilesGone) {
  // A screen entry far longer than its image: the copy fills the disk before anything shows.
  const std::string help = FullScreen('H', 0x2E) + Pattern(60000);
  WriteFile("SAMPLE.WAD", WithKeys({{'A', 1, "HELP", ""}}, {{"HELP", help}}));
  RunResult result;
  {
    const FileSizeLimit limit(40000);
    result = RunPlayer({"a", kEsc});
  }
  EXPECT_EQ(result.status, 61);
  EXPECT_TRUE(ReportsFault(result, 61));
  // The partial TempFile went with the others at the shut-down.
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(FaultInjection, ExportsThatCannotBeWrittenEndInTheirFaultAndChangeNothing) {
  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"onto a read-only file", "locked.out", 75},
      {"into a missing directory", "nowhere/data.out", 76},
      {"onto a directory", "adir", 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("locked.out", "old contents");
    chmod("locked.out", 0444);
    mkdir("adir", 0755);
    const RunResult result = RunContainer(WithKeys({{'A', 3, "DATA", c.target}}, {{"DATA", "new"}}), {"a", kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(ReportsFault(result, c.status));
    EXPECT_EQ(ReadFile("locked.out"), "old contents");
    EXPECT_FALSE(FileExists("nowhere"));
    EXPECT_TRUE(TempFilesHere().empty());
    chmod("locked.out", 0644);
  }
}

TEST_F(FaultInjection, AnExportReplacesALinkUnderItsNameAndLeavesItsTargetAlone) {
  WriteFile("precious.txt", "precious");
  ASSERT_EQ(symlink("precious.txt", "kept.out"), 0);
  ASSERT_EQ(symlink("made-through-the-link.txt", "dangling.out"), 0);
  // A TempFile name too: the second extraction of the run lands on the planted link.
  ASSERT_EQ(symlink("precious.txt", "ntem2.$$W"), 0);
  const std::string container =
      WithKeys({{'A', 3, "DATA", "kept.out"}, {'A', 3, "DATA", "dangling.out"}, {'B', 1, "HELP", ""}},
               {{"DATA", "exported"}, {"HELP", FullScreen('H', 0x2E)}});
  const RunResult result = RunContainer(container, {"a", "b", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("precious.txt"), "precious");
  EXPECT_FALSE(FileExists("made-through-the-link.txt"));
  for (const char* name : {"kept.out", "dangling.out"}) {
    struct stat info {};
    ASSERT_EQ(lstat(name, &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(ReadFile(name), "exported") << name;
  }
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(FaultInjection, ReadOnlyCurrentDirectoryFailsTheFirstTempFileWithFault75) {
  WriteFile("SAMPLE.WAD", WithKeys({}));
  // Root writes into any directory whatever its mode, so there the directory is a small
  // file system mounted read-only.
  bool mounted = false;
  if (geteuid() == 0) {
    mkdir("ro", 0755);
    if (mount("wadplay-test", "ro", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs as root";
    mounted = true;
    WriteFile("ro/SAMPLE.WAD", ReadFile("SAMPLE.WAD"));
    if (mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      umount2("ro", MNT_DETACH);
      GTEST_SKIP() << "cannot remount the tmpfs read-only";
    }
    ASSERT_EQ(chdir("ro"), 0);
  } else {
    ASSERT_EQ(chmod(".", 0555), 0);
  }
  const RunResult result = RunPlayer({kEsc});
  if (mounted) {
    EXPECT_EQ(chdir(scratch.path.c_str()), 0);
    EXPECT_EQ(umount2("ro", MNT_DETACH), 0);
  } else {
    chmod(".", 0755);
  }
  EXPECT_EQ(result.status, 75);
  EXPECT_TRUE(ReportsFault(result, 75));
  EXPECT_EQ(AttributeAt(result.screen, 1, 1), 0x0C);
}

TEST_F(FaultInjection, UserScreenTempFileChangedWhileTheKeyLoopRuns) {
  struct Case {
    const char* what;
    std::string tool;
    std::string arguments;
    int status;
  };
  // The next pass of the key loop shows the user screen from its TempFile again.
  const Case cases[] = {
      {"removed", "rm", "-f 'ntem1.$$W'", 53},
      {"cut to five bytes", "truncate", "-s 5 'ntem1.$$W'", 54},
      {"cut inside its data", "truncate", "-s 2007 'ntem1.$$W'", 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = RunContainer(WithKeys({{'A', 2, c.tool, c.arguments}}), {"a", kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(ReportsFault(result, c.status));
    EXPECT_FALSE(result.keysExhausted);
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_F(FaultInjection, ContainerCutWhileRunningReadsAsZeros) {
  struct Case {
    const char* what;
    int length;
    int status;
  };
  // Four directory entries end at byte 88: cut at 100 the directory stays and every entry's
  // data reads as zeros; cut at 0 the directory itself reads as zeros, and the exit screen
  // then names position 0.
  const Case cases[] = {{"data gone", 100, 0}, {"everything gone", 0, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string container =
        WithKeys({{'A', 2, "truncate", "-s " + std::to_string(c.length) + " SAMPLE.WAD"}, {'B', 1, "HELP", ""}},
                 {{"HELP", FullScreen('H', 0x2E)}, {"EXITSCRN", FullScreen('X', 0x4F)}});
    const RunResult result = RunContainer(container, {"a", "b", "b", kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(SizeOf("SAMPLE.WAD"), c.length);
    EXPECT_EQ(RowTrimmed(result.screen, 10).find('H'), std::string::npos);
    EXPECT_EQ(RowTrimmed(result.screen, 10).find('X'), std::string::npos);
    if (c.status != 0) {
      EXPECT_TRUE(ReportsFault(result, c.status));
    }
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_F(FaultInjection, NoFileHandleLeftIsFault67) {
  WriteFile("SAMPLE.WAD", WithKeys({}));
  // The lowest free descriptor goes to the container; the first TempFile finds none.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  RunResult result;
  {
    const OpenFileLimit limit(static_cast<rlim_t>(lowestFree) + 1);
    result = RunPlayer({kEsc});
  }
  EXPECT_EQ(result.status, 67);
  EXPECT_TRUE(ReportsFault(result, 67));
  EXPECT_TRUE(TempFilesHere().empty());
  // The limit is gone again: the same run now goes through.
  EXPECT_EQ(RunPlayer({kEsc}).status, 0);
}

}  // namespace
