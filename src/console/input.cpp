// Key choice and the line input field.
#include "console/input.h"

#include <algorithm>

#include "base/fault.h"
#include "console/console.h"
#include "console/markup.h"

namespace console {
namespace {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kCtrlX = 24;
constexpr char kEsc = 27;

// A scrolling field shows the end of its text, with the cursor on the cell after it.
void ShowTail(int row, int column, int width, const std::string& text) {
  const size_t shown = std::min(text.size(), static_cast<size_t>(width - 1));
  SetCursor(row, column);
  Print(text.substr(text.size() - shown) + std::string(static_cast<size_t>(width) - shown, ' '));
  SetCursor(row, column + static_cast<int>(shown));
}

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
  // A field longer than the rest of its line keeps to its line and scrolls its text, so
  // no cell beyond column 80 is ever needed and the screen never scrolls.
  const int room = kColumns - column + 1;
  const bool scrolls = maxLength > room;
  const std::string blanks(static_cast<size_t>(scrolls ? room : maxLength), ' ');
  Print(blanks);
  SetCursor(row, column);
  for (;;) {
    const std::string key = ChooseKey();
    const char c = key[0];
    if (c == kEnter) break;
    if (c == kBackspace) {
      if (text.empty()) continue;
      text.pop_back();
      if (scrolls) {
        ShowTail(row, column, room, text);
      } else {
        const int last = column + static_cast<int>(text.size());
        SetCursor(row, last);
        Print(" ");
        SetCursor(row, last);
      }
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
    } else if (static_cast<int>(text.size()) == maxLength) {
      RejectBeep();
    } else {
      SetColors(14);
      text += key;
      if (scrolls) {
        ShowTail(row, column, room, text);
      } else {
        Print(key);
      }
    }
  }
  SetColors(7, 0);
  return text;
}

}  // namespace console
