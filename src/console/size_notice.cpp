// The notice for a small terminal. It takes the terminal's last row, which is on the cut edge
// anyway, and leaves every other row to the console, so keys and screens go on as usual.
#include "console/size_notice.h"

#include <algorithm>

#include "console/console.h"

namespace size_notice {
namespace {

std::string Size(int rows, int columns) { return std::to_string(columns) + "x" + std::to_string(rows); }

std::string MoveToLastRow(int rows) { return "\x1b[" + std::to_string(rows) + ";1H"; }

}  // namespace

bool Needed(int rows, int columns) { return rows < console::kRows || columns < console::kColumns; }

std::string Text(int rows, int columns, const char* program) {
  const std::string needed = Size(console::kRows, console::kColumns);
  const std::string shown = Size(rows, columns);
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  // The longest form that fits; the last is cut if even it does not.
  const std::string needs = std::string(" Terminal too small: ") + program + " needs " + needed;
  for (const std::string& text : {needs + ", this one is " + shown + ". Enlarge it to see the whole screen. ",
                                  needs + ", this one is " + shown + " ", " needs " + needed + ", is " + shown + " "}) {
    if (text.size() <= width) return text;
  }
  return (" needs " + needed + ", is " + shown + " ").substr(0, width);
}

std::string Draw(int rows, int columns, const char* program) {
  // Reverse video shows on every terminal, colour or not; the rest of the row is cleared so
  // no console cell beside the notice looks like part of it.
  const std::string text = Text(rows, columns, program);
  std::string out = MoveToLastRow(rows) + "\x1b[0;7m" + text + "\x1b[0m";
  if (text.size() < static_cast<size_t>(columns)) out += "\x1b[K";
  return out;
}

std::string Erase(int rows) { return MoveToLastRow(rows) + "\x1b[0m\x1b[2K"; }

}  // namespace size_notice
