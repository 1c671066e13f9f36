// Whole runs of the player: the start-up checks and their messages, the directory scan,
// the key table and key loop, the exit screen, the report and the shut-down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#include "entries/entries.h"
#include "host/directory.h"
#include "player/report.h"
#include "support/container_builder.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"

namespace {

using namespace testing_support;

const std::string kEsc = "\x1b";

std::string UserScreen(char fill = 'U') { return FullScreen(static_cast<uint8_t>(fill), 0x1F); }

// A small valid container: key definitions (none by default) and a user screen.
std::string Valid(const std::vector<KeyRecord>& keys = {}, std::vector<Entry> more = {}) {
  std::vector<Entry> entries = {{"KEYDEF", KeyDefData(keys)}, {"USERSCRN", UserScreen()}};
  entries.insert(entries.end(), more.begin(), more.end());
  return Container(entries);
}

class PlayerRun : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
};

struct StartupFailure {
  const char* what;
  std::string bytes;
  std::string message;
};

TEST_F(PlayerRun, EveryStartupFailurePrintsItsMessageInLightRedAfterAnEmptyLine) {
  const std::string count2500 = std::string("UTAV") + std::string("\xC4\x09\0\0", 4);
  const StartupFailure cases[] = {
      {"missing", "", "SAMPLE.WAD   does not exist!"},
      {"three bytes", "UTA", "SAMPLE.WAD   is not a valid Tavrin WAD file."},
      {"lower-case magic", Container({{"KEYDEF", KeyDefData({})}}, INT64_MIN, "utav"),
       "SAMPLE.WAD   is not a valid Tavrin WAD file."},
      {"magic only", "UTAV", "No entries in SAMPLE.WAD  , nothing to do!"},
      {"count -1", Container({}, -1), "No entries in SAMPLE.WAD  , nothing to do!"},
      {"count 2001", Container({}, 2001), "Too many entries listed in SAMPLE.WAD  ! (max=2000, listed=2001)"},
      {"count 2500", count2500, "Too many entries listed in SAMPLE.WAD  ! (max=2000, listed=2500)"},
      {"no KEYDEF", Container({{"USERSCRN", UserScreen()}, {"keydef", KeyDefData({})}}),
       "Key definition entry not found--cannot continue!"},
  };
  for (const StartupFailure& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("SAMPLE.WAD");
    if (!c.bytes.empty()) WriteFile("SAMPLE.WAD", c.bytes);
    const RunResult result = RunPlayer({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(RowTrimmed(result.screen, 1), "");
    EXPECT_EQ(RowTrimmed(result.screen, 2), c.message);
    EXPECT_EQ(AttributeAt(result.screen, 2, 1), 0x0C);
    EXPECT_EQ(result.screen.cursorRow, 3);
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_F(PlayerRun, TheContainerIsNeverCreatedRemovedOrWritten) {
  // An empty container is absent, and stays in place.
  WriteFile("SAMPLE.WAD", "");
  EXPECT_EQ(RunPlayer({}).status, 1);
  EXPECT_TRUE(FileExists("SAMPLE.WAD"));
  EXPECT_EQ(RowTrimmed(console::Model(), 2), "SAMPLE.WAD   does not exist!");

  // A missing container in a directory nobody may write still gets the message.
  std::remove("SAMPLE.WAD");
  ASSERT_EQ(mkdir("locked", 0555), 0);
  ASSERT_EQ(chdir("locked"), 0);
  const RunResult result = RunPlayer({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(RowTrimmed(result.screen, 2), "SAMPLE.WAD   does not exist!");
  EXPECT_FALSE(FileExists("SAMPLE.WAD"));
  ASSERT_EQ(chdir(".."), 0);

  // A read-only container plays, and is byte for byte the same afterwards.
  const std::string bytes = Valid();
  WriteFile("SAMPLE.WAD", bytes);
  chmod("SAMPLE.WAD", 0444);
  EXPECT_EQ(RunPlayer({kEsc}).status, 0);
  EXPECT_EQ(ReadFile("SAMPLE.WAD"), bytes);
}

TEST_F(PlayerRun, DefaultSettingsClearTheScreenAndShowOnlyTheUserScreen) {
  const RunResult result = RunContainer(Valid(), {"", "", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.keysExhausted);
  // No exit screen: the whole screen is cleared at the end.
  EXPECT_EQ(RowTrimmed(result.screen, 1), "");
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(PlayerRun, ProgressLinesWithTheCounterOverwrittenByDone) {
  WriteFile("SAMPLE.WAD", Container({{"FIRST", "x"}, {"KEYDEF", KeyDefData({})}, {"OTHER", "y"}}));
  const RunResult result = RunPlayer({kEsc}, TestSettings(0, -1));
  EXPECT_EQ(result.status, 0);
  ASSERT_FALSE(result.atReads.empty());
  const console::Screen& shown = result.atReads.front();
  const std::vector<std::string> expected = {
      " \xFE Opening SAMPLE.WAD",
      " \xFE Checking SAMPLE.WAD",
      " \xFE Reading 3 entries... Done",
      "     Reading key definitions...",
      "",
      "     User screen not found, nothing will be displayed.",
      " \xFE Running FIRSTCMD events, if any",
      " \xFE Loading user screen and starting program run",
      "",
  };
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(RowTrimmed(shown, static_cast<int>(r + 1)), expected[r]) << r;
  EXPECT_EQ(RowText(shown, 1).substr(0, 24), " \xFE Opening SAMPLE.WAD   ");
  EXPECT_EQ(AttributeAt(shown, 1, 2), 0x08);
}

TEST_F(PlayerRun, RepeatedNamesUseTheLastAndEachKeydefLoadsAgain) {
  const std::string first = KeyDefData({{65, 5, "", "first"}, {66, 5, "", "first"}, {67, 5, "", "first"}});
  const std::string second = KeyDefData({{66, 5, "", "second"}, {66, 9, "", ""}});
  WriteFile(
      "SAMPLE.WAD",
      Container({{"USERSCRN", UserScreen('1')}, {"KEYDEF", first}, {"USERSCRN", UserScreen('2')}, {"KEYDEF", second}}));
  const RunResult result = RunPlayer({"b", "x", "c", kEsc}, TestSettings(1, -1));
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.atReads.size(), 4u);
  EXPECT_EQ(RowTrimmed(result.atReads[0], 1), std::string(80, '2'));
  // The wait after the print reads while it shows; "first" was never printed.
  std::string shown;
  for (int row = 1; row <= 25; ++row) shown += RowText(result.atReads[1], row);
  EXPECT_NE(shown.find("second"), std::string::npos);
  EXPECT_EQ(shown.find("first"), std::string::npos);
  // Slot 3 of the first table is beyond the second table's count and never runs.
  EXPECT_EQ(RowTrimmed(result.atReads[3], 1), std::string(80, '2'));
}

TEST_F(PlayerRun, KeyLoopRunsEveryMatchInSlotOrderAndEndsAfterTheEndKeysDefinitions) {
  // Without a user screen what the behaviours print stays on the screen.
  const std::vector<KeyRecord> keys = {{65, 5, "", "1"}, {97, 5, "", "x"}, {0, 5, "", "F"},
                                       {65, 5, "", "2"}, {27, 5, "", "E"}, {0, 5, "", "G"}};
  WriteFile("SAMPLE.WAD", Container({{"KEYDEF", KeyDefData(keys)}, {"EXITSCRN", ScreenImage("")}}));
  const RunResult result = RunPlayer({"a", "A", std::string("\0\x48", 2), "Q", kEsc, "a"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(RowTrimmed(result.screen, 1), "FG1212E");
  EXPECT_EQ(scripted::KeysLeft(), 1);
}

TEST_F(PlayerRun, AFaultWhileShuttingDownSkipsTheRestAndEndsWithItsNumber) {
  // Esc's command turns the main screen's TempFile into a directory, which cannot be deleted
  // as a file; the key loop ends before it would show it again.
  const std::vector<KeyRecord> keys = {{27, 2, "rm ntem1.*&&", "mkdir -p x/y&&mv x ntem1.'$$W'"}};
  WriteFile("SAMPLE.WAD", Valid(keys));
  const RunResult result = RunPlayer({kEsc});
  EXPECT_EQ(result.status, 75);
  EXPECT_EQ(RowTrimmed(result.screen, 1), "");  // cleared at the end, and no report printed
  EXPECT_TRUE(FileExists("ntem1.$$W/y"));
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem1.$$W"});
}

TEST_F(PlayerRun, ShownScreensLeaveOnlyTheMainScreensTempFileWhileTheRunGoesOn) {
  // Each A shows two screens, then a command lists the TempFiles there are at that moment.
  const std::vector<KeyRecord> keys = {
      {0, 1, "PIC", ""}, {65, 1, "PIC", ""}, {65, 1, "PIC", ""}, {65, 2, "ls ntem*.*W", ">>seen.txt"}};
  WriteFile("SAMPLE.WAD", Valid(keys, {{"PIC", ScreenImage("P\x07")}, {"EXITSCRN", ScreenImage("E\x07")}}));
  const RunResult result = RunPlayer({"a", "a", "a", kEsc});
  EXPECT_EQ(result.status, 0);
  // The greeting's TempFile was the first, so the main screen's is the second; the exit
  // screen took number 9.
  EXPECT_EQ(ReadFile("seen.txt"), "ntem2.$$W\nntem2.$$W\nntem2.$$W\n");
  EXPECT_EQ(entries::TempFileCounter(), 9);
  EXPECT_EQ(RowTrimmed(result.screen, 1), "E" + std::string(79, 'U'));
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(PlayerRun, ExitScreenStaysOnRowsOneToTwentyThreeWithTheCursorOnRowTwentyFour) {
  WriteFile("SAMPLE.WAD", Valid({}, {{"EXITSCRN", FullScreen('E', 0x4E)}}));
  const RunResult result = RunPlayer({"a", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(RowTrimmed(result.screen, 23), std::string(80, 'E'));
  EXPECT_EQ(RowTrimmed(result.screen, 24), "");
  EXPECT_EQ(RowTrimmed(result.screen, 25), "");
  EXPECT_EQ(result.screen.cursorRow, 24);
  EXPECT_EQ(result.screen.cursorColumn, 1);
  EXPECT_EQ(result.screen.windowBottom, 25);
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(PlayerRun, EndKeysEndTheLoopAndOtherKeysDoNot) {
  struct Case {
    std::vector<std::string> keys;
    int readsBeforeEnd;
  };
  const Case cases[] = {
      {{"\x11"}, 1},                                                                // Ctrl-Q
      {{"\x18"}, 1},                                                                // Ctrl-X
      {{"q", "Q", std::string("\0\x48", 2), std::string("\0\x3B", 2), "\x1b"}, 5},  // letters, Up and F1 do nothing
  };
  for (const Case& c : cases) {
    const RunResult result = RunContainer(Valid(), c.keys);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.keysExhausted);
    EXPECT_EQ(static_cast<int>(result.atReads.size()), c.readsBeforeEnd);
  }
}

TEST_F(PlayerRun, TooManyKeyRecordsIsFaultNine) {
  std::vector<KeyRecord> keys(120, KeyRecord{65, 0, "", ""});
  const RunResult result = RunContainer(Valid(keys), {kEsc});
  EXPECT_EQ(result.status, 9);
  EXPECT_TRUE(std::regex_match(RowTrimmed(result.screen, 1),
                               std::regex(R"(Errorlevel 9 occurred at \d\d:\d\d:\d\d on \d\d-\d\d-\d{4}!)")));
  EXPECT_EQ(AttributeAt(result.screen, 1, 1), 0x0C);
  EXPECT_EQ(RowTrimmed(result.screen, 2), "");
}

TEST_F(PlayerRun, DamagedContainersEndInTheirFaultWithNoTempFileLeft) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const std::string keydef = KeyDefData({});
  const Case cases[] = {
      {"KEYDEF at position 0", Container({{"KEYDEF", keydef, INT64_MIN, 0}}), 63},
      {"directory longer than the file", Container({{"KEYDEF", keydef}}, 50), 0},
      {"user screen of 5 bytes", Container({{"KEYDEF", keydef}, {"USERSCRN", std::string("\xFD\0\xB8\0\0", 5)}}), 54},
      {"user screen shorter than its length",
       Container({{"KEYDEF", keydef}, {"USERSCRN", ScreenImage("ab", 0xB800, 0, 4000)}}), 54},
      {"user screen far outside the screen",
       Container({{"KEYDEF", keydef}, {"USERSCRN", ScreenImage("abcd", 0x0000, 0)}}), 0},
      {"entry past the end of the file", Container({{"KEYDEF", keydef}, {"USERSCRN", "", 4007, 100000}}), 0},
      {"negative size", Container({{"KEYDEF", keydef}, {"USERSCRN", "", -5}}), 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = RunContainer(c.bytes, {kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_F(PlayerRun, ShutDownDeletesOnlyThisRunsTempFilesWhateverTheirLength) {
  WriteFile("ntem7.$$W", "left over");
  WriteFile("SAMPLE.WAD", Valid({}, {{"EXITSCRN", FullScreen('E', 0x4E)}}));
  EXPECT_EQ(RunPlayer({kEsc}).status, 0);
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem7.$$W"});
}

// What another player in the directory looks like from here: its lock on the lock file.
int TakeLock() {
  const int file = open(host::kLockFileName, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(flock(file, LOCK_EX | LOCK_NB), 0);
  return file;
}

struct OtherPlayersLock {
  OtherPlayersLock() : file(TakeLock()) {}
  ~OtherPlayersLock() {
    unlink(host::kLockFileName);
    close(file);
  }
  OtherPlayersLock(const OtherPlayersLock&) = delete;
  OtherPlayersLock& operator=(const OtherPlayersLock&) = delete;
  int file;
};

TEST_F(PlayerRun, ASecondPlayerInTheDirectoryStopsWithAMessageAndTouchesNothing) {
  WriteFile("SAMPLE.WAD", Valid({}, {{"EXITSCRN", FullScreen('E', 0x4E)}}));
  WriteFile("ntem1.$$W", "the other player's screen");
  {
    const OtherPlayersLock other;
    const RunResult result = RunPlayer({kEsc});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(RowTrimmed(result.screen, 1), "");
    EXPECT_EQ(RowTrimmed(result.screen, 2), "Another player is running in this directory!");
    EXPECT_EQ(AttributeAt(result.screen, 2, 1), 0x0C);
    EXPECT_EQ(ReadFile("ntem1.$$W"), "the other player's screen");
    EXPECT_EQ(NamesHere(), (std::vector<std::string>{host::kLockFileName, "SAMPLE.WAD", "ntem1.$$W"}));
  }
  // Once the other one has gone, the directory is free.
  EXPECT_EQ(RunPlayer({kEsc}).status, 0);
}

// Another player that did not start this one: a child process holds the lock until the value goes.
struct StrangersLock {
  StrangersLock() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    holder = fork();
    if (holder == 0) {
      const int file = open(host::kLockFileName, O_RDONLY | O_CREAT, 0600);
      char byte = flock(file, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      [[maybe_unused]] const ssize_t told = write(ready[1], &byte, 1);
      close(release[1]);
      [[maybe_unused]] const ssize_t ended = read(release[0], &byte, 1);  // until the test closes it
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    close(ready[0]);
  }
  ~StrangersLock() {
    close(release[1]);
    waitpid(holder, nullptr, 0);
    unlink(host::kLockFileName);
  }
  StrangersLock(const StrangersLock&) = delete;
  StrangersLock& operator=(const StrangersLock&) = delete;
  int release[2] = {-1, -1};
  pid_t holder = -1;
};

// The variable that hands the TempFile numbers down is inherited by any process a command
// starts: alone it does not make a player nested in the one that holds the directory.
TEST_F(PlayerRun, TheHandedDownNumberAloneDoesNotLetAStrangerIn) {
  WriteFile("SAMPLE.WAD", Valid({}, {}));
  WriteFile("ntem1.$$W", "the other player's screen");
  setenv(entries::kTempFileBaseVariable, "0", 1);
  {
    const StrangersLock other;
    const RunResult result = RunPlayer({kEsc});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(RowTrimmed(result.screen, 2), "Another player is running in this directory!");
    EXPECT_EQ(ReadFile("ntem1.$$W"), "the other player's screen");
  }
  unsetenv(entries::kTempFileBaseVariable);
}

TEST_F(PlayerRun, APlayerStartedByAnotherNumbersItsTempFilesAfterItsAndRemovesOnlyItsOwn) {
  struct Case {
    const char* what;
    const char* handedDown;  // the variable as the run finds it, nullptr for none
    std::vector<std::string> outerFiles;
    const char* commandSees;
  };
  const Case cases[] = {
      {"started on its own", nullptr, {}, "2"},
      {"started by a player that made three", "3", {"ntem1.$$W", "ntem2.$$W", "ntem3.$$W"}, "5"},
      {"a variable that is no number", "x3", {}, "2"},
  };
  // The user screen, then the help screen; the command prints what a player it started would see.
  WriteFile("SAMPLE.WAD", Valid({{'A', 1, "HELP", ""}, {'A', 2, "echo", "$WADPLAY_TEMPFILE_BASE > seen"}},
                                {{"HELP", FullScreen('H', 0x2E)}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.outerFiles) WriteFile(name, "outer " + name);
    std::optional<OtherPlayersLock> outer;
    if (c.handedDown != nullptr) {
      setenv(entries::kTempFileBaseVariable, c.handedDown, 1);
      if (!c.outerFiles.empty()) outer.emplace();
    }
    const RunResult result = RunPlayer({"a", kEsc});
    EXPECT_EQ(result.status, 0);
    // The user screen is still there to show when the last key is read.
    ASSERT_FALSE(result.atReads.empty());
    EXPECT_EQ(RowTrimmed(result.atReads.back(), 1), std::string(80, 'U'));
    EXPECT_EQ(ReadFile("seen"), std::string(c.commandSees) + "\n");
    EXPECT_EQ(TempFilesHere(), c.outerFiles);
    for (const std::string& name : c.outerFiles) EXPECT_EQ(ReadFile(name), "outer " + name);
    // The variable is as the run found it.
    const char* after = std::getenv(entries::kTempFileBaseVariable);
    EXPECT_EQ(after == nullptr ? "(none)" : std::string(after), c.handedDown == nullptr ? "(none)" : c.handedDown);
    unsetenv(entries::kTempFileBaseVariable);
    for (const std::string& name : c.outerFiles) std::remove(name.c_str());
  }
}

// The lock is a file of the player's own, 0600, gone after the run (one a killed run left is
// taken over). Someone who can only read the directory cannot hold it: a lock taken on the
// directory itself keeps no player out.
TEST_F(PlayerRun, TheLockIsAPrivateFileOfTheRunsOwnThatNoReaderCanHold) {
  WriteFile("SAMPLE.WAD", Valid({{'A', 2, "stat -c", std::string("'%a %u' ") + host::kLockFileName + " > seen"}}));
  WriteFile(host::kLockFileName, "");
  ASSERT_EQ(chmod(host::kLockFileName, 0644), 0);
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(directory, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunPlayer({"a", kEsc}).status, 0);
  close(directory);
  EXPECT_EQ(ReadFile("seen"), "600 " + std::to_string(geteuid()) + "\n");
  EXPECT_EQ(NamesHere(), (std::vector<std::string>{"SAMPLE.WAD", "seen"}));
}

// A lock file that is no regular file of the player's user, and that no player holds, is said
// and left as it is: removing it could be what the one who put it there wants.
TEST_F(PlayerRun, ALockFileThatIsNotThePlayersOwnStopsTheRunAndStays) {
  WriteFile("SAMPLE.WAD", Valid());
  WriteFile("elsewhere", "kept");
  struct Case {
    const char* what;
    bool asRoot;  // chown to another user needs root
    void (*plant)();
  };
  const Case cases[] = {
      {"a link", false, [] { EXPECT_EQ(symlink("elsewhere", host::kLockFileName), 0); }},
      {"a directory", false, [] { EXPECT_EQ(mkdir(host::kLockFileName, 0700), 0); }},
      {"another user's file", true,
       [] {
         WriteFile(host::kLockFileName, "");
         EXPECT_EQ(chown(host::kLockFileName, 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRoot && geteuid() != 0) continue;
    c.plant();
    const RunResult result = RunPlayer({kEsc});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(RowTrimmed(result.screen, 2), "The lock file .wadplay.lock in this directory is not the player's own!");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(host::kLockFileName)));
    EXPECT_EQ(ReadFile("elsewhere"), "kept");
    std::filesystem::remove(host::kLockFileName);
  }
}

// Shut-down removes every name of the run's numbers, whatever wrote it: here an export and a
// command write the name of a screen shown and removed before.
TEST_F(PlayerRun, ShutDownRemovesEveryTempFileNameUpToTheCounterWhateverWroteIt) {
  struct Case {
    const char* what;
    KeyRecord writer;
  };
  const Case cases[] = {
      {"an export", {'E', 3, "NOTES", "ntem2.$$W"}},
      {"a command", {'E', 2, "echo x >", "ntem2.'$$W'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("ntem3.$$W", "another run's");  // above the counter: not this run's
    WriteFile("SAMPLE.WAD", Valid({{'H', 1, "HELP", ""}, c.writer, {'E', 2, "ls ntem2.*W", "> seen"}},
                                  {{"HELP", FullScreen('H', 0x2E)}, {"NOTES", "stored text\n"}}));
    EXPECT_EQ(RunPlayer({"h", "e", kEsc}).status, 0);
    EXPECT_EQ(entries::TempFileCounter(), 2);
    EXPECT_EQ(ReadFile("seen"), "ntem2.$$W\n");
    EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem3.$$W"});
    std::remove("ntem3.$$W");
  }
}

TEST(ReportStamp, RoundsTheSecondsAndCarriesIntoTheNextDay) {
  struct Case {
    host::LocalTime now;
    const char* time;
    const char* date;
  };
  const Case cases[] = {
      {{1996, 3, 14, 9, 5, 7, 50}, "09:05:08", "03-14-1996"},
      {{2026, 1, 2, 23, 59, 59, 40}, "23:59:59", "01-02-2026"},
      {{2026, 1, 2, 12, 0, 0, 50}, "12:00:01", "01-02-2026"},
      {{2026, 1, 2, 10, 59, 59, 99}, "11:00:00", "01-02-2026"},
      {{2026, 12, 31, 23, 59, 59, 50}, "00:00:00", "01-01-2027"},
      {{2024, 2, 28, 23, 59, 59, 75}, "00:00:00", "02-29-2024"},
  };
  for (const Case& c : cases) {
    const player::ReportStamp stamp = player::FormatReportStamp(c.now);
    EXPECT_EQ(stamp.time, c.time);
    EXPECT_EQ(stamp.date, c.date);
  }
}

}  // namespace
