// Seeing a screen without playing: the cells a screen entry leaves on a blank console, placed
// by the player's own code, and those cells as terminal text.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "pack/source.h"

namespace pack {

using ScreenCells = std::array<console::Cell, console::kCells>;

// Row and column counted from 0.
inline const console::Cell& CellAt(const ScreenCells& cells, int row, int column) {
  return cells[static_cast<size_t>(row) * console::kColumns + static_cast<size_t>(column)];
}

// The entries the player places for a screen of this name, in order: the last entry of a
// special name (USERSCRN, EXITSCRN), every entry of the name for any other, as a show
// definition places them.
std::vector<const SourceEntry*> EntriesShownAs(const Presentation& presentation, const std::string& cp437Name);

struct Placed {
  ScreenCells cells;
  bool placedAny = false;  // false: nothing could be placed
  std::string problem;     // why the player would stop with a fault on it, or ""
};
// Places the images in order on a blank console (light grey on black blanks).
Placed PlaceOnBlankConsole(const std::vector<const SourceEntry*>& images);

// 25 lines of UTF-8 glyphs in SGR colours (16 colours, or the exact palette), blinking cells
// blinking, every line ending with a colour reset.
std::string ColouredScreenText(const ScreenCells& cells, bool trueColour);
// The glyphs only, each line without its trailing blanks.
std::string PlainScreenText(const ScreenCells& cells);

// wadpack show [--plain] SOURCE [NAME], or show --names SOURCE: `arguments` are those after
// "show".
int Show(const std::vector<std::string>& arguments, bool trueColour, std::ostream& out, std::ostream& err);

}  // namespace pack
