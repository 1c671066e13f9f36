// The 80 x 25 colour text console: a cell buffer in memory with a cursor, colours and a
// print window. Everything the player prints or reads goes through here; only presenting,
// keys, tones and command hand-over leave for the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "wad/format.h"

namespace console {

inline constexpr int kColumns = wad::kScreenColumns;
inline constexpr int kRows = wad::kScreenRows;
inline constexpr int kCells = wad::kScreenCells;

struct Cell {
  uint8_t character;
  uint8_t attribute;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

// The eight colours in the PC's order (its attribute counts black, blue, green, cyan, red...)
// and in ANSI's (SGR 30-37 count black, red, green, yellow, blue...). The orders differ by
// red and blue changing places, so the one table turns a number of either into the other's.
inline constexpr std::array<int, 8> kPcAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The whole visible state, as the presenter reads it.
struct Screen {
  std::array<Cell, kCells> cells;
  int cursorRow;     // 1-25, where the next character goes
  int cursorColumn;  // 1-80
  bool pending;      // a character landed in column 80: the next one starts a new line
  uint8_t attribute;
  int windowTop;
  int windowBottom;
  // Code page 437 text the terminal shows on its last row in reverse video, over the console's
  // cells (as it shows the notice of a terminal too small); "" for none.
  std::string notice;
  bool cursorHidden;  // the terminal's cursor is not to be seen (it still moves)
  // Bit 7 of an attribute is a bright background rather than blinking, as the VGA shows it
  // with blinking turned off (the iCE colours of ANSI art); the player never turns it on.
  bool brightBackgrounds;
};

// Puts the model in its start state: blank cells in 7 on 0, cursor at (1, 1), window 1-24.
void Reset();
// Takes the terminal for a run: the model starts from what the terminal reports (its cursor,
// when the screen is not cleared first). Close presents the last frame and gives it back.
void Open(bool clearFirst);
void Close();
const Screen& Model();

// fg 0-15, or 16-31 for fg - 16 blinking; bg 0-7. An omitted colour keeps its value.
void SetColors(std::optional<int> foreground, std::optional<int> background = std::nullopt);
uint8_t Attribute();
// The attribute byte of a foreground (16 and up blink) and a background.
uint8_t ColourAttribute(int foreground, int background);

void ClearScreen();
void ClearWindow();
void SetPrintWindow(int top, int bottom);
void ResetPrintWindow();
void SetCursor(int row, int column);
// Hides the terminal's cursor from the next frame on, or shows it again.
void HideCursor(bool hidden);
// Bit 7 shows as a bright background from the next frame on, or as blinking again.
void ShowBrightBackgrounds(bool on);
bool CursorHidden();
int CursorRow();
int CursorColumn();

void Print(const std::string& text);
void PrintLine(const std::string& text);
void PrintNumber(int32_t number);

// Cell 0-1999, row by row. Either part may be left as it is. Cursor, colours and window stay.
void PutCell(int cell, std::optional<uint8_t> character, std::optional<uint8_t> attribute);
// The same for a run of screen bytes: byte 2c is cell c's character, 2c + 1 its attribute.
// Bytes first to first + count - 1, all within 0-3999, take the given values.
void PutScreenBytes(int first, const uint8_t* bytes, int count);

// Waits for a key, a terminating signal, a descriptor `wake` becoming readable (-1: none) or
// waitMilliseconds (negative: no limit). Returns "" when woken without a key, one character
// for an ordinary key, or code 0 and the scan code for an extended key. The model is
// presented before waiting, unless a key is already waiting: keys typed ahead (a paste) show
// once, when they are all taken.
std::string WaitKey(int wake, int waitMilliseconds);
// Waits for a key, presenting first as WaitKey does: one character, code 0 alone for an
// extended key.
std::string ReadKey();
// Frequency 37-32767 Hz, duration 0-65535 ticks of 1/18.2 s. Waits for the previous tone.
// The model is presented first, so that what a tone belongs to is on the screen.
void Beep(int frequency, int duration);

// Hands the terminal to a command and takes it back; the cursor follows what it printed.
// EndCommand never throws, so a guard's destructor may call it; a signal that arrived during
// the command is left for CheckSignal.
void BeginCommand();
void EndCommand();
// Ends the run with fault::Interrupted when a terminating signal is pending.
void CheckSignal();

// Shows the model on the terminal now (before a pause or the end).
void Present();

// The text of the last row's notice ("" takes it away); it shows at the next frame.
void SetNotice(const std::string& text);

}  // namespace console
