// The presenter between a console screen and the terminal model: changes made here reach the
// screen and the presenter as the console makes them, and every frame goes through the model,
// which is then compared with the screen cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/presenter.h"
#include "support/terminal_model.h"

namespace rig {

struct Rig {
  console::Screen screen{};
  presenter::Front front;
  terminal_model::Terminal terminal;
  // Cells the terminal must show as the screen holds them: all after a clearing start or a
  // resize; after a command only those the console wrote since (the rest is the command's).
  std::array<bool, console::kCells> owned{};
  size_t lastFrameBytes = 0;  // the size of the last frame presented
  std::string lastFrame;      // and its bytes
};

// A blank screen and a terminal of the given size. Cleared: the terminal is cleared as the
// player does and the presenter draws every cell; otherwise it shows leftover text.
// backColourErase: the terminal's erases take the background in force, and the presenter knows.
void Start(Rig& rig, int rows, int columns, bool cleared, bool utf8 = true, bool trueColour = false,
           bool backColourErase = false);

// The console wrote these cells.
void Put(Rig& rig, int cell, console::Cell value);
void PutText(Rig& rig, int row, int column, std::string_view text, uint8_t attribute);
// The print window top-bottom scrolled up by one, its bottom row blanked in `attribute`.
void Scroll(Rig& rig, int top, int bottom, uint8_t attribute = 0x07);
// A command had the terminal, given back as by Leave, and wrote `output` on it (text, line
// ends, colours); the console's cursor comes back where the command left it. "" when the
// terminal was left right and the model accepted the output, otherwise what went wrong.
std::string Command(Rig& rig, std::string_view output);
void Resize(Rig& rig, int rows, int columns);

// One frame through the model. "" when it was accepted and the terminal shows the screen
// (owned cells, the cursor shown where the next character goes); otherwise what differs.
std::string Present(Rig& rig);
// The terminal given back, for a command or at the end: a last frame, then default
// colours and the cursor shown where the next character goes.
std::string Leave(Rig& rig);

// The terminal against the screen on the owned cells the terminal has; "" when they agree.
// A blank shows no foreground and no blinking, so only its background must agree.
std::string Compare(const terminal_model::Terminal& terminal, const console::Screen& screen,
                    const std::array<bool, console::kCells>& owned, bool utf8, bool trueColour);

// What a PC attribute's colours look like on the terminal.
terminal_model::Pen PenOf(uint8_t attribute, bool trueColour);

}  // namespace rig
