// Key choice and the line input field on the console model with scripted keys.
#include "console/input.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "console/console.h"
#include "console/terminal.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"

namespace {

using testing_support::AttributeAt;
using testing_support::RowText;
using testing_support::RowTrimmed;

constexpr uint8_t kField = 0x1E;   // 14 on 1
constexpr uint8_t kNormal = 0x07;  // 7 on 0
const std::string kBackspace = "\b";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
const std::string kCtrlX = "\x18";
const std::vector<std::pair<int, int>> kRejectBeep = {{14000, 1}, {2000, 1}, {14000, 1}, {2000, 1}};

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    console::Reset();
  }
  static const console::Screen& Screen() { return console::Model(); }
  // Opens a field at (row, column) and feeds the keys; every key must be used.
  static std::string Type(int row, int column, int16_t maxLength, const std::vector<std::string>& keys) {
    console::SetCursor(row, column);
    scripted::QueueKeys(keys);
    std::string text = console::InputField(maxLength);
    EXPECT_FALSE(scripted::Exhausted());
    EXPECT_EQ(scripted::KeysLeft(), 0);
    EXPECT_EQ(console::Attribute(), kNormal);
    return text;
  }
};

TEST_F(Input, ChooseKeyReturnsTheFirstKeyWhateverItIs) {
  scripted::QueueKeys({"", "q"});
  EXPECT_EQ(console::ChooseKey(), "q");
  scripted::QueueKeys({std::string("\0H", 2)});
  EXPECT_EQ(console::ChooseKey(), std::string(1, '\0'));
  EXPECT_EQ(RowTrimmed(Screen(), 1), "");  // nothing echoed
}

TEST_F(Input, FieldIsDrawnAndFilledUpToItsLength) {
  EXPECT_EQ(Type(3, 10, 5, {"a", "b", "c", "d", "e", "f", kEnter}), "abcde");
  EXPECT_EQ(RowText(Screen(), 3).substr(9, 6), "abcde ");
  for (int column = 10; column <= 14; ++column) EXPECT_EQ(AttributeAt(Screen(), 3, column), kField);
  EXPECT_EQ(AttributeAt(Screen(), 3, 15), kNormal);
  EXPECT_EQ(scripted::Tones(), kRejectBeep);  // only the sixth letter was refused
  EXPECT_EQ(console::CursorColumn(), 15);     // after the last letter, no line end
  EXPECT_EQ(console::CursorRow(), 3);
}

TEST_F(Input, EnterAtOnceLeavesTheEmptyField) {
  EXPECT_EQ(Type(2, 1, 4, {kEnter}), "");
  EXPECT_EQ(RowText(Screen(), 2).substr(0, 4), "    ");
  EXPECT_EQ(AttributeAt(Screen(), 2, 4), kField);
  EXPECT_EQ(AttributeAt(Screen(), 2, 5), kNormal);
  EXPECT_EQ(console::CursorColumn(), 1);
}

TEST_F(Input, BackspaceBlanksTheLastCell) {
  console::SetCursor(4, 20);
  scripted::QueueKeys({kBackspace, "x", "y", "z", kBackspace});  // the first is ignored
  scripted::QueueKeys({kEnter});
  EXPECT_EQ(console::InputField(8), "xy");
  EXPECT_EQ(RowText(Screen(), 4).substr(19, 3), "xy ");
  EXPECT_EQ(AttributeAt(Screen(), 4, 22), kField);
  EXPECT_EQ(console::CursorColumn(), 22);  // on the blanked cell
  EXPECT_TRUE(scripted::Tones().empty());
}

TEST_F(Input, CtrlXClearsTheWholeField) {
  EXPECT_EQ(Type(6, 5, 6, {"a", "b", "c", kCtrlX, kEnter}), "");
  EXPECT_EQ(RowText(Screen(), 6).substr(4, 6), "      ");
  EXPECT_EQ(AttributeAt(Screen(), 6, 5), kField);
  EXPECT_EQ(console::CursorColumn(), 5);
  EXPECT_EQ(Type(7, 5, 6, {"a", "b", kCtrlX, "c", kEnter}), "c");
}

TEST_F(Input, EscShowsAbortedAndReturnsNothing) {
  EXPECT_EQ(Type(8, 3, 4, {"h", "i", kEsc}), "");
  EXPECT_EQ(RowTrimmed(Screen(), 8), "  Aborted");
  for (int column = 3; column <= 13; ++column) EXPECT_EQ(AttributeAt(Screen(), 8, column), 0x0C);
  EXPECT_EQ(console::CursorRow(), 9);
  EXPECT_EQ(console::CursorColumn(), 1);
}

TEST_F(Input, EscNoticeThatDoesNotFitGoesToTheNextLine) {
  EXPECT_EQ(Type(10, 70, 10, {"a", kEsc}), "");
  EXPECT_EQ(RowText(Screen(), 10).substr(69, 10), "a         ");  // the field keeps its row
  EXPECT_EQ(AttributeAt(Screen(), 10, 79), kField);
  EXPECT_EQ(RowTrimmed(Screen(), 11), "Aborted");
  EXPECT_EQ(AttributeAt(Screen(), 11, 17), 0x0C);
  EXPECT_EQ(console::CursorRow(), 12);
}

TEST_F(Input, EveryOtherKeyIsTyped) {
  EXPECT_EQ(Type(1, 1, 5, {"\t", "\x01", "~", kEnter}), "\t\x01~");
  EXPECT_EQ(Screen().cells[0].character, '\t');
  EXPECT_EQ(Screen().cells[1].character, 1);
  EXPECT_EQ(Screen().cells[2].character, '~');  // printed as it stands, no mark-up
}

TEST_F(Input, ExtendedKeysChangeNothing) {
  const std::string extended(1, '\0');  // an arrow or function key, as ReadKey gives it
  const struct {
    const char* what;
    int16_t maxLength;
    std::vector<std::string> keys;
    std::string text;
  } cases[] = {
      {"first", 5, {extended, "a", kEnter}, "a"},
      {"between letters", 5, {"a", extended, extended, "b", kEnter}, "ab"},
      {"in a full field, without a beep", 2, {"a", "b", extended, kEnter}, "ab"},
      {"in a scrolling field", 90, {"a", extended, "b", kEnter}, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scripted::Reset();
    console::Reset();
    EXPECT_EQ(Type(1, 1, c.maxLength, c.keys), c.text);
    EXPECT_EQ(RowTrimmed(Screen(), 1), c.text);
    EXPECT_EQ(console::CursorColumn(), 1 + static_cast<int>(c.text.size()));
    EXPECT_TRUE(scripted::Tones().empty());
  }
}

TEST_F(Input, ZeroLengthRefusesEveryTypedKey) {
  EXPECT_EQ(Type(5, 40, 0, {"a", kBackspace, std::string(1, '\0'), kCtrlX, kEnter}), "");
  EXPECT_EQ(AttributeAt(Screen(), 5, 40), kNormal);  // no field cells
  EXPECT_EQ(scripted::Tones().size(), 4u);           // one RejectBeep: the extended key is none
}

TEST_F(Input, NegativeLengthFaultsAfterTheColoursChange) {
  console::SetCursor(2, 2);
  try {
    console::InputField(-1);
    ADD_FAILURE();
  } catch (const fault::Fault& raised) {
    EXPECT_EQ(raised.number, fault::kIllegalFunctionCall);
  }
  EXPECT_EQ(console::Attribute(), kField);
  EXPECT_EQ(RowTrimmed(Screen(), 2), "");
  EXPECT_EQ(AttributeAt(Screen(), 2, 2), kNormal);
}

TEST_F(Input, FieldEndingInColumnEighty) {
  EXPECT_EQ(Type(12, 76, 5, {"1", "2", "3", "4", "5", "6", kBackspace, "9", kEnter}), "12349");
  EXPECT_EQ(RowText(Screen(), 12).substr(75), "12349");
  EXPECT_EQ(RowTrimmed(Screen(), 13), "");
  EXPECT_EQ(scripted::Tones(), kRejectBeep);
}

// A field longer than the rest of its line keeps to its line: the cells up to column 80
// show the end of the text, the cursor on the cell after it, and the whole length is typed.
TEST_F(Input, LongFieldScrollsItsTextWithinItsLine) {
  console::SetCursor(14, 77);
  scripted::QueueKeys({"a", "b", "c"});
  scripted::QueueKeys({"d", "e", "f", "g"});  // "g", the seventh, does not fit the length of 6
  scripted::QueueKeys({kBackspace, kBackspace, "x", kEnter});
  EXPECT_EQ(console::InputField(6), "abcdx");
  EXPECT_EQ(RowText(Screen(), 14).substr(76), "cdx ");
  for (int column = 77; column <= 80; ++column) EXPECT_EQ(AttributeAt(Screen(), 14, column), kField);
  EXPECT_EQ(console::CursorRow(), 14);
  EXPECT_EQ(console::CursorColumn(), 80);
  EXPECT_EQ(RowText(Screen(), 15), std::string(80, ' '));  // nothing spilled over
  EXPECT_EQ(AttributeAt(Screen(), 15, 1), kNormal);
  EXPECT_EQ(scripted::Tones(), kRejectBeep);

  // Short texts stay at the start; Ctrl-X blanks every cell the field shows.
  EXPECT_EQ(Type(16, 78, 10, {"p", kCtrlX, "q", kEnter}), "q");
  EXPECT_EQ(RowText(Screen(), 16).substr(77), "q  ");

  // A field of the greatest length at column 1 of the bottom row neither scrolls the screen
  // nor draws past it; 100 characters go in whole.
  const std::string hundred(100, 'z');
  console::SetCursor(24, 1);
  scripted::QueueText(hundred + "\r");
  EXPECT_EQ(console::InputField(32767), hundred);
  EXPECT_EQ(scripted::Scrolls(), 0);
  EXPECT_EQ(RowText(Screen(), 24), std::string(79, 'z') + " ");
  EXPECT_EQ(RowTrimmed(Screen(), 25), "");

  EXPECT_EQ(Type(20, 80, 200, {"q", kEsc}), "");  // the notice goes to the next line
  EXPECT_EQ(RowTrimmed(Screen(), 21), "Aborted");
  EXPECT_EQ(AttributeAt(Screen(), 20, 80), kField);
}

// A paste: the field's frames wait until every key is taken, then one shows the whole text.
// A tone is heard with what it belongs to on the screen, so each reject beep presents first.
TEST_F(Input, KeysTypedAheadPresentOnceWhenAllAreTaken) {
  std::vector<std::string> paste(1000, "x");
  paste.emplace_back(kEnter);
  EXPECT_EQ(Type(3, 1, 1000, paste), std::string(1000, 'x'));
  EXPECT_EQ(scripted::Presents(), 0);
  console::ChooseKey();  // nothing more typed: the wait presents first
  EXPECT_EQ(scripted::Presents(), 1);
  EXPECT_EQ(RowText(scripted::LastPresented(), 3), std::string(79, 'x') + " ");

  scripted::Reset();
  console::Reset();
  console::SetCursor(5, 1);
  scripted::QueueKeys({"a", "b", "c"});
  console::InputField(10);  // waits for a fourth key: presents, then takes Esc
  EXPECT_EQ(scripted::Presents(), 1);
  EXPECT_EQ(RowTrimmed(scripted::LastPresented(), 5), "abc");

  scripted::Reset();
  console::Reset();
  EXPECT_EQ(Type(3, 1, 2, {"a", "b", "c", kEnter}), "ab");
  EXPECT_EQ(scripted::Presents(), static_cast<int>(kRejectBeep.size()));
  EXPECT_EQ(RowTrimmed(scripted::LastPresented(), 3), "ab");
}

// Refused keys typed ahead together (a paste) sound one RejectBeep once they are all taken, or
// when their field ends; one typed alone sounds its own at once.
TEST_F(Input, RefusedKeysTypedTogetherSoundOneRejectBeep) {
  const std::string refused(terminal::kRefusedKey);
  std::vector<std::string> pasted(300, refused);
  pasted.emplace_back(kEnter);
  const struct {
    const char* what;
    int16_t maxLength;
    std::vector<std::string> keys;  // "" is a look that finds no key typed
    std::string text;
    size_t beeps;
  } cases[] = {
      {"300 refused characters, then Enter", 10, pasted, "", 1},
      {"refused among typed ones", 10, {refused, "a", refused, "b", kEnter}, "ab", 1},
      {"a paste into a full field", 2, {"a", "b", "c", "d", "e", "f", kEnter}, "ab", 1},
      {"typed alone, one at a time", 10, {refused, "", refused, "", kEnter}, "", 2},
      {"a full field's, then a paste's", 1, {"a", "b", "", "c", refused, kEsc}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scripted::Reset();
    console::Reset();
    EXPECT_EQ(Type(1, 1, c.maxLength, c.keys), c.text);
    std::vector<std::pair<int, int>> tones;
    for (size_t beep = 0; beep < c.beeps; ++beep) tones.insert(tones.end(), kRejectBeep.begin(), kRejectBeep.end());
    EXPECT_EQ(scripted::Tones(), tones);
  }
  // Between keys of the menu too: Esc behind a paste of refused characters ends the wait.
  scripted::Reset();
  console::Reset();
  scripted::QueueKeys({refused, refused, refused, kEsc});
  for (int reads = 0; reads < 3; ++reads) EXPECT_EQ(console::WaitKey(-1, -1), "");
  EXPECT_TRUE(scripted::Tones().empty());
  EXPECT_EQ(console::WaitKey(-1, -1), kEsc);
  EXPECT_EQ(scripted::Tones(), kRejectBeep);
}

}  // namespace
