// Screens back to screen texts: the mark-up that gives exactly a screen's cells, for unpack
// and the screen editor.
#pragma once

#include <optional>
#include <string>

namespace pack {

struct ScreenText {
  std::optional<std::string> text;  // UTF-8 lines, each ending in a line end
  int unsaidCell = -1;              // without text: the first cell (0-1999) mark-up cannot say
};

// The screen text of 2000 cells (4000 bytes: character, attribute), as short as the colour
// codes allow: each colour change takes the fewest codes that reach it. Cells that are blanks
// in the start colours at the end of a row, and empty rows at the end, are left out: the
// renderer leaves them so.
ScreenText ScreenTextOf(const std::string& cells);

// Whether the text survives the way through UTF-8 (a zero byte, say, does not).
bool Expressible(const std::string& cp437Text);

}  // namespace pack
