// The mark-up printer on the console model.
#include "console/markup.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"

namespace {

using testing_support::AttributeAt;
using testing_support::RowText;
using testing_support::RowTrimmed;

// Packs colours as the screen cells hold them: blink in bit 7, background in bits 4 to 6,
// foreground in the low four bits. Foregrounds from 16 up mean blinking, so Attr(28, 1) is 0x80 +
// 0x10 + 0x0C = 0x9C.
uint8_t Attr(int foreground, int background) {
  return static_cast<uint8_t>((foreground >= 16 ? 0x80 : 0) | (background << 4) | (foreground & 0x0F));
}

class Markup : public ::testing::Test {
 protected:
  // The terminal script and the console model are shared by all tests, so both start afresh here;
  // loops over cases reset the console again themselves.
  void SetUp() override {
    scripted::Reset();
    console::Reset();
  }
  static const console::Screen& Screen() { return console::Model(); }
};

TEST_F(Markup, EachCodeSetsItsColours) {
  const struct {
    char code;
    int foreground;
    int background;
  } cases[] = {
      {'1', 11, 0}, {'2', 14, 0}, {'3', 5, 0}, {'4', 15, 1}, {'5', 2, 0},  {'6', 28, 0}, {'7', 12, 0}, {'8', 28, 0},
      {'9', 0, 4},  {'a', 0, 0},  {'A', 8, 0}, {'b', 4, 0},  {'B', 12, 0}, {'c', 2, 0},  {'C', 10, 0}, {'d', 6, 0},
      {'D', 14, 0}, {'e', 1, 0},  {'E', 9, 0}, {'f', 5, 0},  {'F', 13, 0}, {'g', 3, 0},  {'G', 11, 0}, {'h', 7, 0},
      {'H', 15, 0}, {'I', 1, 7},  {'J', 4, 7}, {'K', 14, 1}, {'q', 25, 0},
  };
  for (const auto& c : cases) {
    console::Reset();
    console::SetColors(3, 5);  // whatever was in force is replaced whole
    console::PrintMarkup(std::string("~") + c.code + "x");
    EXPECT_EQ(AttributeAt(Screen(), 1, 1), Attr(c.foreground, c.background)) << c.code;
    // The cell shows the colours the "x" was printed in, the attribute those left in force
    // afterwards; a code has to set both.
    EXPECT_EQ(console::Attribute(), Attr(c.foreground, c.background)) << c.code;
    EXPECT_EQ(RowTrimmed(Screen(), 1), "x") << c.code;
  }
}

TEST_F(Markup, BackgroundCodesKeepTheForeground) {
  const struct {
    char code;
    int background;
  } cases[] = {{'i', 0}, {'j', 4}, {'k', 2}, {'l', 6}, {'m', 1}, {'n', 5}, {'o', 3}, {'p', 7}};
  for (const auto& c : cases) {
    console::Reset();
    // "~2" first sets 14 on 0, so a background code that touched the foreground would show:
    // "~2~jx" must give 14 on 4, 0x4E.
    console::PrintMarkup(std::string("~2~") + c.code + "x");
    EXPECT_EQ(AttributeAt(Screen(), 1, 1), Attr(14, c.background)) << c.code;
  }
  console::Reset();
  console::PrintMarkup("~6~m*");  // the blink of a blinking foreground stays too
  EXPECT_EQ(AttributeAt(Screen(), 1, 1), Attr(28, 1));
}

TEST_F(Markup, PlainTextAndOddCodes) {
  const struct {
    std::string text;
    std::string row;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"ab~", "ab"},  // a last "~" is dropped
      {"~", ""},
      {"a~~b", "a~b"},       // two "~" stand for one
      {"~~1", "~1"},         // ... and do not start a code
      {"~x~0~ ~.", "x0 ."},  // unlisted codes print themselves
      {"~Y~z", "Yz"},
  };
  for (const auto& c : cases) {
    console::Reset();
    // 11 on 1 differs from the 7 on 0 after a reset in both parts, so a code that wrongly fell
    // back to the defaults would be noticed.
    console::SetColors(11, 1);
    console::PrintMarkup(c.text);
    EXPECT_EQ(RowTrimmed(Screen(), 1), c.row) << c.text;
    // The cursor counts only what was printed: "a~~b" puts three characters on the row and leaves
    // the cursor in column 4.
    EXPECT_EQ(console::CursorColumn(), static_cast<int>(c.row.size()) + 1) << c.text;
    EXPECT_EQ(console::Attribute(), Attr(11, 1)) << c.text;  // none of these changes colours
    for (size_t i = 0; i < c.row.size(); ++i) EXPECT_EQ(AttributeAt(Screen(), 1, static_cast<int>(i) + 1), Attr(11, 1));
  }
}

TEST_F(Markup, ColoursStayAfterTheCall) {
  // The code stands last with no text after it, yet it must still take effect for the plain Print
  // that follows.
  console::PrintMarkup("A~1");
  EXPECT_EQ(AttributeAt(Screen(), 1, 1), Attr(7, 0));  // printed in the old colours
  EXPECT_EQ(console::Attribute(), Attr(11, 0));
  console::Print("B");
  EXPECT_EQ(AttributeAt(Screen(), 1, 2), Attr(11, 0));
}

TEST_F(Markup, LineEndsAndCase) {
  // The first "~!" ends row 1 and the second ends the empty row 2. Codes differ by case: "~b"
  // gives foreground 4 and "~B" gives 12.
  console::PrintMarkup("one~!~!two~bX~BY");
  EXPECT_EQ(RowTrimmed(Screen(), 1), "one");
  EXPECT_EQ(RowTrimmed(Screen(), 2), "");
  EXPECT_EQ(RowTrimmed(Screen(), 3), "twoXY");
  EXPECT_EQ(AttributeAt(Screen(), 3, 4), Attr(4, 0));
  EXPECT_EQ(AttributeAt(Screen(), 3, 5), Attr(12, 0));
}

TEST_F(Markup, CodeZDrawsTwoBlinkingBlocksAndLeavesSevenOnZero) {
  // "~4" puts 15 on 1 in force first, which shows that "~Z" ends on 7 on 0 and does not bring back
  // the colours before it.
  console::PrintMarkup("~4~Z");
  EXPECT_EQ(Screen().cells[0].character, 219);
  EXPECT_EQ(Screen().cells[1].character, 219);
  EXPECT_EQ(AttributeAt(Screen(), 1, 1), Attr(20, 7));
  EXPECT_EQ(AttributeAt(Screen(), 1, 2), Attr(23, 4));
  EXPECT_EQ(console::Attribute(), Attr(7, 0));
}

// A piece is the text between two codes. It is measured against the columns left in its row and
// moves down whole if it is too long, so a change of colour is also a place where a line may
// break.
TEST_F(Markup, EachPieceFitsItsLineWhole) {
  console::SetCursor(1, 75);
  console::PrintMarkup("~2ELEVEN-CHAR");  // 11 characters, 6 columns left: the next line
  EXPECT_EQ(RowTrimmed(Screen(), 1), "");
  EXPECT_EQ(RowTrimmed(Screen(), 2), "ELEVEN-CHAR");
  console::SetCursor(5, 75);
  // Columns 75 to 80 are six cells, so a piece of exactly six stays. Measured together with "z" it
  // would be seven and would move down too.
  console::PrintMarkup("~2SIX-CH~3z");  // 6 characters fill the line; the next piece wraps alone
  EXPECT_EQ(RowText(Screen(), 5).substr(74), "SIX-CH");
  EXPECT_EQ(RowTrimmed(Screen(), 6), "z");
  EXPECT_EQ(AttributeAt(Screen(), 6, 1), Attr(5, 0));
}

}  // namespace
