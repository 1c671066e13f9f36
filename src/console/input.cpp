// Key choice and the line input field.
#include "console/input.h"

#include <algorithm>

#include "console/console.h"
#include "console/markup.h"
#include "player/fault.h"

namespace console {
namespace {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kCtrlX = 24;
constexpr char kEsc = 27;

}  // namespace

std::string ChooseKey() { return ReadKey(); }

void RejectBeep() {
  Beep(14000, 1);
  Beep(2000, 1);
  Beep(14000, 1);
  Beep(2000, 1);
}

std::string InputField(int16_t maxLength) {
  std::string text;
  const int row = CursorRow();
  const int column = CursorColumn();
  SetColors(14, 1);
  if (maxLength < 0) fault::RaiseFault(fault::kIllegalFunctionCall);
  // The field stays on its line: typing, Backspace and Ctrl-X then never need a cell
  // beyond column 80, and the field never scrolls the screen.
  const int length = std::min<int>(maxLength, kColumns - column + 1);
  const std::string blanks(static_cast<size_t>(length), ' ');
  Print(blanks);
  SetCursor(row, column);
  for (;;) {
    const std::string key = ChooseKey();
    const char c = key[0];
    if (c == kEnter) break;
    if (c == kBackspace) {
      if (text.empty()) continue;
      const int last = column + static_cast<int>(text.size()) - 1;
      SetCursor(row, last);
      Print(" ");
      SetCursor(row, last);
      text.pop_back();
    } else if (c == kCtrlX) {
      SetCursor(row, column);
      Print(blanks);
      SetCursor(row, column);
      text.clear();
    } else if (c == kEsc) {
      SetCursor(row, column);
      PrintMarkup("~BAborted" + blanks + "~!");
      text.clear();
      break;
    } else if (static_cast<int>(text.size()) == length) {
      RejectBeep();
    } else {
      SetColors(14);
      Print(key);
      text += key;
    }
  }
  SetColors(7, 0);
  return text;
}

}  // namespace console
