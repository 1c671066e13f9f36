// Whole runs while the machine fails under them: a full disk, a read-only directory or file,
// a missing directory, TempFiles and the container changed behind the player's back, and no
// file handle left. Each run must end in the fault the failure means, with its report, its
// TempFiles gone and no other file lost.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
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

TEST_F(FaultInjection, DiskFullDuringAnExportKeepsTheOldFileAndLosesNothingElse) {
  const std::string big = Pattern(100000);
  const std::string container =
      WithKeys({{'A', 3, "SMALL", "small.out"}, {'A', 3, "BIG", "big.out"}, {'B', 3, "BIG", "new.out"}},
               {{"SMALL", "small"}, {"BIG", big}});
  WriteFile("SAMPLE.WAD", container);
  WriteFile("bystander.txt", "untouched");
  for (const char* key : {"a", "b"}) {
    SCOPED_TRACE(key);
    WriteFile("big.out", "the old big file");
    const std::vector<std::string> before = NamesHere();
    RunResult result;
    {
      const FileSizeLimit limit(40000);
      result = RunPlayer({key, kEsc});
    }
    EXPECT_EQ(result.status, 61);
    EXPECT_TRUE(ReportsFault(result, 61));
    // The file the export would replace is as it was; a new one never appears, and no
    // temporary file of the copy is left.
    EXPECT_EQ(ReadFile("big.out"), "the old big file");
    EXPECT_EQ(ReadFile("bystander.txt"), "untouched");
    EXPECT_EQ(ReadFile("SAMPLE.WAD"), container);
    std::vector<std::string> after = before;
    if (*key == 'a') after.push_back("small.out");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(NamesHere(), after);
  }
  EXPECT_EQ(ReadFile("small.out"), "small");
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
      {"onto a FIFO", "fifo.out", 75},
      {"onto a socket", "socket.out", 75},
      {"onto the container", "SAMPLE.WAD", 55},
      {"onto the container by a path", "./SAMPLE.WAD", 55},
      {"onto a hard link to the container", "hard.wad", 55},
      {"onto a symbolic link to the container", "soft.wad", 55},
  };
  WriteFile("locked.out", "old contents");
  chmod("locked.out", 0444);
  mkdir("adir", 0755);
  ASSERT_EQ(mkfifo("fifo.out", 0644), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket.out");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string keys = WithKeys({{'A', 3, "DATA", c.target}}, {{"DATA", "new"}});
    WriteFile("SAMPLE.WAD", keys);
    std::remove("hard.wad");
    std::remove("soft.wad");
    ASSERT_EQ(link("SAMPLE.WAD", "hard.wad"), 0);
    ASSERT_EQ(symlink("SAMPLE.WAD", "soft.wad"), 0);
    const std::vector<std::string> before = NamesHere();
    const RunResult result = RunPlayer({"a", kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(ReportsFault(result, c.status));
    EXPECT_EQ(ReadFile("locked.out"), "old contents");
    EXPECT_EQ(ReadFile("SAMPLE.WAD"), keys);
    struct stat info {};
    EXPECT_TRUE(lstat("fifo.out", &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(lstat("socket.out", &info) == 0 && S_ISSOCK(info.st_mode));
    EXPECT_TRUE(lstat("soft.wad", &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_EQ(NamesHere(), before);
  }
  close(listener);
  chmod("locked.out", 0644);
}

TEST_F(FaultInjection, ATempFileNamedAsTheContainerLeavesTheContainerWhole) {
  // The container's name is a build setting; here it is the first TempFile's.
  const std::string container = WithKeys({});
  WriteFile("ntem1.$$W", container);
  player::PlayerSettings settings = TestSettings();
  settings.containerName = "ntem1.$$W   ";
  const RunResult result = RunPlayer({kEsc}, settings);
  EXPECT_EQ(result.status, 55);
  EXPECT_TRUE(ReportsFault(result, 55));
  EXPECT_EQ(ReadFile("ntem1.$$W"), container);
  EXPECT_EQ(NamesHere(), std::vector<std::string>{"ntem1.$$W"});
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
      {"replaced by a link to a copy", "mv", "'ntem1.$$W' u && ln -s u 'ntem1.$$W'", 75},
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
  // The two lowest free descriptors go to the directory's lock and the container; the first
  // TempFile finds none.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  RunResult result;
  {
    const OpenFileLimit limit(static_cast<rlim_t>(lowestFree) + 2);
    result = RunPlayer({kEsc});
  }
  EXPECT_EQ(result.status, 67);
  EXPECT_TRUE(ReportsFault(result, 67));
  EXPECT_TRUE(TempFilesHere().empty());
  // The limit is gone again: the same run now goes through.
  EXPECT_EQ(RunPlayer({kEsc}).status, 0);
}

}  // namespace
