// The console model: 2000 cells, cursor, colours and print window, all in memory.
#include "console/console.h"

#include <cstddef>
#include <cstring>

#include "base/fault.h"
#include "console/input.h"
#include "console/terminal.h"
#include "host/files.h"
#include "host/signals.h"

namespace console {
namespace {

// The one model the functions here share. Drawing changes its cells and tells the terminal layer
// which cells changed, and a later Present hands over the frame. While pending is set, the cursor
// stays on column 80 with its line end still owed.
Screen screen;

void Require(bool condition) {
  if (!condition) fault::RaiseFault(fault::kIllegalFunctionCall);
}

// Takes the colours in force at the time, so a row cleared or scrolled in shows the current
// background, not that of Reset.
Cell Blank() { return Cell{' ', screen.attribute}; }

void BlankRow(int row) {
  for (int column = 0; column < kColumns; ++column) screen.cells[(row - 1) * kColumns + column] = Blank();
  terminal::Wrote((row - 1) * kColumns, kColumns);
}

void ScrollWindow() {
  // Rows count from 1, so row * kColumns is the start of the row below. Going from the top down
  // reads each row before it is overwritten.
  for (int row = screen.windowTop; row < screen.windowBottom; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      screen.cells[(row - 1) * kColumns + column] = screen.cells[row * kColumns + column];
    }
  }
  // The scroll is told first: the blanked row is written after it, on the bottom row.
  terminal::Scrolled(screen.windowTop, screen.windowBottom);
  BlankRow(screen.windowBottom);
}

// Column 1 of the next row; from the window's bottom row (or row 25 below it) the window
// scrolls and the cursor stays on its bottom row.
void LineEnd() {
  screen.pending = false;
  screen.cursorColumn = 1;
  if (screen.cursorRow == screen.windowBottom || screen.cursorRow > screen.windowBottom) {
    ScrollWindow();
    screen.cursorRow = screen.windowBottom;
  } else {
    ++screen.cursorRow;
  }
}

void PutCharacter(uint8_t character) {
  // The line end owed by a full row happens only when another character comes, so filling the
  // bottom row does not scroll it by itself.
  if (screen.pending) LineEnd();
  const int cell = (screen.cursorRow - 1) * kColumns + (screen.cursorColumn - 1);
  screen.cells[cell] = Cell{character, screen.attribute};
  terminal::Wrote(cell, 1);
  if (screen.cursorColumn == kColumns) {
    screen.pending = true;
  } else {
    ++screen.cursorColumn;
  }
}

void BlankRows(int top, int bottom) {
  for (int row = top; row <= bottom; ++row) BlankRow(row);
}

void PlaceCursor(terminal::Position at) {
  // A position from the terminal is clamped to the screen where SetCursor would raise a fault; the
  // print window is not considered.
  screen.cursorRow = at.row < 1 ? 1 : (at.row > kRows ? kRows : at.row);
  screen.cursorColumn = at.column < 1 ? 1 : (at.column > kColumns ? kColumns : at.column);
  screen.pending = false;
}

}  // namespace

void CheckSignal() {
  // Thrown as Interrupted, not Fault, so a handler for Fault alone lets it pass.
  if (int signal = host::PendingSignal(); signal != 0) throw fault::Interrupted{signal};
}

void Reset() {
  screen.attribute = 0x07;
  screen.cells.fill(Cell{' ', 0x07});
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
  screen.pending = false;
  screen.windowTop = 1;
  screen.windowBottom = 24;
  screen.notice.clear();
  screen.cursorHidden = false;
  screen.brightBackgrounds = false;
}

void Open(bool clearFirst) {
  Reset();
  // Has to follow Reset, which would put the cursor back at row 1, column 1.
  PlaceCursor(terminal::Open(clearFirst));
}

void Close() { terminal::Close(); }

const Screen& Model() { return screen; }

void HideCursor(bool hidden) { screen.cursorHidden = hidden; }
void ShowBrightBackgrounds(bool on) { screen.brightBackgrounds = on; }
bool CursorHidden() { return screen.cursorHidden; }

void SetColors(std::optional<int> foreground, std::optional<int> background) {
  // Both colours are checked before the attribute changes, so a refused call leaves it as it was.
  Require(!foreground || (*foreground >= 0 && *foreground <= 31));
  Require(!background || (*background >= 0 && *background <= 7));
  // Bit 7 of the attribute becomes 16 in the foreground number: 0x9E gives foreground 30 and
  // background 1, which ColourAttribute packs into 0x9E again.
  const int fg = foreground ? *foreground : ((screen.attribute & 0x80) >> 3) | (screen.attribute & 0x0F);
  const int bg = background ? *background : (screen.attribute >> 4) & 0x07;
  screen.attribute = ColourAttribute(fg, bg);
}

uint8_t ColourAttribute(int foreground, int background) {
  return static_cast<uint8_t>((foreground >= 16 ? 0x80 : 0) | (background << 4) | (foreground & 0x0F));
}

uint8_t Attribute() { return screen.attribute; }

void ClearScreen() {
  BlankRows(screen.windowTop, screen.windowBottom);
  // The bottom row is cleared even when it lies outside the window; ClearWindow leaves it alone
  // then.
  BlankRow(kRows);
  screen.cursorRow = screen.windowTop;
  screen.cursorColumn = 1;
  screen.pending = false;
}

void ClearWindow() {
  BlankRows(screen.windowTop, screen.windowBottom);
  screen.cursorRow = screen.windowTop;
  screen.cursorColumn = 1;
  screen.pending = false;
}

void SetPrintWindow(int top, int bottom) {
  Require(top >= 1 && top <= bottom && bottom <= kRows);
  screen.windowTop = top;
  screen.windowBottom = bottom;
  screen.cursorRow = top;
  screen.cursorColumn = 1;
  screen.pending = false;
}

void ResetPrintWindow() { SetPrintWindow(1, kRows); }

void SetCursor(int row, int column) {
  // Row 25 is allowed whatever the window is.
  Require(((row >= screen.windowTop && row <= screen.windowBottom) || row == kRows) && column >= 1 &&
          column <= kColumns);
  screen.cursorRow = row;
  screen.cursorColumn = column;
  screen.pending = false;
}

// A pending cursor reports the position its line end leads to.
int CursorRow() {
  if (!screen.pending) return screen.cursorRow;
  // Must agree with LineEnd: on row 25 below a window ending at 24, this gives 24.
  return screen.cursorRow >= screen.windowBottom ? screen.windowBottom : screen.cursorRow + 1;
}

int CursorColumn() { return screen.pending ? 1 : screen.cursorColumn; }

void Print(const std::string& text) {
  const int left = screen.pending ? 0 : kColumns - screen.cursorColumn + 1;
  // Text too long for the rest of the row starts on a new one: at column 71, 10 characters fit and
  // 11 move down. At column 1, or with a line end pending, none is added here.
  if (static_cast<int>(text.size()) > left && CursorColumn() != 1) LineEnd();
  for (char character : text) PutCharacter(static_cast<uint8_t>(character));
}

void PrintLine(const std::string& text) {
  Print(text);
  // After exactly 80 characters from column 1 this settles the pending line end, so no empty row
  // follows.
  LineEnd();
}

void PrintNumber(int32_t number) {
  // Widened first, since negating -2147483648 would overflow 32 bits. 5 prints as " 5 " and -5 as
  // "-5 ".
  const int64_t value = number;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  Print(text);
}

void PutCell(int cell, std::optional<uint8_t> character, std::optional<uint8_t> attribute) {
  // The cursor and a pending line end stay untouched; a value not given keeps what the cell has.
  Require(cell >= 0 && cell < kCells);
  if (character) screen.cells[cell].character = *character;
  if (attribute) screen.cells[cell].attribute = *attribute;
  terminal::Wrote(cell, 1);
}

void PutScreenBytes(int first, const uint8_t* bytes, int count) {
  Require(first >= 0 && count >= 0 && first + count <= wad::kScreenBytes);
  // The cells are character and attribute byte pairs, laid out like the screen bytes.
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0 && offsetof(Cell, attribute) == 1);
  static_assert(sizeof(screen.cells) == wad::kScreenBytes);
  if (count > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(screen.cells.data()) + first, bytes, static_cast<size_t>(count));
    // Bytes are rounded outwards to whole cells: first 3 and count 2 touch bytes 3 and 4, so cells
    // 1 and 2 are reported.
    terminal::Wrote(first / 2, (first + count + 1) / 2 - first / 2);
  }
}

// A frame waits while keys are typed ahead: what they change shows once they are all read.
void PresentUnlessTypedAhead() {
  if (!terminal::KeyWaiting()) terminal::Present();
}

// An empty result means no key was delivered, either because none came or because it was refused.
std::string WaitKey(int wake, int waitMilliseconds) {
  PresentUnlessTypedAhead();
  CheckSignal();
  std::string key = terminal::ReadKey(waitMilliseconds, wake);
  // Checked again after the wait, so a signal that arrived during it wins over any key read.
  CheckSignal();
  if (key == terminal::kRefusedKey) {
    RefuseKey();
    return "";
  }
  if (!key.empty()) SoundOwedRejectBeep();
  return key;
}

std::string ReadKey() {
  PresentUnlessTypedAhead();
  for (;;) {
    CheckSignal();
    std::string key = terminal::ReadKey(-1);
    CheckSignal();
    if (key == terminal::kRefusedKey) {
      RefuseKey();
      continue;
    }
    if (key.empty()) continue;
    SoundOwedRejectBeep();
    // Only the first byte of the key is returned; WaitKey returns it whole.
    return key.substr(0, 1);
  }
}

void Beep(int frequency, int duration) {
  Require(frequency >= 37 && frequency <= 32767 && duration >= 0 && duration <= 65535);
  // The frame goes out before the tone, so the screen is up to date when it sounds.
  terminal::Present();
  terminal::Tone(frequency, duration);
}

void BeginCommand() {
  terminal::Present();
  // The command finds no file a show set aside: nothing it writes can be removed after it.
  host::FinishSetAsideFile();
  terminal::HandOver();
}

// The model's cursor moves to the position reported on taking the terminal back, and any pending
// line end is dropped.
void EndCommand() { PlaceCursor(terminal::TakeBack()); }

void Present() { terminal::Present(); }

void SetNotice(const std::string& text) { screen.notice = text; }

}  // namespace console
