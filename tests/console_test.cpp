// The console model: colours, window, cursor, the fit rule, scrolling and range faults.
#include "console/console.h"

#include <gtest/gtest.h>

#include "base/fault.h"
#include "support/fault_of.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"

namespace {

using testing_support::AttributeAt;
using testing_support::FaultOf;
using testing_support::RowTrimmed;

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    console::Reset();
  }
  const console::Screen& screen() { return console::Model(); }
};

TEST_F(ConsoleModel, AttributesCombineColoursAndBlinkAndKeepOmittedOnes) {
  console::SetColors(14, 1);
  EXPECT_EQ(console::Attribute(), 0x1E);
  console::SetColors(28, std::nullopt);  // light red, blinking; background stays blue
  EXPECT_EQ(console::Attribute(), 0x9C);
  console::SetColors(std::nullopt, 4);
  EXPECT_EQ(console::Attribute(), 0xCC);
  console::Print("x");
  EXPECT_EQ(AttributeAt(screen(), 1, 1), 0xCC);
}

TEST_F(ConsoleModel, FitRuleMovesAWholeTextToTheNextLineUnlessInColumnOne) {
  console::SetCursor(3, 75);
  console::Print("ABCDEFGHIJK");  // 11 characters, 6 columns left
  EXPECT_EQ(RowTrimmed(screen(), 3), "");
  EXPECT_EQ(RowTrimmed(screen(), 4), "ABCDEFGHIJK");
  console::SetCursor(5, 75);
  console::Print("ABCDEF");  // fills the line exactly
  EXPECT_EQ(RowTrimmed(screen(), 5).substr(74), "ABCDEF");
  console::SetCursor(6, 1);
  console::Print(std::string(100, 'x'));  // from column 1 a long text wraps in place
  EXPECT_EQ(RowTrimmed(screen(), 6), std::string(80, 'x'));
  EXPECT_EQ(RowTrimmed(screen(), 7), std::string(20, 'x'));
}

TEST_F(ConsoleModel, ColumnEightyLeavesThePendingCursor) {
  console::SetCursor(2, 80);
  console::Print("A");
  EXPECT_EQ(console::CursorRow(), 3);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(screen().cursorRow, 2);  // nothing moved yet
  console::Print("B");
  EXPECT_EQ(RowTrimmed(screen(), 3), "B");

  // On the window's last row the pending cursor reports that row and scrolls only when used.
  console::SetCursor(24, 80);
  console::Print("Z");
  EXPECT_EQ(console::CursorRow(), 24);
  EXPECT_EQ(scripted::Scrolls(), 0);
  console::Print("Y");
  EXPECT_EQ(scripted::Scrolls(), 1);
  EXPECT_EQ(RowTrimmed(screen(), 23).back(), 'Z');
  EXPECT_EQ(RowTrimmed(screen(), 24), "Y");

  // A line end while pending is the one it was waiting for, not a second one.
  console::SetCursor(10, 1);
  console::PrintLine(std::string(80, '='));
  EXPECT_EQ(console::CursorRow(), 11);
  console::Print("next");
  EXPECT_EQ(RowTrimmed(screen(), 11), "next");
}

TEST_F(ConsoleModel, LineEndScrollsOnlyTheWindowAndBlanksItsBottomInTheCurrentColours) {
  console::SetCursor(25, 1);
  console::Print("status");
  console::SetPrintWindow(5, 7);
  console::PrintLine("one");
  console::PrintLine("two");
  console::PrintLine("three");
  console::SetColors(15, 1);
  console::PrintLine("four");
  EXPECT_EQ(RowTrimmed(screen(), 4), "");
  EXPECT_EQ(RowTrimmed(screen(), 5), "three");
  EXPECT_EQ(RowTrimmed(screen(), 6), "four");
  EXPECT_EQ(RowTrimmed(screen(), 7), "");
  EXPECT_EQ(AttributeAt(screen(), 7, 40), 0x1F);
  EXPECT_EQ(RowTrimmed(screen(), 25), "status");
  EXPECT_EQ(console::CursorRow(), 7);

  // From row 25 below the window a line end scrolls the window and lands on its bottom row.
  console::SetCursor(25, 10);
  console::PrintLine("");
  EXPECT_EQ(console::CursorRow(), 7);
  EXPECT_EQ(RowTrimmed(screen(), 5), "four");
  // The terminal hears of the scroll before the blanked bottom row is written: told the other
  // way round, it would draw the row above, over a command's text that only moved.
  EXPECT_EQ(scripted::LastNotices(), "S5-7 W480+80 S5-7 W480+80");
}

TEST_F(ConsoleModel, ClearingKeepsRowsOutsideTheWindowForClearWindowOnly) {
  console::Print("top");
  console::SetCursor(25, 1);
  console::Print("bottom");
  console::SetPrintWindow(24, 25);
  console::ClearWindow();
  EXPECT_EQ(RowTrimmed(screen(), 1), "top");
  EXPECT_EQ(RowTrimmed(screen(), 25), "");
  console::ResetPrintWindow();
  console::SetColors(12, 0);
  console::ClearScreen();
  EXPECT_EQ(RowTrimmed(screen(), 1), "");
  EXPECT_EQ(AttributeAt(screen(), 25, 80), 0x0C);
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(console::CursorColumn(), 1);
}

TEST_F(ConsoleModel, NumberFormAndItsFit) {
  console::PrintNumber(42);
  console::PrintNumber(-7);
  console::PrintNumber(0);
  console::PrintNumber(INT32_MIN);
  EXPECT_EQ(RowTrimmed(screen(), 1), " 42 -7  0 -2147483648");
  console::SetCursor(2, 78);
  console::PrintNumber(123);  // " 123 " is five characters: only three columns are left
  EXPECT_EQ(RowTrimmed(screen(), 2), "");
  EXPECT_EQ(RowTrimmed(screen(), 3), " 123");
}

TEST_F(ConsoleModel, PutCellChangesOnlyWhatItIsGiven) {
  console::SetCursor(4, 4);
  console::PutCell(1999, 'Q', std::nullopt);
  console::PutCell(0, std::nullopt, 0x9E);
  EXPECT_EQ(screen().cells[1999], (console::Cell{'Q', 0x07}));
  EXPECT_EQ(screen().cells[0], (console::Cell{' ', 0x9E}));
  EXPECT_EQ(console::CursorRow(), 4);
  EXPECT_EQ(scripted::Scrolls(), 0);
}

TEST_F(ConsoleModel, EveryArgumentOutOfRangeIsFaultFive) {
  void (*const cases[])() = {
      [] { console::SetColors(32); },
      [] { console::SetColors(-1); },
      [] { console::SetColors(0, 8); },
      [] { console::SetCursor(0, 1); },
      [] { console::SetCursor(26, 1); },
      [] { console::SetCursor(1, 81); },
      [] { console::SetCursor(1, 0); },
      [] { console::SetPrintWindow(5, 4); },
      [] { console::SetPrintWindow(0, 4); },
      [] { console::SetPrintWindow(1, 26); },
      [] { console::PutCell(2000, 'x', 1); },
      [] { console::PutCell(-1, 'x', 1); },
      [] { console::Beep(36, 1); },
      [] { console::Beep(32768, 1); },
      [] { console::Beep(440, -1); },
      // Outside the window only row 25 may be addressed.
      [] {
        console::SetPrintWindow(5, 10);
        console::SetCursor(11, 1);
      },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    console::Reset();
    EXPECT_EQ(FaultOf(cases[i]), fault::kIllegalFunctionCall) << "case " << i;
  }
  console::SetPrintWindow(5, 10);
  EXPECT_EQ(FaultOf([] { console::SetCursor(25, 80); }), 0);
}

}  // namespace
