// Screens for the container: a text of up to 25 lines with colour mark-up rendered into a
// ScreenImage by the player's own console model and mark-up printer, and the checks on
// images an author supplies ready-made.
#pragma once

#include <cstdint>
#include <string>

namespace pack {

struct Rendered {
  std::string image;  // a full-screen ScreenImage, when problem is empty
  // "LINE: ..." or "LINE:COLUMN: ..." for the first line that cannot be rendered
  std::string problem;
};

// Each line is printed from column 1 of its row, starting in light grey on black; colours
// set on one line carry on into the next, as in one marked-up text. Cells a line does not
// reach stay blank in light grey on black. A line must stay on its row: one that is wider
// than 80 columns or ends the line with "~!" is refused.
Rendered RenderScreenText(const std::string& utf8Text);

// Why the bytes cannot be shown as a screen by the player, or "" when they can.
std::string ScreenImageProblem(const std::string& bytes);
// The same for a file of `size` bytes that starts with `head` (its first 7 bytes or fewer).
std::string ScreenImageProblem(const std::string& head, int64_t size);
// The same test without the words, for a look at many entries.
bool IsWholeScreenImage(const std::string& head, int64_t size);

}  // namespace pack
