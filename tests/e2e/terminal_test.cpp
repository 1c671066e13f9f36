// The real player on a real terminal (tmux, 80 x 25): what a person sees and types, what a
// command leaves, and the terminal as the player gives it back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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

struct Text {
  int row;
  int column;
  std::string text;
  uint8_t attribute;
};

// A screen image of blanks in `attribute` with texts placed on it.
std::string Screen(uint8_t attribute, const std::vector<Text>& texts) {
  std::string cells;
  for (int i = 0; i < 2000; ++i) cells += std::string{' ', static_cast<char>(attribute)};
  for (const Text& t : texts) {
    for (size_t i = 0; i < t.text.size(); ++i) {
      const size_t cell = (t.row - 1) * 80 + (t.column - 1) + i;
      cells[2 * cell] = t.text[i];
      cells[2 * cell + 1] = static_cast<char>(t.attribute);
    }
  }
  return testing_support::ScreenImage(cells);
}

// A screen whose row r holds its own 80-character pattern, so any clipped or shifted row shows.
std::string PatternScreen() {
  std::vector<Text> rows;
  for (int row = 1; row <= 25; ++row) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "r" + a temporary string.
    std::string text = "r";
    text += std::to_string(row) + ":";
    while (text.size() < 80) text += static_cast<char>('a' + (text.size() + row) % 26);
    rows.push_back({row, 1, text, 0x07});
  }
  return Screen(0x07, rows);
}

std::string PatternRow(int row) {
  std::string text = "r" + std::to_string(row) + ":";
  while (text.size() < 80) text += static_cast<char>('a' + (text.size() + row) % 26);
  return text;
}

e2e::TmuxOptions Options(const std::string& binary = WADPLAY_BINARY) {
  e2e::TmuxOptions options;
  options.binary = binary;
  return options;
}

// Prints `text` through the mark-up printer when `key` is pressed.
KeyRecord Prints(int16_t key, const std::string& text) { return KeyRecord{key, 5, "", text}; }

std::string Row(const e2e::TmuxPlayer& player, int row) {
  const std::vector<std::string> rows = player.Rows();
  return row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
}

class Terminal : public ::testing::Test {
 protected:
  void Write(const std::string& container) { e2e::WriteFile(dir.File("SAMPLE.WAD"), container); }
  bool TempFilesLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("ntem", 0) == 0) return true;
    }
    return false;
  }
  e2e::ScratchDir dir;
};

TEST_F(Terminal, UserScreenShowsItsColoursAndGlyphs) {
  Write(Container({{"KEYDEF", KeyDefData({})},
                   {"USERSCRN", Screen(0x07, {{1, 1, "\xC9\xCD\xCD\xBB", 0x1E},
                                              {2, 1, "\x01\x03\x82\xDB", 0x06},
                                              {2, 6, "\x7F", 0x8C},
                                              {2, 8, "x", 0x71},
                                              {3, 1, std::string("a\0b", 3), 0x4F}})}}));
  struct Case {
    const char* environment;
    const char* box;
    const char* brown;  // the foreground of colour 6
    const char* darkBlue;
  };
  const Case cases[] = {
      {"LANG=C.UTF-8", "\u2554\u2550\u2550\u2557", "33", "34"},
      {"LANG=C.UTF-8 COLORTERM=truecolor", "\u2554\u2550\u2550\u2557", "38;2;170;85;0", "38;2;0;0;170"},
      {"LANG=C LC_ALL=", "+==+", "33", "34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    e2e::TmuxOptions options = Options();
    options.environment = c.environment;
    e2e::TmuxPlayer player(dir.path(), options);
    // The last row of the image drawn, not just the first.
    ASSERT_TRUE(player.WaitForText(c.box));
    ASSERT_TRUE(player.WaitForText("a b"));
    const auto cells = e2e::ParseCells(player.ScreenWithColours());
    ASSERT_GE(cells.size(), 3u);
    ASSERT_GE(cells[1].size(), 8u);
    if (std::string(c.environment).find("truecolor") == std::string::npos) {
      EXPECT_EQ(cells[0][0].foreground, "93");  // yellow
      EXPECT_EQ(cells[0][0].background, "44");  // on blue
      EXPECT_EQ(cells[2][0].foreground, "97");  // white
      EXPECT_EQ(cells[2][0].background, "41");  // on red
    } else {
      EXPECT_EQ(cells[0][0].foreground, "38;2;255;255;85");
      EXPECT_EQ(cells[0][0].background, "48;2;0;0;170");
    }
    EXPECT_EQ(cells[1][0].foreground, c.brown);
    EXPECT_TRUE(cells[1][5].blink);
    EXPECT_FALSE(cells[1][0].blink);
    EXPECT_EQ(cells[1][7].foreground, c.darkBlue);
    if (std::string(c.box) != "+==+") {
      EXPECT_EQ(cells[1][0].glyph + cells[1][1].glyph + cells[1][2].glyph + cells[1][3].glyph,
                "\u263A\u2665\u00E9\u2588");
      EXPECT_EQ(cells[1][5].glyph, "\u2302");
    } else {
      EXPECT_EQ(Row(player, 2).substr(0, 4), "o*e#");
    }
    EXPECT_EQ(Row(player, 3).substr(0, 3), "a b");  // code 0 draws blank
    player.Keys({"C-q"});
    EXPECT_EQ(player.WaitForExit(), 0);
  }
}

TEST_F(Terminal, KeysOfEveryKindArriveAsThePlayerKnowsThem) {
  // Every character that a leaking escape sequence would produce prints a mark of its own.
  std::vector<KeyRecord> keys = {Prints(65, "a"),
                                 Prints(91, "["),
                                 Prints(79, "O"),
                                 Prints(126, "~~"),
                                 Prints(49, "1"),
                                 Prints(53, "5"),
                                 Prints(59, ";"),
                                 Prints(80, "P"),
                                 Prints(27, "esc"),
                                 Prints(13, "E"),
                                 Prints(9, "T"),
                                 Prints(8, "B"),
                                 Prints(3, "C"),
                                 Prints(26, "Z"),
                                 Prints(19, "S"),
                                 Prints(130, "\x82"),
                                 Prints(90, "\x1b[2J\x1b]0;t\x07")};
  Write(Container({{"KEYDEF", KeyDefData(keys)}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  // Typed before the player takes the terminal, Enter would come as a line end and Ctrl-C
  // as a signal.
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"a"});
  ASSERT_TRUE(player.WaitForText("a"));
  // Cursor keys, function keys, modified and editing keys, bound to nothing: they do nothing.
  player.Keys({"Up", "Down", "Left", "Right", "F1", "F4", "F5", "F10", "F12", "C-Right", "S-F3", "Home", "End",
               "PageUp", "NPage", "IC", "DC", "M-x"});
  player.Keys({"Enter", "Tab", "BSpace", "C-c", "C-z", "C-s"});
  player.Keys({"\u00E9"}, true);
  ASSERT_TRUE(player.WaitForText("aETBCZS\u00E9"));
  // A text full of escape bytes is drawn, not obeyed.
  player.Keys({"z"});
  ASSERT_TRUE(player.WaitForText("\u2190[2J\u2190]0;t\u2022"));
  EXPECT_EQ(Row(player, 1), "aETBCZS\u00E9\u2190[2J\u2190]0;t\u2022");
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

// Typed in a UTF-8 terminal, every glyph the console draws is its character again, the
// symbols of the control codes too; a character the console has none for rings the bell.
TEST_F(Terminal, TypedGlyphsAreTheCharactersTheyDraw) {
  Write(Container({{"KEYDEF", KeyDefData({{'I', 6, "10", ""}, {'I', 9, "", ""}})}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"i"});
  player.Keys({"a\u263A\u2665\u2302\u00E9b"}, true);
  ASSERT_TRUE(player.WaitForText("a\u263A\u2665\u2302\u00E9b"));
  EXPECT_EQ(player.Format("#{window_bell_flag}"), "0");
  player.Keys({"\u20AC"}, true);
  EXPECT_TRUE(player.WaitFor([&] { return player.Format("#{window_bell_flag}") == "1"; }, "the bell rang"));
  player.Keys({"c"}, true);
  ASSERT_TRUE(player.WaitForText("a\u263A\u2665\u2302\u00E9bc"));
  player.Keys({"Enter", "Enter", "C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

TEST_F(Terminal, LoneEscEndsTheRun) {
  Write(Container({{"KEYDEF", KeyDefData({Prints(27, "bye")})}, {"USERSCRN", PatternScreen()}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText(PatternRow(25)));
  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

TEST_F(Terminal, CommandOutputStaysUntilThePlayerDrawsOverIt) {
  Write(Container(
      {{"KEYDEF",
        KeyDefData({{67, 2, "echo", "from-command"}, {83, 2, "sleep", "60; touch slept"}, Prints(65, "after")})}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  const int pid = player.PlayerPid();
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitForText("from-command"));
  // Typed while the command still had the terminal, a key would be echoed by the terminal.
  ASSERT_TRUE(player.WaitFor([&] { return !e2e::HasChildren(pid) && player.TerminalRaw(); },
                             "the command has ended and the player reads the terminal"));
  player.Keys({"a"});
  ASSERT_TRUE(player.WaitForText("after"));
  // The player went on where the command left the cursor, and the output stayed.
  EXPECT_EQ(Row(player, 1), "from-command");
  EXPECT_EQ(Row(player, 2), "after");

  // Ctrl-C during a command stops the command, not the player.
  player.Keys({"s"});
  // A Ctrl-C typed before the command's group holds the foreground would reach the player's.
  ASSERT_TRUE(player.WaitFor(
      [&] { return e2e::HasChildren(pid) && !player.TerminalRaw() && e2e::ForegroundIsAnotherGroup(pid); },
      "the command runs in the terminal's foreground with the terminal's own settings"));
  player.Keys({"C-c"});
  ASSERT_TRUE(player.WaitFor([&] { return !e2e::HasChildren(pid) && player.TerminalRaw(); },
                             "the command has ended and the player reads the terminal"));
  player.Keys({"a"});
  // The terminal, in its own settings during the command, echoed the Ctrl-C after "after".
  ASSERT_TRUE(player.WaitForText("^Cafter"));
  EXPECT_EQ(Row(player, 2), "after^Cafter");
  EXPECT_FALSE(std::filesystem::exists(dir.File("slept")));
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

// Needs the console to report every cell it writes (terminal::Wrote): the user screen placed
// again holds the values the presenter drew before the command.
TEST_F(Terminal, UserScreenCoversACommandsOutput) {
  Write(Container({{"KEYDEF", KeyDefData({{67, 2, "echo", "from-command; touch ran"}})},
                   {"USERSCRN", Screen(0x07, {{1, 1, "MENU", 0x0F}})}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText("MENU"));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
  EXPECT_TRUE(player.WaitForText("from-command", false));
  EXPECT_EQ(Row(player, 1), "MENU");
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

// On a terminal larger than 80 x 25, what lies outside the player's screen is blank once it
// draws its screen whole: after a command that wrote there, and after growing from a size
// that had the size notice (a terminal may pull the notice's row back into view).
TEST_F(Terminal, OutsideThePlayersScreenIsBlankAfterACommandOrAResize) {
  e2e::WriteFile(dir.File("out.sh"), "printf '\\033[28;1HBELOW\\033[3;85HRIGHT'; touch ran\n");
  Write(Container(
      {{"KEYDEF", KeyDefData({{67, 2, "sh", "out.sh"}})}, {"USERSCRN", Screen(0x07, {{1, 1, "MENU", 0x0F}})}}));
  e2e::TmuxOptions options = Options();
  options.columns = 100;
  options.rows = 30;
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(player.WaitForText("MENU"));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
  EXPECT_TRUE(player.WaitFor(
      [&] {
        const std::string screen = player.Screen();
        return screen.find("BELOW") == std::string::npos && screen.find("RIGHT") == std::string::npos;
      },
      "the command's text outside the player's screen is gone"));
  player.Resize(60, 20);
  ASSERT_TRUE(player.WaitForText("needs 80x25"));
  player.Resize(110, 32);
  EXPECT_TRUE(player.WaitForText("needs 80x25", false));
  EXPECT_EQ(Row(player, 1), "MENU");
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

TEST_F(Terminal, ExitScreenStaysAndThePromptComesOnRow24) {
  std::vector<Text> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back({row, 1, "exit row " + std::to_string(row), 0x0B});
  Write(Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", PatternScreen()}, {"EXITSCRN", Screen(0x07, rows)}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText(PatternRow(1)));
  player.Keys({"Escape"});
  ASSERT_EQ(player.WaitForExit(), 0);
  const std::vector<std::string> shown = player.Rows();
  ASSERT_GE(shown.size(), 24u);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(shown[row - 1], "exit row " + std::to_string(row));
  EXPECT_EQ(shown[23], "PROMPT>");
  EXPECT_EQ(player.CursorRow(), 24);
}

TEST_F(Terminal, ResizeRedrawsWhatFitsAndIsWholeAgain) {
  Write(Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", PatternScreen()}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText(PatternRow(25)));
  // The rows the player draws, not what the terminal kept or scrolled of the old screen.
  std::vector<std::string> small;
  for (int row = 1; row <= 12; ++row) small.push_back(PatternRow(row).substr(0, 40));
  player.Resize(40, 12);
  // The rows that fit, and the size notice on the last row.
  std::vector<std::string> shown;
  EXPECT_TRUE(player.WaitFor(
      [&] {
        shown = player.Rows();
        if (shown.size() != 12u || shown[11].find("needs 80x25") == std::string::npos) return false;
        return std::equal(small.begin(), small.begin() + 11, shown.begin());
      },
      "the 40 x 12 rows that fit above the size notice"));
  std::vector<std::string> whole;
  for (int row = 1; row <= 25; ++row) whole.push_back(PatternRow(row));
  player.Resize(80, 25);
  EXPECT_TRUE(player.WaitForRows(whole));
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

TEST_F(Terminal, EscapeBytesOfAScreenAreDrawnAsGlyphs) {
  const std::string hostile = std::string("\x1b\x07\x08\x0a\x0d\x9b\x00\x7f\x0e\x1b", 10);
  const std::string glyphs = "\u2190\u2022\u25D8\u25D9\u266A\u00A2 \u2302\u266B\u2190";
  std::vector<Text> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += hostile;
    rows.push_back({row, 1, text, static_cast<uint8_t>(row)});
  }
  Write(Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", Screen(0x07, rows)}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  std::string expectedRow;
  for (int i = 0; i < 8; ++i) expectedRow += glyphs;
  ASSERT_TRUE(player.WaitForRows(std::vector<std::string>(25, expectedRow)));
  const auto cells = e2e::ParseCells(player.ScreenWithColours());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(cells[row - 1].size(), 80u) << row;
  EXPECT_EQ(player.Format("#{alternate_on}"), "0");  // the terminal's own screen, not the alternate one
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

// However the run ends, the terminal has its settings, default colours and a visible
// cursor back, the TempFiles are gone, and a signal N gives status 128 + N.
TEST_F(Terminal, TerminalIsRestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    int signal;  // 0: end with Ctrl-Q
    int status;
  };
  const Case cases[] = {{"Ctrl-Q", 0, 0},        {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129},
                        {"SIGINT", SIGINT, 130}, {"SIGQUIT", SIGQUIT, 131}, {"crash", SIGSEGV, 139}};
  Write(Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", Screen(0x4E, {{5, 5, "screen", 0x9F}})}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TmuxPlayer player(dir.path(), Options());
    ASSERT_TRUE(player.WaitForText("screen"));
    EXPECT_TRUE(TempFilesLeft());
    // Keypad transmit mode (the smkx of tmux's TERM) while the player runs, off after it.
    EXPECT_EQ(player.Format("#{keypad_cursor_flag}#{keypad_flag}"), "11");
    if (c.signal == 0) {
      player.Keys({"C-q"});
    } else {
      ASSERT_EQ(kill(player.PlayerPid(), c.signal), 0);
    }
    EXPECT_EQ(player.WaitForExit(), c.status);
    EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
    EXPECT_EQ(player.Format("#{keypad_cursor_flag}#{keypad_flag}"), "00");
    EXPECT_FALSE(TempFilesLeft());
    const auto cells = e2e::ParseCells(player.ScreenWithColours());
    bool promptSeen = false;
    for (const auto& row : cells) {
      std::string text;
      for (const auto& cell : row) text += cell.glyph;
      const size_t at = text.find("PROMPT>");
      if (at == std::string::npos) continue;
      promptSeen = true;
      EXPECT_EQ(row[at].foreground, "");
      EXPECT_EQ(row[at].background, "");
      EXPECT_FALSE(row[at].blink);
    }
    EXPECT_TRUE(promptSeen);
  }
}

TEST_F(Terminal, StartsWithoutClearingAndScrollsWhatWasThere) {
  Write(Container({{"KEYDEF", KeyDefData({})}}));
  e2e::TmuxOptions options = Options(WADPLAY_NOCLEAR_BINARY);
  options.before = "for i in $(seq 1 21); do echo \"before $i\"; done";
  e2e::TmuxPlayer player(dir.path(), options);
  // The progress lines start on row 22, where the cursor was; the window scrolls the earlier
  // lines up with them rather than wiping them.
  ASSERT_TRUE(player.WaitForText("Running FIRSTCMD"));
  ASSERT_TRUE(player.WaitForText("Loading user screen"));
  const std::vector<std::string> shown = player.Rows();
  int opening = 0;
  for (int row = 1; row <= static_cast<int>(shown.size()); ++row) {
    if (shown[row - 1].find("Opening") != std::string::npos) opening = row;
  }
  ASSERT_GT(opening, 1);
  EXPECT_LT(opening, 22);  // it scrolled up
  for (int row = 1; row < opening; ++row) {
    EXPECT_EQ(shown[row - 1], "before " + std::to_string(21 - (opening - 1) + row)) << row;
  }
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

TEST_F(Terminal, IdlePlayerUsesAlmostNoProcessor) {
#ifndef WADPLAY_E2E_OPTIMISED
  GTEST_SKIP() << "processor use is measured on an optimised build without sanitizers";
#endif
  Write(Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", PatternScreen()}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText(PatternRow(25)));
  const int pid = player.PlayerPid();
  const long long before = e2e::CpuTicks(pid).value_or(0);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double share = static_cast<double>(e2e::CpuTicks(pid).value_or(0) - before) /
                       static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  std::printf("idle processor share: %.4f\n", share);
  EXPECT_LT(share, 0.03);
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0);
}

}  // namespace
