// The presenter: given the model and what the terminal shows, the exact bytes of a frame.
#include "console/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/size_notice.h"

namespace {

constexpr char kHide[] = "\x1b[?25l";
constexpr char kShow[] = "\x1b[?25h";

console::Screen Blank() {
  console::Screen screen{};
  screen.cells.fill(console::Cell{' ', 0x07});
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
  screen.attribute = 0x07;
  screen.windowTop = 1;
  screen.windowBottom = 24;
  return screen;
}

void Put(console::Screen& screen, int row, int column, const std::string& text, uint8_t attribute = 0x07) {
  for (size_t i = 0; i < text.size(); ++i) {
    screen.cells[(row - 1) * 80 + column - 1 + static_cast<int>(i)] =
        console::Cell{static_cast<uint8_t>(text[i]), attribute};
  }
}

// A front that has drawn `model` already, cursor shown at the model's cursor.
presenter::Front Settled(const console::Screen& model, int rows = 25, int columns = 80) {
  presenter::Front front;
  front.terminal.rows = rows;
  front.terminal.columns = columns;
  presenter::Begin(front, model, true);
  presenter::Frame(front, model);
  return front;
}

int Count(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

TEST(Presenter, FirstFrameAfterClearingDrawsEveryCellAndThenNothing) {
  const console::Screen model = Blank();
  presenter::Front front;
  presenter::Begin(front, model, true);
  // Home once, then each row reached by a carriage return and a line feed from the end of the last.
  std::string expected = kHide;
  for (int row = 1; row <= 25; ++row) {
    expected += row == 1 ? "\x1b[H\x1b[0;37;40m" : "\r\n";
    expected += std::string(80, ' ');
  }
  expected += "\x1b[H";
  expected += kShow;
  EXPECT_EQ(presenter::Frame(front, model), expected);
  EXPECT_EQ(presenter::Frame(front, model), "");
}

TEST(Presenter, WritesOnlyChangedCellsMovingAndColouringOnlyWhenNeeded) {
  console::Screen model = Blank();
  presenter::Front front = Settled(model);
  Put(model, 3, 5, "AB", 0x1C);  // light red on blue: ANSI counts red and blue the other way
  Put(model, 3, 9, "C", 0x1C);   // same colours, not adjacent
  Put(model, 3, 10, "D", 0x8E);  // adjacent, blinking yellow
  model.cursorRow = 3;
  model.cursorColumn = 11;  // where drawing left the terminal's cursor: no move needed
  // Known colours change by their parts alone; two cells on the same row are a step apart.
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) +
                                                "\x1b[3;5H\x1b[91;44mAB"
                                                "\x1b[2CC\x1b[93;40;5mD" +
                                                kShow);
  EXPECT_EQ(presenter::Frame(front, model), "");

  model.cursorRow = 20;
  model.cursorColumn = 7;
  EXPECT_EQ(presenter::Frame(front, model), "\x1b[20;7H");  // the cursor alone moves, still shown

  // Blinking ends only by a reset, which sends both colours again; then only what changes.
  Put(model, 3, 11, "E", 0x1C);
  Put(model, 3, 12, " ", 0x12);
  model.cursorRow = 3;
  model.cursorColumn = 13;
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) + "\x1b[3;11H\x1b[0;91;44mE\x1b[32m " + kShow);

  Put(model, 3, 5, "A", 0x1C);  // the same value again: nothing to do
  EXPECT_EQ(presenter::Frame(front, model), "");
}

TEST(Presenter, ColoursMapToSgr) {
  struct Case {
    uint8_t attribute;
    bool trueColour;
    const char* sgr;
    bool brightBackgrounds = false;
  };
  const Case cases[] = {
      {0x07, false, "\x1b[0;37;40m"},
      {0x08, false, "\x1b[0;90;40m"},
      {0x06, false, "\x1b[0;33;40m"},
      {0x71, false, "\x1b[0;34;47m"},
      {0x4F, false, "\x1b[0;97;41m"},
      {0x63, false, "\x1b[0;36;43m"},
      {0xA9, false, "\x1b[0;94;42;5m"},
      // Some terminals keep only ten SGR parameters: a reset and two exact colours take two.
      {0x06, true, "\x1b[0;38;2;170;85;0m\x1b[48;2;0;0;0m"},
      {0x1E, true, "\x1b[0;38;2;255;255;85m\x1b[48;2;0;0;170m"},
      {0xF8, true, "\x1b[0;38;2;85;85;85m\x1b[48;2;170;170;170;5m"},
      // Bit 7 as a bright background (the first frame drew every cell, so 7 on 0 is in force).
      {0x97, false, "\x1b[104m", true},
      {0xCE, false, "\x1b[93;101m", true},
      {0xF8, true, "\x1b[38;2;85;85;85;48;2;255;255;255m", true},
  };
  for (const Case& c : cases) {
    console::Screen model = Blank();
    model.brightBackgrounds = c.brightBackgrounds;
    presenter::Front front;
    front.terminal.trueColour = c.trueColour;
    presenter::Begin(front, model, false);
    presenter::Frame(front, model);
    Put(model, 1, 1, "x", c.attribute);
    // The cursor already stands at the cell: no move before it, a carriage return after it.
    EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) + c.sgr + "x\r" + kShow) << int{c.attribute};
  }
}

// With bright backgrounds on (the editor's iCE art), bit 7 is the bright half of the
// background instead of blinking, changed without a reset; turning them on draws every cell
// again, since the same cells look otherwise.
TEST(Presenter, BrightBackgroundsShowBit7AsTheBrightBackground) {
  console::Screen model = Blank();
  Put(model, 1, 1, "ab", 0x97);
  presenter::Front front = Settled(model);
  model.brightBackgrounds = true;
  const std::string redrawn = presenter::Frame(front, model);
  EXPECT_NE(redrawn.find("\x1b[0;37;104mab"), std::string::npos) << redrawn;
  EXPECT_GT(redrawn.size(), 2000u) << "every cell drawn again";
  EXPECT_EQ(Count(redrawn, ";5m"), 0);
  Put(model, 1, 2, "c", 0x17);
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) + "\x1b[C\x1b[44mc\r" + kShow);
}

TEST(Presenter, DrawsGlyphsNeverControlBytes) {
  console::Screen model = Blank();
  for (int c = 0; c < 256; ++c) model.cells[c] = console::Cell{static_cast<uint8_t>(c), 0x07};
  for (bool utf8 : {true, false}) {
    presenter::Front front;
    front.terminal.utf8 = utf8;
    presenter::Begin(front, model, true);
    std::string frame = presenter::Frame(front, model);
    // Take out the frame's own sequences and line moves; what is left is glyphs only.
    std::string glyphs;
    for (size_t i = 0; i < frame.size(); ++i) {
      if (frame.compare(i, 2, "\r\n") == 0) {
        ++i;
        continue;
      }
      if (frame[i] == '\x1b') {
        while (i < frame.size() && !(frame[i] >= 0x40 && frame[i] <= 0x7E && frame[i] != '[')) ++i;
        continue;
      }
      glyphs += frame[i];
    }
    for (unsigned char byte : glyphs) {
      ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << int{byte};
      if (!utf8) {
        ASSERT_LT(byte, 0x80);
      }
    }
    if (utf8) {
      EXPECT_EQ(glyphs.substr(0, 1 + 3 + 3), " \u263A\u263B");
      EXPECT_NE(glyphs.find("\u2190\u221F"), std::string::npos);  // codes 27 and 28
    } else {
      EXPECT_EQ(glyphs.substr(0, 3), " oO");
    }
  }
}

TEST(Presenter, AfterACommandOnlyCellsTheConsoleWritesAreDrawn) {
  console::Screen model = Blank();
  Put(model, 5, 1, "menu");
  presenter::Front front = Settled(model);
  presenter::Forget(front);
  model.cursorRow = 6;
  // The cursor is shown again where the command left off; no cell is touched.
  EXPECT_EQ(presenter::Frame(front, model), std::string("\x1b[6H") + kShow);

  presenter::Wrote(front, 4 * 80, 4);  // "menu" written again with its own value
  Put(model, 7, 1, "x");               // a new value, written without notice
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) + "\x1b[5H\x1b[0;37;40mmenu\x1b[7Hx\x1b[6H" + kShow);
  // Once drawn, a cell is known again: writing its value again costs nothing.
  presenter::Wrote(front, 4 * 80, 4);
  EXPECT_EQ(presenter::Frame(front, model), "");
}

TEST(Presenter, NotClearedStartDrawsOnlyWrittenCells) {
  console::Screen model = Blank();
  model.cursorRow = 12;
  presenter::Front front;
  presenter::Begin(front, model, false);
  EXPECT_EQ(presenter::Frame(front, model), std::string("\x1b[12H") + kShow);
  Put(model, 12, 1, "hi");
  presenter::Wrote(front, 11 * 80, 2);
  model.cursorColumn = 3;
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) + "\x1b[0;37;40mhi" + kShow);
}

TEST(Presenter, SmallTerminalShowsTheTopLeftAndIsWholeWhenEnlarged) {
  console::Screen model = Blank();
  for (int row = 1; row <= 25; ++row) Put(model, row, 1, std::string(80, 'a' + row % 26));
  model.cursorRow = 25;
  model.cursorColumn = 80;
  presenter::Front front;
  front.terminal.rows = 10;
  front.terminal.columns = 30;
  presenter::Begin(front, model, true);
  const std::string small = presenter::Frame(front, model);
  // Home, colours, cursor, hide/show; each later row by a line end after the cut-off row.
  EXPECT_EQ(Count(small, "\x1b["), 1 + 1 + 1 + 2);
  EXPECT_EQ(Count(small, "\r\n"), 9);
  EXPECT_NE(small.find("\r\n" + std::string(30, 'k') + "\r\x1b[29C"), std::string::npos);
  EXPECT_EQ(small.find("\x1b[11;"), std::string::npos);
  EXPECT_EQ(small.find(std::string(31, 'b')), std::string::npos);

  presenter::Resize(front, 25, 100);
  const std::string whole = presenter::Frame(front, model);
  // Every row again, each in one run (same colours), the first after a move home.
  EXPECT_EQ(Count(whole, "\r\n"), 24);
  EXPECT_NE(whole.find("\r\n" + std::string(80, 'z') + "\x1b[D"), std::string::npos);  // column 81 exists
}

TEST(Presenter, ScrolledWindowScrollsTheTerminalRows) {
  console::Screen model = Blank();
  for (int row = 1; row <= 25; ++row) Put(model, row, 1, "row" + std::to_string(row));
  presenter::Front front = Settled(model);
  presenter::Forget(front);
  presenter::Frame(front, model);
  presenter::Wrote(front, 23 * 80, 1);  // written at row 24, then moved up with the window

  // The model's window 1-24 scrolled twice; its bottom row is blank.
  for (int times = 0; times < 2; ++times) {
    for (int row = 1; row < 24; ++row) {
      for (int column = 0; column < 80; ++column) {
        model.cells[(row - 1) * 80 + column] = model.cells[row * 80 + column];
      }
    }
    Put(model, 24, 1, std::string(80, ' '));
    presenter::Scrolled(front, 1, 24);
  }
  // Row 22 holds row 24's text, drawn because it was written; row 23 holds unknown text
  // that moved with the terminal; row 24 is drawn blank.
  EXPECT_EQ(presenter::Frame(front, model), std::string(kHide) +
                                                "\x1b[1;24r\x1b[24H\x1b"
                                                "D\x1b"
                                                "D\x1b[r" +
                                                "\x1b[22H\x1b[0;37;40mr\r\n" + std::string(80, ' ') + "\r\n" +
                                                std::string(80, ' ') + "\x1b[H" + kShow);
  EXPECT_EQ(presenter::Frame(front, model), "");
}

TEST(Presenter, ScrollsThatTheTerminalCannotShowAreDrawn) {
  console::Screen model = Blank();
  presenter::Front front = Settled(model);
  Put(model, 5, 1, "x");
  presenter::Scrolled(front, 5, 5);  // a one-row window: no scroll region, just that row
  std::string frame = presenter::Frame(front, model);
  EXPECT_EQ(frame.find("r\x1b"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[5Hx" + std::string(79, ' ')), std::string::npos);

  for (int row = 1; row <= 24; ++row) Put(model, row, 1, std::string(80, 'a' + row));
  presenter::Front small = Settled(model, 20, 80);
  for (int row = 1; row <= 24; ++row) Put(model, row, 1, std::string(80, row < 24 ? 'a' + row + 1 : ' '));
  presenter::Scrolled(small, 1, 24);  // only rows 1-20 exist
  EXPECT_NE(presenter::Frame(small, model)
                .find("\x1b[1;20r\x1b[20H\x1b"
                      "D\x1b[r"),
            std::string::npos);
}

TEST(Presenter, PendingCursorShowsWhereTheNextCharacterGoes) {
  console::Screen model = Blank();
  presenter::Front front = Settled(model);
  model.cursorRow = 7;
  model.cursorColumn = 80;
  model.pending = true;
  EXPECT_EQ(presenter::Frame(front, model), "\x1b[8H");
  model.cursorRow = 24;  // the window's bottom row: the line end will scroll, not move down
  EXPECT_EQ(presenter::Frame(front, model), "\x1b[24H");
}

TEST(Presenter, LeaveResetsColoursAndShowsTheCursor) {
  console::Screen model = Blank();
  model.cursorRow = 24;
  presenter::Front front = Settled(model);
  EXPECT_EQ(presenter::Leave(front, model), std::string("\x1b[0m\x1b[24H") + kShow);
}

}  // namespace

TEST(Presenter, SmallTerminalGivesItsLastRowToTheSizeNoticeUntilLargeEnough) {
  console::Screen model = Blank();
  for (int row = 1; row <= 25; ++row) Put(model, row, 1, std::string(80, 'a' + row % 26));
  presenter::Front front;
  front.terminal.rows = 24;
  presenter::Begin(front, model, true);
  presenter::ShowNotice(front);
  const std::string first = presenter::Frame(front, model);
  EXPECT_NE(first.find("\x1b[24;1H\x1b[0;7m Terminal too small: wadplay needs 80x25, this one is 80x24 \x1b[0m\x1b[K"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find(std::string(80, 'y')), std::string::npos);  // row 24 stays the notice's
  EXPECT_EQ(presenter::Frame(front, model), "");

  // Changes on the notice's row wait; a scroll of the window stops above it.
  Put(model, 24, 1, "changed");
  presenter::Wrote(front, 23 * 80, 7);
  EXPECT_EQ(presenter::Frame(front, model), "");
  {
    // (On copies, and with the rows really moved: a scroll the frame would draw over anyway
    // is not sent.)
    presenter::Front scrolledFront = front;
    console::Screen scrolled = model;
    std::copy(model.cells.begin() + 80, model.cells.begin() + ptrdiff_t{24} * 80, scrolled.cells.begin());
    Put(scrolled, 24, 1, std::string(80, ' '));
    presenter::Scrolled(scrolledFront, 1, 24);
    EXPECT_NE(presenter::Frame(scrolledFront, scrolled).find("\x1b[1;23r"), std::string::npos);
  }

  // Hidden (a command runs, the run ends): the row is blanked, then drawn from the console.
  EXPECT_EQ(presenter::HideNotice(front), "\x1b[24;1H\x1b[0m\x1b[2K");
  EXPECT_NE(presenter::Frame(front, model).find("\x1b[24H\x1b[0;37;40mchanged"), std::string::npos);
  EXPECT_EQ(presenter::HideNotice(front), "");

  // Shown again, then the terminal is enlarged: no notice, every row drawn.
  presenter::ShowNotice(front);
  EXPECT_NE(presenter::Frame(front, model).find("0;7m"), std::string::npos);
  presenter::Resize(front, 25, 80);
  const std::string whole = presenter::Frame(front, model);
  EXPECT_EQ(whole.find("0;7m"), std::string::npos);
  EXPECT_NE(whole.find("\r\n" + std::string(80, 'z')), std::string::npos);  // row 25 after row 24
}

TEST(Presenter, TheModelsNoticeTakesTheLastRowOfAnyTerminalUntilItGoes) {
  console::Screen model = Blank();
  for (int row = 1; row <= 25; ++row) Put(model, row, 1, std::string(80, 'a' + row % 26));
  struct Case {
    int rows;
    int columns;
    std::string drawn;   // the notice's bytes
    std::string erased;  // what takes it away, before the row is drawn again
  };
  const std::string notice = "talk.manifest:5: unknown line \x9A";
  const Case cases[] = {
      {25, 80, "\x1b[25;1H\x1b[0;7mtalk.manifest:5: unknown line \xC3\x9C\x1b[0m\x1b[K", ""},
      // Larger: below the console, blanked when it goes. Smaller: before the size notice.
      {30, 90, "\x1b[30;1H\x1b[0;7mtalk.manifest:5: unknown line \xC3\x9C\x1b[0m\x1b[K", "\x1b[30;1H\x1b[0m\x1b[2K"},
      {20, 16, "\x1b[20;1H\x1b[0;7mtalk.manifest:5:\x1b[0m", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns);
    console::Screen shown = model;
    presenter::Front front = Settled(shown, c.rows, c.columns);
    presenter::ShowNotice(front);
    shown.notice = notice;
    const std::string first = presenter::Frame(front, shown);
    EXPECT_NE(first.find(c.drawn), std::string::npos) << first;
    EXPECT_EQ(first.find("Terminal too small"), std::string::npos);
    if (c.rows == 25) {
      EXPECT_EQ(first.find("zzzz"), std::string::npos);  // row 25 stays under the notice
    }
    EXPECT_EQ(presenter::Frame(front, shown), "");

    // Hidden for a command and shown again, it is drawn again; a new text replaces it.
    presenter::HideNotice(front);
    presenter::ShowNotice(front);
    EXPECT_NE(presenter::Frame(front, shown).find(c.drawn), std::string::npos);
    shown.notice = "other";
    EXPECT_NE(presenter::Frame(front, shown).find("\x1b[0;7mother\x1b[0m"), std::string::npos);

    shown.notice = "";
    const std::string gone = presenter::Frame(front, shown);
    EXPECT_EQ(gone.find("\x1b[0;7mother"), std::string::npos) << gone;
    EXPECT_EQ(gone.rfind(c.erased, 0), 0u) << gone;
    // The console's row 25 where the terminal has it; otherwise the size notice, now it may.
    const std::string after = c.rows >= 25 ? std::string(80, 'z') : "needs 80x25";
    EXPECT_NE(gone.find(after), std::string::npos) << gone;
  }
}

TEST(Presenter, SizeNoticeFitsTheTerminalWidth) {
  EXPECT_EQ(size_notice::Text(24, 80), " Terminal too small: wadplay needs 80x25, this one is 80x24 ");
  EXPECT_EQ(size_notice::Text(20, 100),
            " Terminal too small: wadplay needs 80x25, this one is 100x20. Enlarge it to see the whole screen. ");
  EXPECT_EQ(size_notice::Text(10, 30), " needs 80x25, is 30x10 ");
  EXPECT_EQ(size_notice::Text(5, 8), " needs 8");
  EXPECT_FALSE(size_notice::Needed(25, 80));
  EXPECT_TRUE(size_notice::Needed(30, 79));
}
