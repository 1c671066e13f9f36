// The ANSI art import: each SGR and movement form, erasing, the deferred wrap, Ctrl-Z,
// SAUCE with and without iCE colours, and tall art seen from a first row, compared cell by
// cell through the console model the player shows screens with.
#include <gtest/gtest.h>

#include <chrono>

#include "console/console.h"
#include "pack/ansi.h"
#include "pack/manifest.h"
#include "support/ansi_fixtures.h"
#include "support/container_builder.h"
#include "support/player_run.h"
#include "wad/screen_image.h"

namespace {

using namespace testing_support;

struct Expected {
  int row;
  int column;
  char character;
  int attribute;  // -1: any
};

// The image placed on the console as the player places a screen.
const console::Screen& Placed(const std::string& image) {
  console::Reset();
  console::PutScreenBytes(0, reinterpret_cast<const uint8_t*>(image.data()) + wad::kImageHeaderBytes,
                          static_cast<int>(image.size()) - wad::kImageHeaderBytes);
  return console::Model();
}

// What each fixture draws: some of its cells, and the warning it gives.
struct ArtCase {
  const char* fixture;
  std::vector<Expected> cells;
  std::string warning;  // a piece of the one warning, or "" for none
};

const ArtCase kArtCases[] = {
    {"SGR forms",
     {{1, 1, 'A', 0x0C},
      {1, 2, 'B', 0x8C},
      {1, 3, 'C', 0xC8},
      {1, 4, 'D', 0x04},
      {1, 5, 'E', 0x16},
      {1, 6, 'F', 0x17},
      {1, 7, 'G', 0x07},
      {1, 8, 'H', 0x0A},
      {1, 9, 'I', 0x17},
      {1, 10, 'J', 0x07},
      {1, 11, 'K', 0x0F},
      {1, 12, ' ', 0x07}},
     "2 cells have a bright background"},
    {"cursor movement",
     {{1, 1, '*', 7},
      {1, 2, 'B', 7},
      {1, 3, 'E', 7},
      {1, 4, ' ', 7},
      {1, 5, 'D', 7},
      {3, 4, 'F', 7},
      {2, 5, 'G', 7},
      {10, 20, 'H', 7},
      {5, 5, 'I', 7},
      {5, 6, 'L', 7},
      {20, 1, 'K', 7}},
     ""},
    {"moves stop at the edges", {{1, 1, 'A', 7}, {1, 80, 'C', 7}}, ""},
    {"erase in line",
     {{1, 5, 'X', 7},
      {1, 6, ' ', 7},
      {2, 6, ' ', 7},
      {2, 7, 'Y', 7},
      {3, 1, ' ', 7},
      {3, 4, ' ', 7},
      {3, 5, ' ', 0x17},
      {3, 79, ' ', 0x17},
      {3, 80, '|', 7}},
     ""},
    {"erase in display", {{1, 1, ' ', 7}, {2, 1, ' ', 7}, {3, 3, 'o', 7}}, ""},
    {"the wrap waits for the next character",
     {{1, 80, 'a', 7}, {2, 1, 'b', 7}, {2, 80, 'c', 7}, {3, 1, 'd', 7}, {4, 1, 'a', 7}, {5, 1, 'e', 7}},
     ""},
    {"Ctrl-Z ends the text", {{1, 1, 'o', 7}, {1, 3, ' ', 7}}, ""},
    {"code page 437 bytes stay", {{1, 1, '\xDB', 7}, {1, 2, '\xB0', 7}, {1, 3, '\x03', 7}}, ""},
    {"a literal ESC before a sequence",
     {{1, 1, 'A', 0x04}, {1, 2, 'B', 0x14}, {1, 3, 'C', 0x07}, {1, 4, ' ', 0x07}, {1, 6, 'D', 0x07}},
     ""},
    {"SAUCE without iCE colours", {{1, 1, 'B', 0x97}, {1, 2, ' ', 7}}, ""},
    {"SAUCE of width 0", {{1, 1, 'B', 7}}, ""},
    {"SAUCE of width 44 on lines that fit 80", {{1, 6, ' ', 7}, {2, 45, 'a', 7}, {2, 80, 'a', 7}}, "44 columns wide"},
    {"SAUCE with iCE colours",
     {{1, 1, 'B', 0x17}, {1, 2, 'B', 0x17}, {1, 3, 'C', 7}},
     "2 cells have a bright background (iCE colours)"},
    {"iCE colours turned on in the art",
     {{1, 1, 'B', 0x17}, {1, 2, 'B', 0x17}, {1, 3, 'C', 7}},
     "2 cells have a bright background (iCE colours, which ESC[?33h in the art turns on)"},
    {"tall art from row 1", {{1, 5, '1', 7}, {25, 5, '2', 7}}, "the art has 40 rows; rows 1 to 25"},
    {"tall art from row 10", {{1, 5, '1', 7}, {1, 6, '0', 7}, {25, 6, '4', 7}}, "rows 10 to 34 are shown"},
    {"the last rows", {{1, 6, '0', 7}, {11, 6, '0', 7}, {12, 1, ' ', 7}}, "rows 20 to 30"},
};

TEST(AnsiImport, FixturesGiveTheCellsTheyDraw) {
  for (const ArtCase& c : kArtCases) {
    SCOPED_TRACE(c.fixture);
    const AnsiFixture& fixture = Fixture(c.fixture);
    const pack::AnsiImport imported = pack::ImportAnsi(fixture.art, fixture.firstRow);
    ASSERT_EQ(imported.problem, "");
    ASSERT_EQ(imported.image.size(), 4007u);
    const console::Screen& screen = Placed(imported.image);
    for (const Expected& cell : c.cells) {
      SCOPED_TRACE("row " + std::to_string(cell.row) + " column " + std::to_string(cell.column));
      const console::Cell& shown = screen.cells[static_cast<size_t>((cell.row - 1) * 80 + cell.column - 1)];
      EXPECT_EQ(shown.character, static_cast<uint8_t>(cell.character));
      EXPECT_EQ(shown.attribute, cell.attribute);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(imported.warnings.empty()) << imported.warnings.front();
    } else {
      ASSERT_EQ(imported.warnings.size(), 1u);
      EXPECT_NE(imported.warnings[0].find(c.warning), std::string::npos) << imported.warnings[0];
    }
  }
}

// The whole art, as the editor reads it: the screen's cells of every row, and which of them
// the art gave a bright background (SGR 100-107, or blinking under iCE colours).
TEST(AnsiImport, TheWholeArtNamesEachBrightBackground) {
  const std::string art = "\x1b[104mA\x1b[0;5mB\x1b[?33hC\x1b[0mD" + Rows(30);
  const pack::AnsiArt whole = pack::ReadAnsiArt(art);
  ASSERT_EQ(whole.problem, "");
  ASSERT_EQ(whole.rows, 30);
  ASSERT_EQ(whole.cells.size(), 30u * 80);
  EXPECT_EQ(whole.brightBackgrounds[0], true);
  EXPECT_EQ(whole.brightBackgrounds[1], false);
  EXPECT_EQ(whole.brightBackgrounds[2], true);
  EXPECT_EQ(whole.brightBackgrounds[3], false);
  for (const int first : {1, 6}) {
    const std::string image = pack::ImportAnsi(art, first).image;
    for (int cell = 0; cell < 2000; ++cell) {
      const console::Cell& cut = whole.cells[static_cast<size_t>(first - 1) * 80 + static_cast<size_t>(cell)];
      ASSERT_EQ(cut.character, static_cast<uint8_t>(image[static_cast<size_t>(wad::kImageHeaderBytes + 2 * cell)]));
      ASSERT_EQ(cut.attribute, static_cast<uint8_t>(image[static_cast<size_t>(wad::kImageHeaderBytes + 2 * cell + 1)]));
    }
  }
}

// A lone ESC draws nothing and takes nothing with it: the control after it still acts,
// and one at the very end is no sequence.
TEST(AnsiImport, ALoneEscIsPassedOver) {
  const console::Screen& screen = Placed(pack::ImportAnsi("A\x1b\r\nB\x1b", 1).image);
  EXPECT_EQ(screen.cells[0].character, 'A');
  EXPECT_EQ(screen.cells[1].character, ' ');
  EXPECT_EQ(screen.cells[80].character, 'B');
  EXPECT_EQ(screen.cells[81].character, ' ');
}

// A SAUCE width other than 80 is taken at its word only where the art needs it: a line run
// on past column 80 (which that width would have placed otherwise) is refused, art whose
// lines all fit is read 80 wide with a warning naming the width.
TEST(AnsiImport, ASauceWidthOtherThan80RefusesOnlyArtThatNeedsIt) {
  struct WidthCase {
    int width;
    std::string art;
    std::string problem;  // a piece of it, or "" for none
    std::string warning;  // a piece of it, or "" for none
  };
  const WidthCase cases[] = {
      {44, "short\r\n" + kFullRow + "\r\n" + kFullRow, "", "says the art is 44 columns wide; every line fits"},
      {79, std::string(60, 'a'), "", "79 columns wide"},
      {81, kFullRow + "\r\n", "", "81 columns wide"},
      {132, "x", "", "132 columns wide"},
      {132, "x\r\n" + kFullRow + "b", "132 columns wide, and row 2 runs on past a screen's 80 columns", ""},
      {44, std::string(100, 'a'), "44 columns wide, and row 1 runs on", ""},
      {80, kFullRow + "b", "", ""},
      {0, kFullRow + "b", "", ""},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + ": " + c.art);
    const pack::AnsiImport imported = pack::ImportAnsi(c.art + "\x1a" + Sauce(c.width, false), 1);
    if (c.problem.empty()) {
      EXPECT_EQ(imported.problem, "");
    } else {
      EXPECT_NE(imported.problem.find(c.problem), std::string::npos) << imported.problem;
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(imported.warnings.empty()) << imported.warnings.front();
    } else {
      ASSERT_EQ(imported.warnings.size(), 1u);
      EXPECT_NE(imported.warnings[0].find(c.warning), std::string::npos) << imported.warnings[0];
    }
  }
}

TEST(AnsiImport, ArtThatCannotBeAScreenIsRefused) {
  EXPECT_NE(pack::ImportAnsi(Rows(30), 31).problem.find("the art has 30 rows; row 31"), std::string::npos);
  // A cursor sent far down allocates a bounded canvas, not one without end.
  EXPECT_EQ(pack::ImportAnsi("\x1b[99999999BX", 1).problem, "");
}

// Animations redraw through cursor moves and run to several MiB: art up to 16 MiB is read,
// more is refused with the limit named.
TEST(AnsiImport, ArtIsReadUpTo16MiB) {
  ScratchDirectory scratch;
  std::string frames;
  for (int frame = 0; frames.size() < (size_t{3} << 20); ++frame)
    frames += "\x1b[H\x1b[1;3" + std::to_string(frame % 8) + "mframe";
  WriteFile("animation.ans", frames);
  WriteFile("huge.ans", frames + std::string(pack::kLargestArtFile - frames.size() + 1, ' '));
  const pack::Manifest manifest = pack::ReadManifest("ansi ANIM animation.ans\nansi HUGE huge.ans\n", ".");
  ASSERT_EQ(manifest.items.size(), 1u);
  EXPECT_EQ(manifest.items[0].data, pack::ImportAnsi(frames, 1).image);
  ASSERT_FALSE(manifest.diagnostics.empty());
  EXPECT_EQ(manifest.diagnostics.back().line, 2);
  EXPECT_NE(
      manifest.diagnostics.back().message.find("huge.ans is 16777217 bytes, more than a screen can come from (16 MiB"),
      std::string::npos)
      << manifest.diagnostics.back().message;
}

// Tall art is read whole up to the limit; past it, the import says what it left out instead
// of drawing every later row over the last one.
TEST(AnsiImport, TallArtIsReadWholeUpToItsLimitAndArtPastItSaysSo) {
  constexpr int kMost = pack::kMostAnsiRows;
  const pack::AnsiImport whole = pack::ImportAnsi(Rows(kMost), kMost - 24);
  ASSERT_EQ(whole.problem, "");
  EXPECT_EQ(whole.rows, kMost);
  EXPECT_FALSE(whole.cut);
  EXPECT_EQ(whole.warnings, std::vector<std::string>{"the art has 10000 rows; rows 9976 to 10000 are shown (a row "
                                                     "number after the file chooses others)"});
  const std::string past = "the art goes on past row 10000, the most that is read: what it draws there is left out";
  for (const std::string& art : {Rows(kMost + 1), Rows(kMost) + "\x1b[99999999BX"}) {
    const pack::AnsiImport cut = pack::ImportAnsi(art, kMost - 24);
    ASSERT_EQ(cut.problem, "");
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.rows, kMost);
    EXPECT_NE(std::find(cut.warnings.begin(), cut.warnings.end(), past), cut.warnings.end());
    // The last row kept is the art's own, not the rows past it drawn over it.
    const console::Screen& screen = Placed(cut.image);
    std::string last;
    for (int column = 0; column < 9; ++column) last += static_cast<char>(screen.cells[24 * 80 + column].character);
    EXPECT_EQ(last, "row 10000");
  }
}

TEST(AnsiImport, TheManifestItemTakesAFirstRow) {
  ScratchDirectory scratch;
  WriteFile("tall.ans", Rows(40));
  const pack::Manifest manifest = pack::ReadManifest("ansi USERSCRN tall.ans 16\nansi BAD tall.ans x\n", ".");
  ASSERT_EQ(manifest.items.size(), 1u);
  EXPECT_EQ(manifest.items[0].data, pack::ImportAnsi(Rows(40), 16).image);
  ASSERT_EQ(manifest.diagnostics.size(), 2u);
  EXPECT_EQ(manifest.diagnostics[0].line, 1);
  EXPECT_NE(manifest.diagnostics[0].message.find("ansi tall.ans: the art has 40 rows; rows 16 to 40"),
            std::string::npos);
  EXPECT_TRUE(manifest.diagnostics[1].error);
  EXPECT_NE(manifest.diagnostics[1].message.find("first row x"), std::string::npos);
}

// Colours beyond the 16 take the nearest of them, and a warning counts the cells that changed;
// a code the console has nothing like is named once and read as nothing else.
TEST(AnsiImport, ExtendedColoursTakeTheNearestAndIgnoredCodesAreNamedOnce) {
  struct ColourCase {
    const char* what;
    std::string art;
    int attribute;
    std::string warning;  // a piece of the one warning, or "" for none
  };
  const ColourCase cases[] = {
      // 200 is a bright pink (255, 0, 215): light magenta, and not a blink.
      {"256 colours, cube", "\x1b[38;5;200mX", 0x0D, "1 cell has a 256-colour or 24-bit colour"},
      {"256 colours, one of the 16", "\x1b[38;5;9mX", 0x0C, ""},
      {"256 colours, grey ramp", "\x1b[38;5;240mX", 0x08, "nearest of its 16"},
      {"colon form", "\x1b[38:5:4mX", 0x01, ""},
      {"24-bit, exact", "\x1b[38;2;170;85;0mX", 0x06, ""},
      {"24-bit, near", "\x1b[38;2;10;10;160mX", 0x01, "1 cell has"},
      {"background", "\x1b[48;5;2;38;5;15mX", 0x2F, ""},
      {"then a plain code", "\x1b[38;5;200;5mX", 0x8D, "1 cell has"},
      {"a code after the colour stays a code", "\x1b[48;2;0;0;170;31mX", 0x14, ""},
      {"unknown form of 38", "\x1b[38;7;5mX", 0x07, "ESC[38;7;5m"},
      {"underline and italics, named once", "\x1b[4mX\x1b[4;3mY", 0x07, "ESC[4m, ESC[3m"},
      {"a mode", "\x1b[?7hX", 0x07, "ESC[?7h"},
      {"a blink before ESC[?33h still blinks", "\x1b[5mX\x1b[?33hY", 0x87, "1 cell has a bright"},
      {"iCE colours on, then off again", "\x1b[?33h\x1b[?33l\x1b[5mX", 0x87, ""},
      {"iCE colours off under SAUCE's flag", "\x1b[?33l\x1b[5mX\x1a" + Sauce(80, true), 0x87, ""},
      {"erase below", "\x1b[JX", 0x07, "ESC[J"},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.what);
    const pack::AnsiImport imported = pack::ImportAnsi(c.art, 1);
    ASSERT_EQ(imported.problem, "");
    EXPECT_EQ(Placed(imported.image).cells[0].attribute, c.attribute);
    if (c.warning.empty()) {
      EXPECT_TRUE(imported.warnings.empty()) << imported.warnings.front();
    } else {
      ASSERT_EQ(imported.warnings.size(), 1u);
      EXPECT_NE(imported.warnings[0].find(c.warning), std::string::npos) << imported.warnings[0];
    }
  }
  EXPECT_NE(pack::ImportAnsi("\x1b[4;4;4mX\x1b[4m", 1).warnings.at(0).find("ESC[4m"), std::string::npos);
  EXPECT_EQ(pack::ImportAnsi("\x1b[4;4;4mX\x1b[4m", 1).warnings.at(0).find("ESC[4m, "), std::string::npos);
}

// Erasing the canvas costs what was drawn since the last erase, not the art's height: a
// megabyte of erases below a tall canvas is read at once (it took minutes), and an erase
// still reaches every row drawn before it, in the pen's background.
TEST(AnsiImport, EraseIsLinearAndStillErasesEveryRowDrawn) {
  std::string art = "\x1b[2000HX";
  while (art.size() < (size_t{1} << 20)) art += "\x1b[2J";
  const auto start = std::chrono::steady_clock::now();
  const pack::AnsiImport tall = pack::ImportAnsi(art, 1976);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(20));
  ASSERT_EQ(tall.problem, "");
  EXPECT_EQ(tall.rows, 2000);
  EXPECT_EQ(Placed(tall.image).cells[size_t{24} * 80].character, ' ');

  const pack::AnsiImport erased =
      pack::ImportAnsi("A\r\n\x1b[3;5HB\x1b[44m\x1b[2J\x1b[2;1HC\x1b[0m\x1b[2JD\x1b[41m\x1b[2J", 1);
  ASSERT_EQ(erased.problem, "");
  const console::Screen& screen = Placed(erased.image);
  for (const int cell : {0, 80, 2 * 80 + 4}) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(screen.cells[static_cast<size_t>(cell)].character, ' ');
    EXPECT_EQ(screen.cells[static_cast<size_t>(cell)].attribute, 0x47);
  }
  EXPECT_EQ(screen.cells[size_t{3} * 80].attribute, 0x07);  // below every row drawn: untouched
}

}  // namespace
