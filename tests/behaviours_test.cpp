// Whole runs that exercise each behaviour: screens, commands, exports, the cursor,
// mark-up, typed lines, pauses and waits, and the faults that bad key tables meet.
#include "behaviours/behaviours.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/fault.h"
#include "console/console.h"
#include "entries/entries.h"
#include "support/container_builder.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"
#include "support/start_up_fields.h"

namespace {

using namespace testing_support;

// Code 27 is an end key, so a script closes with it to let the run finish by itself. Inside a
// typed line the same key only abandons that line.
const std::string kEsc = "\x1b";
const std::string kEnter = "\r";

// A container with a key table and the given entries, but no user screen, so whatever a
// behaviour prints stays until something overwrites it.
std::string WithKeys(const std::vector<KeyRecord>& keys, const std::vector<Entry>& more = {}) {
  // The key table always takes entry 1, so the first of the further entries is entry 2. The byte
  // offsets in the renaming test count on this.
  std::vector<Entry> entries = {{"KEYDEF", KeyDefData(keys)}};
  entries.insert(entries.end(), more.begin(), more.end());
  return Container(entries);
}

// One key per byte, a zero byte included. An extended key of two bytes cannot be made this way and
// is written out as its own string.
std::vector<std::string> Typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// GoogleTest builds a new fixture for every test, so each test holds a scratch directory of its
// own for its whole length, the several runs within it included.
class Behaviours : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
};

TEST(NoAction, UnknownCodesDoNothingAndDecodeNothing) {
  scripted::Reset();
  console::Reset();
  // A copy of the cells as they were: the model itself changes under a reference.
  const auto before = console::Model().cells;
  for (int16_t code : {0, 10, 11, 100, 32767, -1, -32768}) {
    EXPECT_NO_THROW(behaviours::RunBehavior(code, "", "")) << code;
  }
  EXPECT_EQ(console::Model().cells, before);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(scripted::KeysLeft(), 0);
  EXPECT_FALSE(scripted::Exhausted());
}

TEST_F(Behaviours, ShowEntriesShowsEveryMatchOfTheUpperCasedText) {
  // Keys are upper-cased before the lookup, so "a" runs both definitions for 65 in table order.
  // The second waits for a key, which holds the screen still: atReads[i] is the screen when key i
  // is read, and atReads[1] is therefore taken at the wait for "k".
  const RunResult result = RunContainer(
      WithKeys({{65, 1, "title", ""}, {65, 9, "", ""}, {66, 1, "nothing", ""}},
               {{"TITLE", FullScreen('1', 0x1F)}, {"title", FullScreen('2', 0x2F)}, {"TITLE", FullScreen('3', 0x3F)}}),
      {"a", "k", "b", kEsc});
  EXPECT_EQ(result.status, 0);
  ASSERT_GE(result.atReads.size(), 2u);
  // The last match stays; the entry stored in lower case never shows.
  EXPECT_EQ(RowText(result.atReads[1], 1), std::string(80, '3'));
  EXPECT_EQ(AttributeAt(result.atReads[1], 25, 80), 0x3F);
  // The counter rises once per entry shown: two matches for "TITLE" and none for "NOTHING".
  EXPECT_EQ(entries::TempFileCounter(), 2);
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(Behaviours, ShowEntriesSeesNamesRewrittenInPlaceSinceTheLastShow) {
  // Entry 3 takes the name and entry 4 gives it up, written over the container between shows.
  WriteFile("rename.sh",
            "printf 'ONE     ' | dd of=SAMPLE.WAD bs=1 seek=48 conv=notrunc status=none\n"
            "printf 'GONE    ' | dd of=SAMPLE.WAD bs=1 seek=68 conv=notrunc status=none\n");
  // Entry i starts at 1-based position 20 * i - 11, so entry 3 is at 49 and entry 4 at 69; dd
  // counts from 0 and seeks to 48 and 68. The second "a" finds the new names only if the directory
  // is read again for each show. With the old records, entry 4 would still be shown last.
  const RunResult result = RunContainer(
      WithKeys({{65, 1, "one", ""}, {66, 2, "sh", "rename.sh"}},
               {{"ONE", FullScreen('1', 0x1F)}, {"TWO", FullScreen('2', 0x2F)}, {"ONE", FullScreen('3', 0x3F)}}),
      {"a", "b", "a", kEsc});
  EXPECT_EQ(result.status, 0);
  ASSERT_GE(result.atReads.size(), 4u);
  EXPECT_EQ(RowText(result.atReads[1], 1), std::string(80, '3'));
  // Entries 2 and 3 now, in directory order: the last one shown stays.
  EXPECT_EQ(RowText(result.atReads[3], 1), std::string(80, '2'));
  EXPECT_EQ(entries::TempFileCounter(), 4);
}

TEST_F(Behaviours, ExportEntriesIgnoresCaseAndKeepsTheLastMatch) {
  // Both spellings of "data" match and are written to the same file in directory order, so the
  // second replaces the first. The definition for 68 matches nothing, and its empty file name then
  // causes no fault.
  const RunResult result = RunContainer(
      WithKeys(
          {{65, 3, "Data", "out.txt"}, {66, 3, "", "blank.txt"}, {67, 3, "far", " spaced "}, {68, 3, "missing", ""}},
          {{"data", "one"}, {"DATA", "two"}, {"", "nameless"}, {"FAR", "abc", INT64_MIN, 1000000}}),
      {"a", "b", "c", "d", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("out.txt"), "two");
  EXPECT_EQ(ReadFile("blank.txt"), "nameless");  // an empty text matches a name of blanks
  // The name is used as decoded, blanks and all; data past the container's end is zeros.
  EXPECT_EQ(ReadFile(" spaced "), std::string(3, '\0'));
}

TEST_F(Behaviours, BehavioursReadEveryOneOfTwoThousandEntries) {
  // With the key table in front and "LAST" behind, the 1998 fillers make exactly kMaxEntries. The
  // entry sought is in slot 2000, where a scan ending one short would miss it.
  std::vector<Entry> entries(1998, Entry{"FILLER", "f"});
  entries.push_back({"LAST", FullScreen('L', 0x4F)});
  const RunResult result =
      RunContainer(WithKeys({{65, 3, "last", "last.scr"}, {65, 1, "LAST", ""}}, entries), {"a", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("last.scr"), FullScreen('L', 0x4F));
  ASSERT_GE(result.atReads.size(), 2u);
  EXPECT_EQ(RowText(result.atReads[1], 25), std::string(80, 'L'));
}

TEST_F(Behaviours, RunCommandJoinsBothTextsAndTheCursorCarriesOn) {
  // The two texts are joined by a blank into "echo one  two >out.txt", and the shell folds the
  // double blank between its arguments. The "@" must land on row 5, column 10, where the cursor
  // stood before the command ran.
  const RunResult result = RunContainer(
      WithKeys({{65, 4, "10", "5"}, {65, 2, "echo", "one  two >out.txt"}, {65, 5, "", "@"}, {65, 9, "", ""}}),
      {"a", "k", kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("out.txt"), "one two\n");
  ASSERT_GE(result.atReads.size(), 2u);
  EXPECT_EQ(RowText(result.atReads[1], 5).substr(9, 1), "@");
}

TEST_F(Behaviours, MoveCursorTakesTheRowFromTheSecondField) {
  const struct {
    std::string ds1;
    std::string ds2;
    int row;
    int column;
  } cases[] = {
      {"10", "5", 5, 10},     {"2.5", "1", 1, 2},   {"3.5", "1", 1, 4},    {"80", "25", 25, 80},
      {" 1 2", "&H3", 3, 12}, {"1", "24.4", 24, 1}, {"&O7", "2abc", 2, 7},
  };
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Blanks between digits are
  // skipped, which makes " 1 2" read 12, and "2abc" stops at the "a" with 2. The wait after the
  // move keeps the cursor in place until it is recorded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ds1 + " / " + c.ds2);
    const RunResult result = RunContainer(WithKeys({{65, 4, c.ds1, c.ds2}, {65, 9, "", ""}}), {"a", "k", kEsc});
    EXPECT_EQ(result.status, 0);
    ASSERT_GE(result.atReads.size(), 2u);
    EXPECT_EQ(result.atReads[1].cursorRow, c.row);
    EXPECT_EQ(result.atReads[1].cursorColumn, c.column);
  }
  // A length byte beyond the field takes the filler too: "7" and 39 blanks read 7.
  const RunResult result = RunContainer(WithKeys({{65, 4, "3", "", "",
                                                   "\xFF"
                                                   "7"},
                                                  {65, 9, "", ""}}),
                                        {"a", "k", kEsc});
  ASSERT_GE(result.atReads.size(), 2u);
  EXPECT_EQ(result.atReads[1].cursorRow, 7);
}

TEST_F(Behaviours, PrintTextLeavesItsColoursInForce) {
  // The second text has no mark-up of its own, so its "x" at row 2, column 6 shows the colour that
  // the first text left behind. The first field of that definition must not be printed.
  const RunResult result = RunContainer(
      WithKeys({{65, 5, "", "~4Hi~!~Bthere"}, {65, 5, "ignored", "x"}, {65, 9, "", ""}}), {"a", "k", kEsc});
  EXPECT_EQ(result.status, 0);
  ASSERT_GE(result.atReads.size(), 2u);
  const console::Screen& shown = result.atReads[1];
  EXPECT_EQ(RowTrimmed(shown, 1), "Hi");
  EXPECT_EQ(AttributeAt(shown, 1, 1), 0x1F);
  EXPECT_EQ(RowTrimmed(shown, 2), "therex");
  EXPECT_EQ(AttributeAt(shown, 2, 6), 0x0C);
}

TEST_F(Behaviours, WaitKeyTakesTheNextKeyWhateverItIs) {
  // The arrow key is given with its length because the literal starts with a zero byte and would
  // otherwise be an empty string. Reads 1 and 3 are the waits, and the text is printed after each
  // of them.
  const RunResult result = RunContainer(WithKeys({{65, 9, "", ""}, {65, 5, "", "after"}, {66, 5, "", "B"}}),
                                        {"a", "b", "a", std::string("\0H", 2), kEsc});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.keysExhausted);
  // The "b" went to the wait, not to its own definition; so did the arrow key.
  ASSERT_EQ(result.atReads.size(), 5u);
  EXPECT_EQ(RowTrimmed(result.atReads[1], 1), "");
  EXPECT_EQ(RowTrimmed(result.atReads[4], 1), "afterafter");
}

// The typed line: a field in the run, then commands that receive it.
class TypedInput : public Behaviours {
 protected:
  // The script writes the number of arguments, a colon and the first argument. A line that the
  // shell split into words would therefore show a count above 1.
  void SetUp() override { WriteFile("args.sh", "printf '%s:%s' \"$#\" \"$1\" > out.txt\n"); }
  // Reads `typed` under "a", then runs the command of "b" with it.
  RunResult TypeThenRun(const std::string& typed, const std::string& command = "sh args.sh") {
    // Without this, a run that starts no command could pass on the file left by the run before.
    std::remove("out.txt");
    // The typed field is 120 wide, enough for the longest line used here, 114 characters.
    // "ignored" is in the second field, which this behaviour does not decode, so it must never
    // reach the command.
    return RunContainer(WithKeys({{65, 6, "120", ""}, {66, 7, command, "ignored"}}),
                        Join({{"a"}, Typed(typed), {kEnter, "b", kEsc}}));
  }
};

TEST_F(TypedInput, ReachesTheCommandAsOneArgumentExactlyAsTyped) {
  const std::string texts[] = {
      "plain",
      "a; touch pwned",
      "$(touch pwned)",
      "`touch pwned`",
      "it's \"quoted\"",
      "'",
      "''';touch pwned;'",
      "back\\slash \\n",
      "  blanks around  ",
      "* ?",
      "a | touch pwned && touch pwned",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const RunResult result = TypeThenRun(text);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.keysExhausted);
    // printf's %s does not interpret backslashes, so the file holds the argument byte for byte.
    EXPECT_EQ(ReadFile("out.txt"), "1:" + text);
    // This file would appear if the shell ran a part of the line as a command of its own.
    EXPECT_FALSE(FileExists("pwned"));
  }
}

TEST_F(TypedInput, NothingTypedAddsNoArgument) {
  // Before any line is read, and after Esc, the command ends in the blank.
  EXPECT_EQ(RunContainer(WithKeys({{66, 7, "sh args.sh", ""}}), {"b", kEsc}).status, 0);
  // A quoted empty argument would give "1:", so the count of 0 shows that not even a pair of
  // quotes was added.
  EXPECT_EQ(ReadFile("out.txt"), "0:");
  // The run above left the same "0:", which would satisfy the next check even if no command ran.
  std::remove("out.txt");
  // The first Esc ends only the typed line and discards its "x"; the run goes on to "b". Read 3 is
  // that "b", so its screen shows what the abandoned line left.
  const RunResult aborted = RunContainer(WithKeys({{65, 6, "9", ""}, {66, 7, "sh args.sh", ""}, {66, 9, "", ""}}),
                                         {"a", "x", kEsc, "b", "k", kEsc});
  EXPECT_EQ(ReadFile("out.txt"), "0:");
  ASSERT_GE(aborted.atReads.size(), 4u);
  EXPECT_EQ(RowTrimmed(aborted.atReads[3], 1), "Aborted");
}

TEST_F(TypedInput, ABlankCommandRunsTheTypedLineItself) {
  for (const std::string command : {"", "   "}) {
    // TypeThenRun clears only out.txt, so this file has to go before each of the two passes.
    std::remove("cmd.txt");
    // With no command in front, the line is handed to the shell unquoted, and its semicolon
    // separates two commands.
    EXPECT_EQ(TypeThenRun("echo hi; echo there >cmd.txt", command).status, 0);
    EXPECT_EQ(ReadFile("cmd.txt"), "there\n");
  }
}

TEST_F(TypedInput, TheLimitCountsTheLineAsTyped) {
  // "sh args.sh", a blank and 113 characters make 124: it runs, quoted though it is longer.
  const std::string longest(113, 'x');
  EXPECT_EQ(TypeThenRun(longest).status, 0);
  EXPECT_EQ(ReadFile("out.txt"), "1:" + longest);
  // One more is fault 5, and nothing runs.
  EXPECT_EQ(TypeThenRun(longest + "x").status, fault::kIllegalFunctionCall);
  // TypeThenRun removed the file beforehand, so its absence shows that the command never started.
  EXPECT_FALSE(FileExists("out.txt"));
}

TEST_F(TypedInput, AnExtendedKeyLeavesTheLineAsTyped) {
  // A Left arrow reads as code 0; the field keeps its text and the line reaches the command whole.
  const RunResult result = TypeThenRun(std::string("it's\0 left", 10));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("out.txt"), "1:it's left");
}

TEST_F(Behaviours, AStoredCodeZeroRefusesTheCommandLine) {
  const struct {
    const char* what;
    KeyRecord record;
  } cases[] = {
      {"in the command's first field", {65, 2, std::string("touch x\0", 8), "y"}},
      {"in its second field", {65, 2, "touch", std::string("y\0x", 3)}},
      {"in the command of a typed line", {65, 7, std::string("touch x\0y", 9), ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = RunContainer(WithKeys({c.record}), {"a", kEsc});
    // A C string ends at its first zero byte, so a line passed on regardless would run shortened,
    // as "touch x" or "touch y". The files checked below are what that would create.
    EXPECT_EQ(result.status, fault::kIllegalFunctionCall);
    EXPECT_EQ(RowTrimmed(result.screen, 1).rfind("Errorlevel 5 ", 0), 0u);
    EXPECT_FALSE(FileExists("x"));
    EXPECT_FALSE(FileExists("y"));
  }
}

// LC_ALL set for the life of the object, the earlier value restored after.
class LocaleSetting {
 public:
  explicit LocaleSetting(const char* value) {
    // The value is copied because setenv may invalidate the pointer that getenv returned. An empty
    // optional records that the variable was not set, which differs from being set to an empty
    // text.
    if (const char* earlier = std::getenv("LC_ALL")) saved = earlier;
    setenv("LC_ALL", value, 1);
  }
  // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
  ~LocaleSetting() {
    if (saved) {
      setenv("LC_ALL", saved->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  // A copy would restore the variable a second time, at the end of its own life.
  LocaleSetting(const LocaleSetting&) = delete;
  LocaleSetting& operator=(const LocaleSetting&) = delete;

 private:
  std::optional<std::string> saved;
};

// The locales a run meets, and what the host then receives for the code page 437 character
// 0x82 (é). Control characters such as 1 never change.
struct HostEncoding {
  const char* locale;
  std::string e;
};
// Both spellings of UTF-8 must be recognised. In any other locale the code page byte goes out
// unchanged: the ISO-8859-1 row expects 0x82, not that encoding's own 0xE9.
const HostEncoding kHostEncodings[] = {
    {"C.UTF-8", "\xC3\xA9"},
    {"en_GB.utf8", "\xC3\xA9"},
    {"C", "\x82"},
    {"de_DE.ISO-8859-1", "\x82"},
};

TEST_F(TypedInput, TextReachesTheHostInItsLocalesEncoding) {
  for (const HostEncoding& c : kHostEncodings) {
    SCOPED_TRACE(c.locale);
    const LocaleSetting locale(c.locale);
    const std::string cafe = "caf" + c.e + "\x01";
    // Stored text: both fields of a command.
    std::remove("out.txt");
    // The first field supplies printf's format and the second its argument, so the output contains
    // a converted character from each field.
    EXPECT_EQ(RunContainer(WithKeys({{65, 2, "printf \x82%s", "caf\x82\x01 >out.txt"}}), {"a", kEsc}).status, 0);
    EXPECT_EQ(ReadFile("out.txt"), c.e + cafe);
    // A typed line.
    const RunResult typed = TypeThenRun("caf\x82\x01");
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(ReadFile("out.txt"), "1:" + cafe);
    // An export's file name.
    EXPECT_EQ(RunContainer(WithKeys({{65, 3, "KEYDEF", "caf\x82\x01.txt"}}), {"a", kEsc}).status, 0);
    EXPECT_TRUE(FileExists(cafe + ".txt"));
    // Two locales in the table share each encoding, so a file left here would let the next one
    // pass without exporting anything.
    std::remove((cafe + ".txt").c_str());
  }
}

TEST_F(TypedInput, TheLimitCountsCodePageCharactersInAUtf8Locale) {
  // 124 characters of code page 437 are 237 bytes of UTF-8, and still run.
  const LocaleSetting locale("C.UTF-8");
  // The command and its blank take 11 characters, leaving 113 of the 124. In UTF-8 each of those
  // takes two bytes, so a limit counted after the conversion would refuse this line.
  const std::string longest(113, '\x82');
  EXPECT_EQ(TypeThenRun(longest).status, 0);
  std::string utf8;
  for (size_t i = 0; i < longest.size(); ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ(ReadFile("out.txt"), "1:" + utf8);
  EXPECT_EQ(TypeThenRun(longest + "\x82").status, fault::kIllegalFunctionCall);
}

TEST_F(Behaviours, PauseWaitsItsTicksAndZeroOrLessDoesNot) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string ds1;
    int atLeastMs;
    int belowMs;
  };
  // Two ticks, the first of which may come at once: one whole tick, and ticks last 90 to 110 ms
  // as the readings fall.
  const Case cases[] = {{"0", 0, 1000}, {"-5", 0, 1000}, {"-1E9", 0, 1000}, {"2.4", 90, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ds1);
    const auto start = Clock::now();
    EXPECT_EQ(RunContainer(WithKeys({{65, 8, c.ds1, ""}}), {"a", kEsc}).status, 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, c.atLeastMs);
    EXPECT_LT(waited, c.belowMs);
  }
}

TEST_F(Behaviours, BadFieldsEndTheRunInTheirFault) {
  const struct {
    const char* what;
    KeyRecord record;
    int status;
  } cases[] = {
      {"row 0 from an empty text", {65, 4, "1", ""}, fault::kIllegalFunctionCall},
      {"row 26", {65, 4, "1", "26"}, fault::kIllegalFunctionCall},
      {"column 81", {65, 4, "81", "1"}, fault::kIllegalFunctionCall},
      {"negative column", {65, 4, "-1", "1"}, fault::kIllegalFunctionCall},
      {"row 256", {65, 4, "1", "256"}, fault::kIllegalFunctionCall},
      {"row beyond 16 bits", {65, 4, "1", "40000"}, fault::kOverflow},
      {"column beyond 32 bits", {65, 4, "&H100000000", "1"}, fault::kOverflow},
      {"huge exponent", {65, 4, "1", "1E999"}, fault::kOverflow},
      {"negative field length", {65, 6, "-1", ""}, fault::kIllegalFunctionCall},
      {"field length beyond 16 bits", {65, 6, "32768", ""}, fault::kOverflow},
      {"pause beyond 32 bits", {65, 8, "3E9", ""}, fault::kOverflow},
      {"export to an empty name", {65, 3, "KEYDEF", ""}, fault::kBadFileNameOrNumber},
      {"export into no directory", {65, 3, "KEYDEF", "no/such/file"}, fault::kPathNotFound},
      {"show an entry too short for a screen", {65, 1, "short", ""}, fault::kBadFileMode},
      {"first command off the screen", {0, 4, "1", "99"}, fault::kIllegalFunctionCall},
  };
  // Each fault has its own cause. An empty text reads as 0, which is no row. 256 fits 16 bits and
  // is merely off the screen, while 40000 fails in the rounding. The hexadecimal value is 2^32,
  // one beyond what the reader accepts, and 1E999 becomes infinity, which fails the range check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second definition is bound to the same key and would print on row 1 if the run outlived
    // the fault. The row for key 0 fails at start-up, before "a" is read.
    const RunResult result =
        RunContainer(WithKeys({c.record, {65, 5, "", "not reached"}}, {{"SHORT", "abc"}}), {"a", kEsc});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(RowTrimmed(result.screen, 1).rfind("Errorlevel " + std::to_string(c.status) + " ", 0), 0u);
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_F(Behaviours, FirstCommandsKeepTheLengthByteAndLoseOnlyTrailingBlanks) {
  const std::string thirtyTwo = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // its length byte is a blank
  const RunResult result = RunContainer(WithKeys({{0, 5, "", thirtyTwo},
                                                  {0, 4, "1", "2"},
                                                  {0, 5, "", "HELLO "},
                                                  {0, 5, "", "|"},
                                                  {0, 4, "", "3",
                                                   "\x01"
                                                   "1"},  // and the filler goes too
                                                  {0, 5, "", "*"},
                                                  {65, 5, "", "HELLO "},
                                                  {65, 5, "", "|"},
                                                  {65, 9, "", ""}}),
                                        {"a", "k", kEsc});
  EXPECT_EQ(result.status, 0);
  ASSERT_GE(result.atReads.size(), 2u);
  // If the leading blank were trimmed as well, the "A" would be taken for the length byte and the
  // text would start at "B".
  EXPECT_EQ(RowTrimmed(result.atReads[0], 1), thirtyTwo);
  // The field still says 6 characters, but the sixth went with the trailing blanks, so the bar
  // follows the "O" directly.
  EXPECT_EQ(RowTrimmed(result.atReads[0], 2), "HELLO|");
  EXPECT_EQ(RowTrimmed(result.atReads[0], 3), "*");
  EXPECT_EQ(RowTrimmed(result.atReads[1], 3), "*HELLO |");  // bound to a key, the blank stays
}

// The packer's listing answers to the same table (wadpack_test.cpp).
TEST_F(Behaviours, FirstCommandsGetEachStoredFieldAsTheTableSays) {
  for (const StartUpFieldCase& c : StartUpFieldCases()) {
    SCOPED_TRACE(c.what);
    // The stored field is given raw, as the second field of a start-up print. The bar printed next
    // marks where the text ended, so blanks at its end stay visible although the row is compared
    // trimmed.
    const RunResult result =
        RunContainer(WithKeys({{0, 5, "", "", {}, c.field}, {0, 5, "", "|"}, {0, 9, "", ""}}), {"k", kEsc});
    // A case without a handed text is one whose field becomes empty, and decoding that is fault 5.
    // Such a run never reaches its wait, so there is no screen at a read to compare.
    if (!c.handed) {
      EXPECT_EQ(result.status, fault::kIllegalFunctionCall);
      EXPECT_EQ(RowTrimmed(result.screen, 1).rfind("Errorlevel 5 ", 0), 0u) << RowTrimmed(result.screen, 1);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    ASSERT_FALSE(result.atReads.empty());
    EXPECT_EQ(RowTrimmed(result.atReads[0], 1), *c.handed + "|");
  }
}

}  // namespace
