// A small terminal for judging the presenter by what ends up on the screen: a grid of cells
// with a glyph and colours each, a cursor, a pen and a scroll region. It applies frames as a
// VT-style terminal does (the wrap after the last column deferred to the next glyph, erased
// and scrolled-in cells taking the pen's background) and refuses every byte or sequence
// outside the small set a presenter may send, so a frame that applies cleanly used only those.
//
// Accepted: UTF-8 glyphs (no C0 or C1 controls), CR, LF, ESC D (index), ESC 7 and ESC 8 (the
// cursor and the pen saved and restored), and the CSI forms
// CUP (H), CUF (C), CUB (D), DECSTBM (r), ED (J), EL (K), ECH (X), DECTCEM (?25h, ?25l) and
// SGR (m) of at most ten parameters, with 0, 5, 25, 30-37, 39, 40-47, 49, 90-97 and the 24-bit
// forms 38;2;r;g;b and 48;2;r;g;b.
// Moves that would leave the screen are refused too: a terminal would clamp them silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_model {

struct Colour {
  enum class Kind : uint8_t { kDefault, kIndexed, kRgb };
  Kind kind = Kind::kDefault;
  uint32_t value = 0;  // kIndexed: 0-15 in ANSI order, 8-15 the bright ones; kRgb: 0xRRGGBB
  bool operator==(const Colour&) const = default;
};

struct Pen {
  Colour foreground;
  Colour background;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};

struct Cell {
  char32_t glyph = U' ';
  Pen pen;
};

// Where nothing was drawn since the terminal changed size: no code page 437 glyph looks so.
inline constexpr char32_t kUndrawn = U'\uFFFD';

struct Terminal {
  int rows = 0;
  int columns = 0;
  std::vector<Cell> cells;  // row by row
  int cursorRow = 1;        // 1-based
  int cursorColumn = 1;
  bool wrapPending = false;  // a glyph went into the last column: the next glyph starts a new line
  bool cursorShown = true;
  Pen pen;
  int scrollTop = 1;
  int scrollBottom = 0;
  // Erased and scrolled-in cells take the pen's background (terminfo bce), or the default.
  bool backColourErase = true;
  // Takes any output, as after a command: what is outside the set is passed over (tabs,
  // backspaces and a saved cursor still move it) instead of refused.
  bool lenient = false;
  int savedRow = 1;
  int savedColumn = 1;
  bool savedWrap = false;
  Pen savedPen;
};

// A blank terminal in default colours, cursor home, scrolling the whole screen.
Terminal Make(int rows, int columns);
// A new size: every cell reads kUndrawn (terminals keep, cut or reflow the text as they
// like), the cursor stays inside, the scroll region is the whole screen again.
void Resize(Terminal& terminal, int rows, int columns);

Cell& At(Terminal& terminal, int row, int column);
const Cell& At(const Terminal& terminal, int row, int column);

// Applies the bytes in order. Returns "" when every byte was accepted, otherwise what was
// refused and where; the bytes before it stay applied.
std::string Apply(Terminal& terminal, std::string_view bytes);

// Columns 1 to `columns` of the row, as UTF-8.
std::string RowText(const Terminal& terminal, int row, int columns);
std::string Describe(const Cell& cell);
std::string Utf8(char32_t glyph);

}  // namespace terminal_model
