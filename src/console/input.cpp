// Key choice and the line input field.
#include "console/input.h"

#include <algorithm>

#include "base/fault.h"
#include "console/console.h"
#include "console/markup.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr char kExtended = 0;  // an arrow, function or other extended key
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

namespace {

// Keys were refused while more were typed ahead; their one RejectBeep is still to sound.
bool rejectOwed = false;

}  // namespace

void RefuseKey() {
  if (terminal::KeyWaiting()) {
    rejectOwed = true;
    return;
  }
  rejectOwed = false;
  RejectBeep();
}

void SoundOwedRejectBeep() {
  if (terminal::KeyWaiting() || !rejectOwed) return;
  rejectOwed = false;
  RejectBeep();
}

namespace {

// Where a line of input is typed and how it shows.
struct Field {
  int row;
  int column;
  int room;            // cells from the field's start to the end of its line
  bool scrolls;        // longer than its room: only the tail of the text shows
  std::string blanks;  // what clears the field
};

void Clear(const Field& field) {
  SetCursor(field.row, field.column);
  Print(field.blanks);
  SetCursor(field.row, field.column);
}

void EraseLast(const Field& field, std::string& text) {
  if (text.empty()) return;
  text.pop_back();
  if (field.scrolls) {
    ShowTail(field.row, field.column, field.room, text);
    return;
  }
  const int last = field.column + static_cast<int>(text.size());
  SetCursor(field.row, last);
  Print(" ");
  SetCursor(field.row, last);
}

void Append(const Field& field, std::string& text, const std::string& key) {
  SetColors(14);
  text += key;
  if (field.scrolls) {
    ShowTail(field.row, field.column, field.room, text);
  } else {
    Print(key);
  }
}

// The cursor shows where the typed characters go, also on a terminal that hides it otherwise.
struct CursorShownWhileTyping {
  bool hidden = CursorHidden();
  CursorShownWhileTyping() { HideCursor(false); }
  ~CursorShownWhileTyping() { HideCursor(hidden); }
  CursorShownWhileTyping(const CursorShownWhileTyping&) = delete;
  CursorShownWhileTyping& operator=(const CursorShownWhileTyping&) = delete;
};

}  // namespace

std::string InputField(int16_t maxLength) {
  const CursorShownWhileTyping shown;
  std::string text;
  const int row = CursorRow();
  const int column = CursorColumn();
  SetColors(14, 1);
  if (maxLength < 0) fault::RaiseFault(fault::kIllegalFunctionCall);
  // A field longer than the rest of its line keeps to its line and scrolls its text, so
  // no cell beyond column 80 is ever needed and the screen never scrolls.
  const int room = kColumns - column + 1;
  const bool scrolls = maxLength > room;
  const Field field{row, column, room, scrolls, std::string(static_cast<size_t>(scrolls ? room : maxLength), ' ')};
  Print(field.blanks);
  SetCursor(row, column);
  for (;;) {
    const std::string key = ChooseKey();
    const char c = key[0];
    if (c == kEnter) break;
    if (c == kExtended) continue;  // no character: as a code 0 it would cut a command line
    if (c == kBackspace) {
      EraseLast(field, text);
    } else if (c == kCtrlX) {
      Clear(field);
      text.clear();
    } else if (c == kEsc) {
      SetCursor(row, column);
      PrintMarkup("~BAborted" + field.blanks + "~!");
      text.clear();
      break;
    } else if (static_cast<int>(text.size()) == maxLength) {
      RefuseKey();
    } else {
      Append(field, text, key);
    }
  }
  SetColors(7, 0);
  return text;
}

}  // namespace console
