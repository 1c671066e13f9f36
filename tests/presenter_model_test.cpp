// The presenter judged by what the terminal shows: every frame goes through the terminal
// model, which must accept each byte and then show what the console holds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/presenter_rig.h"
#include "support/terminal_model.h"

namespace {

using terminal_model::Colour;
using terminal_model::Pen;

int CellOf(int row, int column) { return (row - 1) * console::kColumns + (column - 1); }

// Every character and every attribute somewhere on the screen, shifted by `shift`.
void FillAll(rig::Rig& rig, int shift) {
  for (int cell = 0; cell < console::kCells; ++cell) {
    rig::Put(rig, cell,
             console::Cell{static_cast<uint8_t>(cell + shift), static_cast<uint8_t>(cell / 7 + cell * 3 + shift)});
  }
}

// Rows of text, one per row of the print window, each naming its row.
void FillRows(rig::Rig& rig, int top, int bottom, const std::string& tag) {
  for (int row = top; row <= bottom; ++row) {
    rig::PutText(rig, row, 1, tag + std::to_string(row), static_cast<uint8_t>(0x10 * (row % 8) + (row + 9) % 16));
  }
}

// --- The model itself -------------------------------------------------------------------

TEST(TerminalModel, RefusesWhatThePresenterNeverSends) {
  const char* refused[] = {
      "\a",
      "\b",
      "\t",
      "\x7f",
      "\x1b",
      "\x1b[",
      "\x1b[1m",
      "\x1b[38;5;3m",
      "\x1b[38;2;1;2m",
      "\x1b[38;2;1;2;256m",
      "\x1b[4m",
      "\x1b[?1049h",
      "\x1b[?25",
      "\x1b[6n",
      "\x1b[2;2;2H",
      "\x1b[26;1H",
      "\x1b[1;81H",
      "\x1b[5C\x1b[80C",
      "\x1b[2D",
      "\x1b[5;5r",
      "\x1b[1;26r",
      "\x1b[3J",
      "\x1bM",
      "\033c",
      "\x1b[>c",
      "\x1b[1 q",
      "\xc3",
      "\xc3(",
      "\xc2\x85",
      "\xed\xa0\x80",
      "\xc0\xa0",
      "\x1b[99999H",
  };
  for (const char* bytes : refused) {
    terminal_model::Terminal terminal = terminal_model::Make(25, 80);
    EXPECT_NE(terminal_model::Apply(terminal, bytes), "") << testing::PrintToString(std::string(bytes));
  }
}

TEST(TerminalModel, WrapsAfterTheLastColumnOnlyWhenTheNextGlyphComes) {
  terminal_model::Terminal terminal = terminal_model::Make(3, 80);
  ASSERT_EQ(terminal_model::Apply(terminal, "\x1b[1;79Hab"), "");
  EXPECT_EQ(terminal.cursorRow, 1);
  EXPECT_EQ(terminal.cursorColumn, 80);
  ASSERT_EQ(terminal_model::Apply(terminal, "\xe2\x98\xba"), "");  // U+263A goes to the next row
  EXPECT_EQ(terminal_model::RowText(terminal, 1, 80).substr(78), "ab");
  EXPECT_EQ(At(terminal, 2, 1).glyph, U'\u263A');
  // A move cancels the wrap; at the bottom the wrap scrolls the screen.
  ASSERT_EQ(terminal_model::Apply(terminal, "\x1b[3;80Hx\x1b[3;80Hy"), "");
  EXPECT_EQ(terminal.cursorRow, 3);
  ASSERT_EQ(terminal_model::Apply(terminal, "z"), "");
  EXPECT_EQ(At(terminal, 2, 80).glyph, U'y');
  EXPECT_EQ(At(terminal, 3, 1).glyph, U'z');
  EXPECT_EQ(At(terminal, 1, 1).glyph, U'\u263A');
}

TEST(TerminalModel, ScrollsOnlyTheRegionAndErasesInThePensBackground) {
  terminal_model::Terminal terminal = terminal_model::Make(5, 10);
  ASSERT_EQ(terminal_model::Apply(terminal, "1\r\n2\r\n3\r\n4\r\n5"), "");
  ASSERT_EQ(terminal_model::Apply(terminal,
                                  "\x1b[2;4r\x1b[4;1H\x1b[0;44m\x1b"
                                  "D\x1b[r"),
            "");
  std::string firstColumn;
  for (int row = 1; row <= 5; ++row) firstColumn += terminal_model::Utf8(At(terminal, row, 1).glyph);
  EXPECT_EQ(firstColumn, "134 5");
  EXPECT_EQ(At(terminal, 4, 1).pen.background, (Colour{Colour::Kind::kIndexed, 4}));
  EXPECT_EQ(terminal.cursorRow, 1);  // DECSTBM homes the cursor

  ASSERT_EQ(terminal_model::Apply(terminal, "\x1b[3;4H\x1b[0;38;2;1;2;3m\x1b[48;2;4;5;6;5m\x1b[K\x1b[1J"), "");
  EXPECT_EQ(At(terminal, 3, 10).glyph, U' ');
  EXPECT_EQ(At(terminal, 3, 10).pen.background, (Colour{Colour::Kind::kRgb, 0x040506}));
  EXPECT_EQ(At(terminal, 5, 1).glyph, U'5');
  EXPECT_EQ(terminal_model::RowText(terminal, 1, 10), std::string(10, ' '));
  EXPECT_TRUE(terminal.pen.blink);
  EXPECT_EQ(terminal.pen.foreground, (Colour{Colour::Kind::kRgb, 0x010203}));
  ASSERT_EQ(terminal_model::Apply(terminal, "\x1b[2C\x1b[3D\x1b[25;39;49m"), "");
  EXPECT_EQ(terminal.cursorColumn, 3);
  EXPECT_EQ(terminal.pen, terminal_model::Pen{});
}

TEST(TerminalModel, ComparisonNamesTheRowTheColumnAndBothCells) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, true);
  ASSERT_EQ(rig::Present(rig), "");
  rig::PutText(rig, 3, 1, "hello", 0x1E);
  ASSERT_EQ(rig::Present(rig), "");
  At(rig.terminal, 3, 4).glyph = U'p';
  At(rig.terminal, 3, 5).pen.foreground = Colour{};
  const std::string differs =
      rig::Compare(rig.terminal, rig.screen, rig.owned, rig.front.terminal.utf8, rig.front.terminal.trueColour);
  EXPECT_NE(differs.find("2 cell(s) differ; the first at row 3, column 4"), std::string::npos) << differs;
  EXPECT_NE(differs.find("terminal |help"), std::string::npos) << differs;
  EXPECT_NE(differs.find("console  |hello"), std::string::npos) << differs;
  EXPECT_NE(differs.find("'l' U+006C, foreground ANSI 11, background ANSI 4"), std::string::npos) << differs;
}

// --- The presenter --------------------------------------------------------------------------

struct Size {
  int rows;
  int columns;
};
constexpr Size kSizes[] = {{25, 80}, {24, 80}, {10, 30}, {30, 120}, {1, 1}, {25, 79}};

TEST(PresenterModel, EveryGlyphAndColourInEveryMode) {
  for (const bool utf8 : {true, false}) {
    for (const bool trueColour : {false, true}) {
      for (const bool bce : {false, true}) {
        SCOPED_TRACE(testing::Message() << "utf8 " << utf8 << " trueColour " << trueColour << " bce " << bce);
        rig::Rig rig;
        rig::Start(rig, 25, 80, true, utf8, trueColour, bce);
        FillAll(rig, 0);
        ASSERT_EQ(rig::Present(rig), "");
        FillAll(rig, 1);  // every cell differs
        ASSERT_EQ(rig::Present(rig), "");
        ASSERT_EQ(rig::Leave(rig), "");
        FillAll(rig, 2);  // colours are sent again after leaving
        ASSERT_EQ(rig::Present(rig), "");
      }
    }
  }
}

// The CSI finals of the erases a frame holds: J, K and X.
std::string Erases(const std::string& frame) {
  std::string finals;
  for (size_t at = frame.find("\x1b["); at != std::string::npos; at = frame.find("\x1b[", at + 1)) {
    const size_t final = frame.find_first_not_of("0123456789;?", at + 2);
    if (final != std::string::npos && std::string_view("JKX").find(frame[final]) != std::string_view::npos) {
      finals += frame[final];
    }
  }
  return finals;
}

TEST(PresenterModel, RunsOfBlanksAreErasedOnlyWhereTheEraseTakesTheBackground) {
  struct Case {
    const char* what;
    int row;  // the row of text "ab", blanks to `blanksTo`, then "cd" unless at the edge
    int blanksTo;
    bool rowsBelow;       // the rows below are blanked too
    const char* withBce;  // the erases a terminal with back-colour erase gets
  };
  const Case cases[] = {
      {"a long run inside a row", 3, 60, false, "X"},
      {"a short run inside a row: blanks are cheaper", 3, 7, false, ""},
      {"a run to the end of the row", 3, 80, false, "K"},
      {"a run to the end of the screen", 20, 80, true, "J"},
  };
  for (const bool utf8 : {true, false}) {
    for (const bool bce : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", utf8 " << utf8 << " bce " << bce);
        rig::Rig rig;
        rig::Start(rig, 25, 80, true, utf8, true, bce);
        FillAll(rig, 3);
        ASSERT_EQ(rig::Present(rig), "");
        // Blank from the text on: the rest of the screen, or the run only.
        const int to = c.rowsBelow ? console::kCells : CellOf(c.row, c.blanksTo) + 1;
        for (int cell = CellOf(c.row, 3); cell < to; ++cell) rig::Put(rig, cell, console::Cell{' ', 0x1E});
        rig::PutText(rig, c.row, 1, "ab", 0x1E);
        if (c.blanksTo < 80) rig::PutText(rig, c.row, c.blanksTo + 1, "cd", 0x1E);
        ASSERT_EQ(rig::Present(rig), "");
        EXPECT_EQ(Erases(rig.lastFrame), bce ? c.withBce : "");
      }
    }
  }
}

TEST(PresenterModel, FirstFrameAndPartialChangesOnEverySize) {
  for (const Size size : kSizes) {
    for (const bool bce : {false, true}) {
      SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns << " bce " << bce);
      rig::Rig rig;
      rig::Start(rig, size.rows, size.columns, true, true, false, bce);
      FillAll(rig, 5);
      ASSERT_EQ(rig::Present(rig), "");
      std::minstd_rand random(size.rows * 1000 + size.columns);
      for (int frame = 0; frame < 60; ++frame) {
        const int changes = static_cast<int>(random() % 40);
        for (int i = 0; i < changes; ++i) {
          // Runs of cells in one colour, and single cells: the presenter's adjacent and far
          // moves; runs of blanks, short and long, for the erases.
          const int first = static_cast<int>(random() % console::kCells);
          const bool blanks = random() % 3 == 0;
          const int length = static_cast<int>(random() % (blanks ? 90 : 6)) + 1;
          const auto attribute = static_cast<uint8_t>(random());
          for (int cell = first; cell < std::min(first + length, console::kCells); ++cell) {
            rig::Put(rig, cell, console::Cell{blanks ? uint8_t{' '} : static_cast<uint8_t>(random()), attribute});
          }
        }
        rig.screen.cursorRow = static_cast<int>(random() % 25) + 1;
        rig.screen.cursorColumn = static_cast<int>(random() % 80) + 1;
        rig.screen.pending = rig.screen.cursorColumn == 80 && random() % 2 == 0;
        ASSERT_EQ(rig::Present(rig), "") << "frame " << frame;
      }
    }
  }
}

TEST(PresenterModel, ScrollsOfThePrintWindow) {
  struct Case {
    int top;
    int bottom;
    int scrolls;  // before one frame
    Size size;
  };
  const Case cases[] = {
      {1, 24, 1, {25, 80}},  {1, 24, 3, {25, 80}},  {1, 25, 2, {25, 80}},  {5, 20, 4, {25, 80}},
      {10, 10, 2, {25, 80}}, {24, 25, 3, {25, 80}}, {1, 24, 30, {25, 80}}, {1, 24, 2, {20, 80}},
      {18, 24, 2, {20, 80}}, {21, 24, 1, {20, 80}}, {1, 24, 2, {25, 40}},  {3, 12, 2, {30, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "-" << c.bottom << " x" << c.scrolls << " on " << c.size.rows << "x"
                                    << c.size.columns);
    rig::Rig rig;
    rig::Start(rig, c.size.rows, c.size.columns, true);
    FillRows(rig, 1, 25, "row");
    ASSERT_EQ(rig::Present(rig), "");
    for (int scroll = 0; scroll < c.scrolls; ++scroll) {
      rig::Scroll(rig, c.top, c.bottom, static_cast<uint8_t>(0x17 + scroll));
      rig::PutText(rig, c.bottom, 1, "line " + std::to_string(scroll), 0x1E);
    }
    ASSERT_EQ(rig::Present(rig), "");
    // Then two windows in one frame: the first window's scrolls are sent before the second's.
    rig::Scroll(rig, c.top, c.bottom);
    rig::Scroll(rig, 1, 25);
    rig::Scroll(rig, c.top, c.bottom);
    ASSERT_EQ(rig::Present(rig), "");
  }
}

// A print scrolls the window, then the key loop places the user screen again: the frame
// draws over the scrolled rows, so the scrolls are not sent, and a screen placed back as it
// was costs nothing.
TEST(PresenterModel, ScrollsTheFrameDrawsOverAreNotSent) {
  const auto userScreen = [](rig::Rig& rig, int changedRow) {
    for (int row = 1; row <= 25; ++row) {
      const char letter = static_cast<char>((row == changedRow ? 'a' : 'A') + row);
      rig::PutText(rig, row, 1, std::string(80, letter), static_cast<uint8_t>(0x10 * (row % 8) + 15 - row % 16));
    }
  };
  for (int changedRow : {0, 7}) {
    SCOPED_TRACE(changedRow);
    rig::Rig rig;
    rig::Start(rig, 25, 80, true);
    userScreen(rig, 0);
    ASSERT_EQ(rig::Present(rig), "");
    for (int scroll = 0; scroll < 3; ++scroll) {
      rig::Scroll(rig, 1, 24);
      rig::PutText(rig, 24, 1, "printed", 0x1E);
    }
    userScreen(rig, changedRow);
    ASSERT_EQ(rig::Present(rig), "");
    if (changedRow == 0) {
      EXPECT_EQ(rig.lastFrameBytes, 0u);
    } else {
      EXPECT_LT(rig.lastFrameBytes, 120u);  // the one row, not three scrolls and 24 rows
    }
  }
}

TEST(PresenterModel, AfterACommandOnlyWrittenCellsAreDrawnAndTheCommandsTextScrollsAlong) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, true);
  FillRows(rig, 1, 25, "menu ");
  ASSERT_EQ(rig::Present(rig), "");
  // The command scrolls the whole terminal, leaves odd colours and hides the cursor.
  std::string output = "\x1b[25;1H\x1b[0;38;2;9;9;9m\x1b[48;2;200;0;0m";
  for (int line = 0; line < 30; ++line) output += "output line " + std::to_string(line) + "\r\n";
  output += "\x1b[?25l$ ";
  ASSERT_EQ(rig::Command(rig, output), "");
  ASSERT_EQ(rig::Present(rig), "");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 24, 14), "output line 29");  // left alone

  // Written cells are drawn, even with the value they had; the rest scrolls with the window.
  rig::PutText(rig, 5, 1, "menu 5", 0x10 * 5 + 14);
  rig::PutText(rig, 24, 1, "typed", 0x70);
  ASSERT_EQ(rig::Present(rig), "");
  for (int scroll = 0; scroll < 3; ++scroll) rig::Scroll(rig, 1, 24, 0x07);
  ASSERT_EQ(rig::Present(rig), "");
  // The written part of the row is the console's, the rest still the command's.
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 21, 14), "typedt line 29");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 2, 6), "menu 5");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 20, 14), "output line 28");
  ASSERT_EQ(rig::Leave(rig), "");
}

TEST(PresenterModel, AnEraseAfterACommandStopsAtTheCommandsText) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, true, true, false, true);
  FillRows(rig, 1, 25, "menu ");
  ASSERT_EQ(rig::Present(rig), "");
  std::string output = "\x1b[20;1H";
  for (int line = 0; line < 5; ++line) output += std::string(70, 'o') + "\r\n";
  ASSERT_EQ(rig::Command(rig, output), "");
  // The console writes a field of blanks over part of the command's text and blanks a row of
  // its own below it: the first is erased by ECH, the second by EL, and nothing more.
  for (int column = 5; column <= 40; ++column) rig::Put(rig, CellOf(21, column), console::Cell{' ', 0x17});
  for (int column = 1; column <= 80; ++column) rig::Put(rig, CellOf(25, column), console::Cell{' ', 0x17});
  ASSERT_EQ(rig::Present(rig), "");
  EXPECT_EQ(Erases(rig.lastFrame), "XK");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 21, 44), "oooo" + std::string(36, ' ') + "oooo");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 22, 70), std::string(70, 'o'));
  ASSERT_EQ(rig::Leave(rig), "");
}

TEST(PresenterModel, NotClearedStartDrawsOnlyWrittenCells) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, false);
  ASSERT_EQ(rig::Present(rig), "");
  const std::string leftover = terminal_model::RowText(rig.terminal, 12, 80);
  rig::PutText(rig, 12, 1, "hi", 0x07);
  rig.screen.cursorColumn = 3;
  ASSERT_EQ(rig::Present(rig), "");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 12, 80), "hi" + leftover.substr(2));
  rig::Scroll(rig, 1, 24);
  ASSERT_EQ(rig::Present(rig), "");
  EXPECT_EQ(terminal_model::RowText(rig.terminal, 11, 80), "hi" + leftover.substr(2));
}

TEST(PresenterModel, ResizesRedrawWhatFits) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, true);
  FillAll(rig, 9);
  rig.screen.cursorRow = 25;
  rig.screen.cursorColumn = 80;
  ASSERT_EQ(rig::Present(rig), "");
  for (const Size size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
    rig::Scroll(rig, 2, 24);  // not yet sent when the size changes
    rig::Resize(rig, size.rows, size.columns);
    ASSERT_EQ(rig::Present(rig), "");
    rig::PutText(rig, 1, 1, "top", 0x4F);
    rig::Scroll(rig, 1, 24);
    ASSERT_EQ(rig::Present(rig), "");
    ASSERT_EQ(rig::Command(rig, "$ ls\r\n"), "");
    rig::Resize(rig, size.rows, size.columns);  // a resize while the command's text shows
    ASSERT_EQ(rig::Present(rig), "");
  }
}

// The cells of a terminal larger than the console that lie outside its 80 x 25 and are not
// blank in the default colours: "" when there are none, else the first.
std::string OutsideNotBlank(const terminal_model::Terminal& terminal) {
  for (int row = 1; row <= terminal.rows; ++row) {
    for (int column = 1; column <= terminal.columns; ++column) {
      const terminal_model::Cell& cell = terminal_model::At(terminal, row, column);
      if ((row > console::kRows || column > console::kColumns) && (cell.glyph != U' ' || cell.pen != Pen{})) {
        return "row " + std::to_string(row) + " column " + std::to_string(column);
      }
    }
  }
  return "";
}

// What lies outside the console on a larger terminal (a command's text, what a terminal that
// grew shows of its own) is blanked once the whole console is drawn after a command or a
// resize; a frame that draws only part of the console leaves the command's text.
TEST(PresenterModel, OutsideTheConsoleIsBlankOnceTheWholeConsoleIsDrawn) {
  for (const bool bce : {false, true}) {
    SCOPED_TRACE(testing::Message() << "bce " << bce);
    rig::Rig rig;
    rig::Start(rig, 30, 100, true, true, false, bce);
    FillAll(rig, 3);
    ASSERT_EQ(rig::Present(rig), "");
    ASSERT_EQ(rig::Command(rig, "\x1b[28;1H\x1b[41mBELOW\x1b[3;85HRIGHT\x1b[25;1H"), "");
    rig::PutText(rig, 1, 1, "top", 0x4F);
    ASSERT_EQ(rig::Present(rig), "");
    EXPECT_EQ(terminal_model::RowText(rig.terminal, 28, 5), "BELOW");
    FillAll(rig, 4);
    ASSERT_EQ(rig::Present(rig), "");
    EXPECT_EQ(OutsideNotBlank(rig.terminal), "");
    // Grown from small to large, the terminal may show anything outside (the model: U+FFFD).
    rig::Resize(rig, 20, 70);
    ASSERT_EQ(rig::Present(rig), "");
    rig::Resize(rig, 32, 120);
    ASSERT_EQ(rig::Present(rig), "");
    EXPECT_EQ(OutsideNotBlank(rig.terminal), "");
    ASSERT_EQ(rig::Leave(rig), "");
  }
}

TEST(PresenterModel, BlinkingCellsAndThePendingCursor) {
  rig::Rig rig;
  rig::Start(rig, 25, 80, true);
  ASSERT_EQ(rig::Present(rig), "");
  // Blinking and steady cells side by side, on every background, and blinking blanks.
  for (int background = 0; background < 8; ++background) {
    for (int column = 1; column <= 80; ++column) {
      const auto attribute = static_cast<uint8_t>((column % 2 ? 0x80 : 0) | background << 4 | column % 16);
      rig::Put(rig, CellOf(background + 1, column),
               console::Cell{static_cast<uint8_t>(column % 3 ? 'B' : ' '), attribute});
    }
  }
  for (const int row : {7, 24, 25}) {
    rig.screen.cursorRow = row;
    rig.screen.cursorColumn = 80;
    rig.screen.pending = true;
    ASSERT_EQ(rig::Present(rig), "") << row;
  }
  rig.screen.windowBottom = 20;
  rig.screen.cursorRow = 25;  // below the window: its line end scrolls the window
  ASSERT_EQ(rig::Present(rig), "");
  ASSERT_EQ(rig::Leave(rig), "");
}

}  // namespace
