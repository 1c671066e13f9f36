// The frame: changed cells only, each cursor move in its cheapest form, only the colour
// parts that change, the cursor hidden while drawing; scrolls the frame draws over are not
// sent.
#include "console/presenter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "console/cp437.h"
#include "console/size_notice.h"

namespace presenter {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kDefaultColours = "\x1b[0m";

using console::kPcAnsiColour;

void AppendNumber(std::string& out, int number) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Without the parameters that are 1 by default: "ESC [ H" is home, "ESC [ r H" column 1.
void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1 || column != 1) AppendNumber(out, row);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

// Colour parameters are written into a small buffer and appended in one go: a full-screen
// change sends one SGR per cell, and appending each part to the frame on its own costs more
// than the rest of the frame.
[[gnu::always_inline]] inline char* PutNumber(char* at, int number) {
  if (number >= 0 && number < 100) {
    if (number >= 10) *at++ = static_cast<char>('0' + number / 10);
    *at++ = static_cast<char>('0' + number % 10);
    return at;
  }
  return std::to_chars(at, at + 12, number).ptr;
}

char* PutText(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

char* PutRgb(char* at, int selector, const Rgb& colour) {
  at = PutNumber(at, selector);
  at = PutText(at, ";2;");
  at = PutNumber(at, colour.red);
  *at++ = ';';
  at = PutNumber(at, colour.green);
  *at++ = ';';
  return PutNumber(at, colour.blue);
}

int Foreground(int attribute) { return attribute & 0x0F; }
int Background(int attribute) { return (attribute >> 4) & 0x07; }
bool Blinks(int attribute) { return (attribute & 0x80) != 0; }

// Bit 7 is shown as blinking, or (`bright`: the editor's iCE art) as the bright half of the
// background colours: a background of 0-15.
int ShownBackground(int attribute, bool bright) {
  return Background(attribute) | (bright && Blinks(attribute) ? 8 : 0);
}
bool ShownBlink(int attribute, bool bright) { return !bright && Blinks(attribute); }

char* PutForeground(char* at, int foreground, bool trueColour) {
  if (trueColour) return PutRgb(at, 38, VgaPalette()[foreground]);
  return PutNumber(at, (foreground < 8 ? 30 : 90) + kPcAnsiColour[foreground & 7]);
}

char* PutBackground(char* at, int background, bool trueColour) {  // 0-15
  if (trueColour) return PutRgb(at, 48, VgaPalette()[background]);
  return PutNumber(at, (background < 8 ? 40 : 100) + kPcAnsiColour[background & 7]);
}

// Some terminals keep only the first ten parameters of an SGR: a longer one is split.
constexpr int kMostParameters = 10;

int ColourParameters(bool trueColour) { return trueColour ? 5 : 1; }

// In 16 colours the change met in nearly every cell of a full screen, where neither colours
// blink, has a fixed length: ESC [ 3x m (9x for a bright foreground, 4x for a background) is
// five bytes, both parts eight. These SGRs are built at compile time and copied eight bytes at
// a time (the bytes past a five-byte one are overwritten by what follows, or never sent).
using Sgr8 = std::array<char, 8>;

constexpr Sgr8 MakeSgr8(int foreground, int background) {  // -1: the part is not sent
  Sgr8 sgr{};
  size_t at = 0;
  sgr[at++] = '\x1b';
  sgr[at++] = '[';
  if (foreground >= 0) {
    sgr[at++] = foreground < 8 ? '3' : '9';
    sgr[at++] = static_cast<char>('0' + kPcAnsiColour[static_cast<size_t>(foreground & 7)]);
  }
  if (background >= 0) {
    if (foreground >= 0) sgr[at++] = ';';
    sgr[at++] = '4';
    sgr[at++] = static_cast<char>('0' + kPcAnsiColour[static_cast<size_t>(background)]);
  }
  sgr[at] = 'm';
  return sgr;
}

struct Sgr16 {
  std::array<Sgr8, 16> foreground;
  std::array<Sgr8, 8> background;
  std::array<Sgr8, 128> both;  // by the attribute without its blink bit
};

constexpr Sgr16 MakeSgr16() {
  Sgr16 table{};
  for (int colour = 0; colour < 16; ++colour) table.foreground[static_cast<size_t>(colour)] = MakeSgr8(colour, -1);
  for (int colour = 0; colour < 8; ++colour) table.background[static_cast<size_t>(colour)] = MakeSgr8(-1, colour);
  for (int attribute = 0; attribute < 128; ++attribute) {
    table.both[static_cast<size_t>(attribute)] = MakeSgr8(attribute & 0x0F, attribute >> 4);
  }
  return table;
}

constexpr Sgr16 kSgr16 = MakeSgr16();
constexpr size_t kOnePartBytes = 5;
constexpr size_t kTwoPartsBytes = 8;

// Brings the terminal's colours from `shown` (-1: not known) to `wanted`, sending only the
// parts that change. Blinking can only be ended by a reset, after which both colours are sent.
// (A blank would need only its background, but the foreground a terminal records for it
// shows in a screen dump: blanks get their colours in full.) Returns the end of the bytes.
[[gnu::noinline]] char* PutAnyColours(char* at, int shown, uint8_t wanted, bool trueColour, bool bright) {
  const bool reset = shown < 0 || (ShownBlink(shown, bright) && !ShownBlink(wanted, bright));
  const bool foreground = reset || Foreground(shown) != Foreground(wanted);
  const bool background = reset || ShownBackground(shown, bright) != ShownBackground(wanted, bright);
  const bool blink = ShownBlink(wanted, bright) && (reset || !ShownBlink(shown, bright));
  const int parameters = (reset ? 1 : 0) + (foreground ? ColourParameters(trueColour) : 0) +
                         (background ? ColourParameters(trueColour) : 0) + (blink ? 1 : 0);
  at = PutText(at, "\x1b[");
  bool first = true;
  if (reset) {
    *at++ = '0';
    first = false;
  }
  if (foreground) {
    if (!first) *at++ = ';';
    first = false;
    at = PutForeground(at, Foreground(wanted), trueColour);
  }
  if (parameters > kMostParameters) {
    at = PutText(at, "m\x1b[");
    first = true;
  }
  if (background) {
    if (!first) *at++ = ';';
    first = false;
    at = PutBackground(at, ShownBackground(wanted, bright), trueColour);
  }
  if (blink) {
    if (!first) *at++ = ';';
    *at++ = '5';
  }
  *at++ = 'm';
  return at;
}

// The same, inlined where every cell is drawn: a change of 16 colours where neither side
// blinks comes from the table above.
[[gnu::always_inline]] inline char* PutColours(char* at, int shown, uint8_t wanted, bool trueColour, bool bright) {
  if (shown == wanted) return at;
  if (trueColour || shown < 0 || ((shown | wanted) & 0x80) != 0) {
    return PutAnyColours(at, shown, wanted, trueColour, bright);
  }
  const Sgr8* sgr = &kSgr16.both[wanted];
  size_t bytes = kTwoPartsBytes;
  if (Background(shown) == Background(wanted)) {
    sgr = &kSgr16.foreground[static_cast<size_t>(Foreground(wanted))];
    bytes = kOnePartBytes;
  } else if (Foreground(shown) == Foreground(wanted)) {
    sgr = &kSgr16.background[static_cast<size_t>(Background(wanted))];
    bytes = kOnePartBytes;
  }
  std::memcpy(at, sgr->data(), sgr->size());
  return at + bytes;
}

// PutColours onto the frame; returns the colours in force.
int AppendColours(std::string& out, int shown, uint8_t wanted, bool trueColour, bool bright) {
  char bytes[kColoursMost];
  out.append(bytes, static_cast<size_t>(PutColours(bytes, shown, wanted, trueColour, bright) - bytes));
  return wanted;
}

std::string_view Glyph(uint8_t character, bool utf8, char& standIn) {
  if (utf8) return cp437::Utf8Glyph(character);
  standIn = cp437::AsciiStandIn(character);
  return std::string_view(&standIn, 1);
}

int CellOf(int row, int column) { return (row - 1) * console::kColumns + (column - 1); }

void MarkRows(Front& front, int top, int bottom) {
  front.shown.anyMustDraw = true;
  for (int cell = CellOf(top, 1); cell <= CellOf(bottom, console::kColumns); ++cell) front.shown.mustDraw[cell] = true;
}

bool ScrollsWaiting(const Front& front) { return front.shown.scrollCount > 0 || !front.shown.pendingBytes.empty(); }

// Sends the scrolls gathered for one region: scroll region, one index per row, region reset.
void FlushScrolls(Front& front) {
  if (front.shown.scrollCount == 0) return;
  std::string& out = front.shown.pendingBytes;
  out += "\x1b[";
  AppendNumber(out, front.shown.scrollTop);
  out += ';';
  AppendNumber(out, front.shown.scrollBottom);
  out += 'r';
  AppendMove(out, front.shown.scrollBottom, 1);
  for (int i = 0; i < front.shown.scrollCount; ++i)
    out +=
        "\x1b"
        "D";
  out += "\x1b[r";  // which also puts the cursor home
  front.shown.scrollCount = 0;
  front.shown.cursorRow = 1;
  front.shown.cursorColumn = 1;
}

// A cursor waiting after column 80 is shown where the next character will go, as the
// console reports it: the next row, or the window's bottom row when the window will scroll.
int ShownCursorRow(const console::Screen& model) {
  if (!model.pending) return model.cursorRow;
  return model.cursorRow >= model.windowBottom ? model.windowBottom : model.cursorRow + 1;
}

int ShownCursorColumn(const console::Screen& model) { return model.pending ? 1 : model.cursorColumn; }

bool NoticeWanted(const Front& front) {
  return front.shown.sizeNotice &&
         (!front.shown.message.empty() || size_notice::Needed(front.terminal.rows, front.terminal.columns));
}

// The terminal rows that show console rows: those it has, less the notice's.
int DrawnRows(const Front& front) {
  return std::min(front.terminal.rows - (NoticeWanted(front) ? 1 : 0), console::kRows);
}

// Scrolls not yet sent would move what is on the terminal now, which the frame after a
// command or a resize draws anew anyway.
void DropScrolls(Front& front) {
  front.shown.pendingBytes.clear();
  front.shown.scrollCount = 0;
}

// ---- cursor moves ---------------------------------------------------------------------------

// The longest run of cells reprinted in place of a move: more never beats CUF's 4 or 5 bytes.
constexpr int kLongestGap = 5;

// Cells row, from to to - 1 reprinted as the terminal shows them, in the colours in force:
// their bytes appended, or false when one of them cannot be.
bool AppendGap(std::string& out, const Front& front, const console::Screen& model, int row, int from, int to) {
  if (to - from > kLongestGap) return false;
  for (int column = from; column < to; ++column) {
    const int cell = CellOf(row, column);
    if (!front.shown.known[cell] || front.shown.mustDraw[cell] || front.shown.cells[cell] != model.cells[cell])
      return false;
    char standIn = 0;
    if (front.shown.attribute != model.cells[cell].attribute) return false;
    out += Glyph(model.cells[cell].character, front.terminal.utf8, standIn);
  }
  return true;
}

// The bytes of AppendStep.
size_t StepBytes(int count) { return count == 1 ? 3 : (count < 10 ? 4 : (count < 100 ? 5 : 6)); }

void AppendStep(std::string& out, int count, char final) {
  out += "\x1b[";
  if (count != 1) AppendNumber(out, count);
  out += final;
}

// From column `from` to `to` on the same row: nothing, a reprinted gap or a relative move.
void AppendAlongRow(std::string& out, const Front& front, const console::Screen& model, int row, int from, int to) {
  if (to == from) return;
  if (to < from) {
    AppendStep(out, from - to, 'D');
    return;
  }
  std::string gap;
  const size_t stepBytes = StepBytes(to - from);
  if (static_cast<size_t>(to - from) <= stepBytes && AppendGap(gap, front, model, row, from, to) &&
      gap.size() <= stepBytes) {
    out += gap;
    return;
  }
  AppendStep(out, to - from, 'C');
}

// The cheapest way from where the terminal's cursor is to (row, column): a step along the
// row, a carriage return and a step, CR LF (one row down, never at the bottom where it would
// scroll) and a step, or the absolute move when the cursor is not known.
void AppendMoveTo(std::string& out, Front& front, const console::Screen& model, int row, int column) {
  const int fromRow = front.shown.cursorRow;
  const int fromColumn = front.shown.cursorColumn;
  if (fromRow == row && fromColumn == column) return;
  std::string& best = front.scratch.move;
  best.clear();
  AppendMove(best, row, column);
  if (fromRow > 0) {
    const bool waiting = fromColumn > front.terminal.columns;  // only a carriage return is sure there
    std::string& candidate = front.scratch.candidate;
    const auto consider = [&](bool lineFeed, bool carriageReturn) {
      candidate.clear();
      if (carriageReturn) candidate += '\r';
      if (lineFeed) candidate += '\n';
      AppendAlongRow(candidate, front, model, row, carriageReturn ? 1 : fromColumn, column);
      if (candidate.size() < best.size()) best.swap(candidate);
    };
    if (row == fromRow) {
      if (!waiting) consider(false, false);
      consider(false, true);
    } else if (row == fromRow + 1) {
      // The target is never below the last row, so this line feed never scrolls. A line feed
      // alone is not used: a terminal that turns it into CR LF would land elsewhere.
      consider(true, true);
    }
  }
  out += best;
}

// ---- erasing --------------------------------------------------------------------------------

// A cell is due when the frame must draw it.
bool Due(const Front& front, const console::Screen& model, int cell) {
  return front.shown.mustDraw[cell] || front.shown.cells[cell] != model.cells[cell];
}

bool BlankIn(const console::Screen& model, int cell, uint8_t attribute, bool utf8) {
  char standIn = 0;
  return model.cells[cell].attribute == attribute && Glyph(model.cells[cell].character, utf8, standIn) == " ";
}

// An erase may cover a cell that is to be a blank in the colours in force, and that is due or
// already shows that blank. Text the player does not know (a command's output) is never erased.
bool Erasable(const Front& front, const console::Screen& model, int cell, uint8_t attribute) {
  return BlankIn(model, cell, attribute, front.terminal.utf8) && (front.shown.known[cell] || Due(front, model, cell));
}

void MarkDrawn(Front& front, const console::Screen& model, int first, int end) {
  for (int cell = first; cell < end; ++cell) {
    front.shown.cells[cell] = model.cells[cell];
    front.shown.known[cell] = true;
    front.shown.mustDraw[cell] = false;
  }
}

// At a due blank in the colours in force: erases it and the blanks after it (to the end of the
// screen by ED, of the row by EL, or a count of cells by ECH) where that takes fewer bytes
// than writing them. The cursor stays where it is. Returns false when blanks are cheaper.
bool AppendErase(Front& front, const console::Screen& model, std::string& out, int row, int column) {
  const int columns = std::min(front.terminal.columns, console::kColumns);
  const auto attribute = static_cast<uint8_t>(front.shown.attribute);
  int end = column;  // the run of erasable cells: column to end - 1
  int lastDue = column;
  while (end <= columns && Erasable(front, model, CellOf(row, end), attribute)) {
    if (Due(front, model, CellOf(row, end))) lastDue = end;
    ++end;
  }
  const int written = lastDue - column + 1;  // the bytes of writing the due run as blanks
  // EL and ED stop at the terminal's edge: only where that is the console's.
  if (end > columns && front.terminal.columns <= console::kColumns) {
    const int rows = DrawnRows(front);
    bool restDue = false;
    // ED would also clear the size notice's row, or rows past the console's.
    bool restErasable = rows == front.terminal.rows && columns == console::kColumns;
    for (int cell = CellOf(row + 1, 1); restErasable && cell <= CellOf(rows, columns); ++cell) {
      restErasable = Erasable(front, model, cell, attribute);
      restDue = restDue || Due(front, model, cell);
    }
    if (restErasable && restDue) {
      out += "\x1b[J";
      MarkDrawn(front, model, CellOf(row, column), CellOf(rows, columns) + 1);
      return true;
    }
    if (written <= 3) return false;
    out += "\x1b[K";
    MarkDrawn(front, model, CellOf(row, column), CellOf(row, columns) + 1);
    return true;
  }
  // After ECH the cursor has not moved: the next due cell of the row is further away.
  int next = lastDue + 1;
  while (next <= columns && !Due(front, model, CellOf(row, next))) ++next;
  const bool nextOnRow = next <= columns;
  const size_t erase = StepBytes(written) + (nextOnRow ? StepBytes(next - column) : 0);
  const size_t blanks =
      static_cast<size_t>(written) + (nextOnRow && next > lastDue + 1 ? StepBytes(next - lastDue - 1) : 0);
  if (erase >= blanks) return false;
  AppendStep(out, written, 'X');
  MarkDrawn(front, model, CellOf(row, column), CellOf(row, lastDue) + 1);
  return true;
}

// ---- drawing --------------------------------------------------------------------------------

// Draws the row's cells that differ from the front (or must be drawn). They gather in the
// scratch row and go to the frame in one append, before a move or an erase (which append
// their own bytes) and at the row's end; the colours and the cursor are kept here meanwhile
// and handed back to the front before either.
void AppendRow(Front& front, const console::Screen& model, std::string& out, int row, int columns) {
  const std::array<cp437::Utf8Bytes, 256>& glyphs = cp437::Utf8Glyphs();
  const bool utf8 = front.terminal.utf8;
  const bool trueColour = front.terminal.trueColour;
  const bool backColourErase = front.terminal.backColourErase;
  const bool bright = model.brightBackgrounds;
  const int first = CellOf(row, 1);
  char* const begin = front.scratch.row.data();
  char* at = begin;
  int attribute = front.shown.attribute;
  int cursorColumn = front.shown.cursorRow == row ? front.shown.cursorColumn : 0;  // 0: not on this row
  const auto handBack = [&] {
    out.append(begin, static_cast<size_t>(at - begin));
    at = begin;
    front.shown.attribute = attribute;
    if (cursorColumn > 0) {
      front.shown.cursorRow = row;
      front.shown.cursorColumn = cursorColumn;
    }
  };
  for (int column = 1; column <= columns; ++column) {
    const int cell = first + column - 1;
    const console::Cell wanted = model.cells[cell];
    if (!front.shown.mustDraw[cell] && front.shown.cells[cell] == wanted) continue;
    if (cursorColumn != column) {
      handBack();
      AppendMoveTo(out, front, model, row, column);
      cursorColumn = column;
    }
    at = PutColours(at, attribute, wanted.attribute, trueColour, bright);
    attribute = wanted.attribute;
    size_t glyphBytes = 1;
    if (utf8) {
      const cp437::Utf8Bytes& glyph = glyphs[wanted.character];
      std::memcpy(at, glyph.bytes.data(), glyph.bytes.size());
      glyphBytes = glyph.size;
    } else {
      *at = cp437::AsciiStandIn(wanted.character);
    }
    if (backColourErase && glyphBytes == 1 && *at == ' ') {
      handBack();
      if (AppendErase(front, model, out, row, column)) continue;  // the cursor has not moved
      *at = ' ';
    }
    at += glyphBytes;
    front.shown.cells[cell] = wanted;
    front.shown.known[cell] = true;
    front.shown.mustDraw[cell] = false;
    cursorColumn = column + 1;  // past the last column: waiting to wrap
  }
  handBack();
}

// Draws the cells where the model differs from the front (or must be drawn), updating it.
void AppendCells(Front& front, const console::Screen& model, std::string& out) {
  const int rows = DrawnRows(front);
  const int columns = std::min(front.terminal.columns, console::kColumns);
  static_assert(sizeof(console::Cell) == 2, "cells compare as bytes");
  for (int row = 1; row <= rows; ++row) {
    const int first = CellOf(row, 1);
    if (front.shown.anyMustDraw ||
        std::memcmp(&front.shown.cells[first], &model.cells[first], sizeof(console::Cell) * columns) != 0) {
      AppendRow(front, model, out, row, columns);
    }
  }
  if (front.shown.anyMustDraw) {
    front.shown.anyMustDraw =
        std::find(front.shown.mustDraw.begin(), front.shown.mustDraw.end(), true) != front.shown.mustDraw.end();
  }
  if (front.shown.anyUnknown) {
    front.shown.anyUnknown =
        std::find(front.shown.known.begin(), front.shown.known.end(), false) != front.shown.known.end();
  }
}

// With scrolls waiting, the frame is made both ways, with them and drawn over them without
// them, and the shorter is kept. Only where the terminal shows nothing but what the player
// drew: text it does not know (a command's output) must move with the scroll.
// True when this frame draws every cell of the console the terminal shows.
bool WholeConsoleDue(const Front& front) {
  if (!front.shown.anyUnknown) return true;
  const int columns = std::min(front.terminal.columns, console::kColumns);
  for (int row = 1; row <= DrawnRows(front); ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int cell = (row - 1) * console::kColumns + column - 1;
      if (!front.shown.known[cell] && !front.shown.mustDraw[cell]) return false;
    }
  }
  return true;
}

// Blanks what lies right of and below the console, in the default colours (which the erases
// take on every terminal). The cursor and the colours are unknown after it.
void AppendOutsideBlanked(Front& front, std::string& out) {
  if (front.terminal.columns <= console::kColumns && front.terminal.rows <= console::kRows) return;
  out += kDefaultColours;
  if (front.terminal.columns > console::kColumns) {
    for (int row = 1; row <= std::min(front.terminal.rows, console::kRows); ++row) {
      AppendMove(out, row, console::kColumns + 1);
      out += "\x1b[K";
    }
  }
  if (front.terminal.rows > console::kRows) {
    AppendMove(out, console::kRows + 1, 1);
    out += "\x1b[J";
  }
  front.shown.attribute = -1;
  front.shown.cursorRow = 0;
  front.shown.cursorColumn = 0;
  front.shown.unscrolledCursorRow = 0;
  front.shown.unscrolledCursorColumn = 0;
}

void AppendDrawing(Front& front, const console::Screen& model, std::string& out) {
  if (!ScrollsWaiting(front) || !front.shown.unscrolledUsable) {
    FlushScrolls(front);
    out += front.shown.pendingBytes;
    front.shown.pendingBytes.clear();
    AppendCells(front, model, out);
    return;
  }
  // Both frames are drawn on this front, so that they reuse its scratch: the one with the
  // scrolls first, then the one without them in place of it, and the shorter one stays.
  Shown unscrolled = front.shown;
  unscrolled.cells = front.shown.unscrolledCells;
  unscrolled.known.fill(true);
  unscrolled.mustDraw = front.shown.unscrolledMustDraw;
  unscrolled.anyMustDraw = true;
  unscrolled.anyUnknown = false;
  unscrolled.cursorRow = front.shown.unscrolledCursorRow;
  unscrolled.cursorColumn = front.shown.unscrolledCursorColumn;
  unscrolled.pendingBytes.clear();
  unscrolled.scrollCount = 0;

  FlushScrolls(front);
  const size_t start = out.size();
  out += front.shown.pendingBytes;
  front.shown.pendingBytes.clear();
  AppendCells(front, model, out);

  std::swap(front.shown, unscrolled);
  std::string& without = front.scratch.unscrolled;
  without.clear();
  AppendCells(front, model, without);
  if (without.size() < out.size() - start) {
    out.resize(start);
    out += without;
  } else {
    front.shown = std::move(unscrolled);
  }
}

}  // namespace

const std::array<Rgb, 16>& VgaPalette() {
  // Dark yellow is brown, as the PC shows it.
  static constexpr std::array<Rgb, 16> kVgaPalette = {{{0, 0, 0},
                                                       {0, 0, 170},
                                                       {0, 170, 0},
                                                       {0, 170, 170},
                                                       {170, 0, 0},
                                                       {170, 0, 170},
                                                       {170, 85, 0},
                                                       {170, 170, 170},
                                                       {85, 85, 85},
                                                       {85, 85, 255},
                                                       {85, 255, 85},
                                                       {85, 255, 255},
                                                       {255, 85, 85},
                                                       {255, 85, 255},
                                                       {255, 255, 85},
                                                       {255, 255, 255}}};
  return kVgaPalette;
}

void AppendCellColours(std::string& out, uint8_t attribute, bool trueColour) {
  AppendColours(out, -1, attribute, trueColour, false);
}

void Begin(Front& front, const console::Screen& model, bool cleared) {
  front.shown = Shown{};
  front.shown.cells = model.cells;
  front.shown.known.fill(cleared);
  front.shown.anyUnknown = !cleared;
  front.shown.mustDraw.fill(cleared);
  front.shown.anyMustDraw = cleared;
}

void Wrote(Front& front, int first, int count) {
  if (!front.shown.anyUnknown) return;  // the usual case, once per cell of every key loop pass
  const int end = std::min(first + count, console::kCells);
  for (int cell = std::max(first, 0); cell < end; ++cell) {
    if (!front.shown.known[cell]) {
      front.shown.mustDraw[cell] = true;
      front.shown.anyMustDraw = true;
    }
  }
}

namespace {

// What the terminal shows outside the cells and where its cursor stands are unknown: the next
// frame writes them again, and no scroll waits to be sent.
void LoseOutside(Front& front) {
  DropScrolls(front);
  front.shown.cursorRow = 0;
  front.shown.cursorColumn = 0;
  front.shown.noticeShown = false;
  front.shown.outsideStale = true;
}

}  // namespace

void Forget(Front& front) {
  LoseOutside(front);
  front.shown.known.fill(false);
  front.shown.anyUnknown = true;
  front.shown.cursorShown = false;
  front.shown.cursorOff = false;
  front.shown.attribute = -1;
}

void Overdrawn(Front& front, int row) {
  if (row >= 1 && row <= console::kRows) MarkRows(front, row, row);
}

namespace {

// Unchanged cells between two changed ones that are written again rather than moved over:
// a move costs at least six bytes.
constexpr int kLongestLineGap = 4;

}  // namespace

std::string LineBytes(Line& shown, int row, int columns, const std::string& text, const std::string& attributes,
                      bool utf8, bool trueColour) {
  std::string wantedText(static_cast<size_t>(std::max(columns, 0)), ' ');
  std::string wantedAttributes(wantedText.size(), attributes.empty() ? '\x07' : attributes.back());
  for (size_t i = 0; i < text.size() && i < wantedText.size(); ++i) {
    wantedText[i] = text[i];
    if (i < attributes.size()) wantedAttributes[i] = attributes[i];
  }
  const bool known = shown.row == row && shown.text.size() == wantedText.size();
  const auto differs = [&](size_t i) {
    return !known || shown.text[i] != wantedText[i] || shown.attributes[i] != wantedAttributes[i];
  };
  std::string out;
  int attribute = -1;
  size_t next = 0;  // the column after the last one written; 0: none written yet
  for (size_t i = 0; i < wantedText.size(); ++i) {
    if (!differs(i)) continue;
    const bool gapWritten = next > 0 && i - next <= static_cast<size_t>(kLongestLineGap) &&
                            std::all_of(wantedAttributes.begin() + static_cast<std::ptrdiff_t>(next),
                                        wantedAttributes.begin() + static_cast<std::ptrdiff_t>(i),
                                        [&](char a) { return static_cast<uint8_t>(a) == attribute; });
    if (out.empty())
      out +=
          "\x1b"
          "7";
    size_t from = i;
    if (gapWritten) {
      from = next;
    } else {
      AppendMove(out, row, static_cast<int>(i) + 1);
    }
    for (size_t at = from; at <= i; ++at) {
      const auto wanted = static_cast<uint8_t>(wantedAttributes[at]);
      if (wanted != attribute) {
        // From nothing: the colours in force are the frame's, which ESC 8 gives back.
        AppendCellColours(out, wanted, trueColour);
        attribute = wanted;
      }
      char standIn = 0;
      out += Glyph(static_cast<uint8_t>(wantedText[at]), utf8, standIn);
    }
    next = i + 1;
  }
  if (!out.empty())
    out +=
        "\x1b"
        "8";
  shown = Line{row, std::move(wantedText), std::move(wantedAttributes)};
  return out;
}

void Resize(Front& front, int rows, int columns) {
  LoseOutside(front);
  front.terminal.rows = std::max(rows, 1);
  front.terminal.columns = std::max(columns, 1);
  front.shown.mustDraw.fill(true);
  front.shown.anyMustDraw = true;
}

void Scrolled(Front& front, int top, int bottom) {
  top = std::clamp(top, 1, console::kRows);
  bottom = std::clamp(bottom, top, console::kRows);
  // Only the rows the terminal has can scroll; a single row is just drawn again (a
  // one-row scroll region would scroll the whole screen on some terminals).
  const int lastShown = std::min(bottom, DrawnRows(front));
  if (lastShown <= top) {
    MarkRows(front, top, bottom);
    return;
  }
  if (!ScrollsWaiting(front)) {
    front.shown.unscrolledUsable = !front.shown.anyUnknown;
    front.shown.unscrolledCells = front.shown.cells;
    front.shown.unscrolledMustDraw = front.shown.mustDraw;
    front.shown.unscrolledCursorRow = front.shown.cursorRow;
    front.shown.unscrolledCursorColumn = front.shown.cursorColumn;
  }
  if (front.shown.scrollCount > 0 && (front.shown.scrollTop != top || front.shown.scrollBottom != lastShown))
    FlushScrolls(front);
  front.shown.scrollTop = top;
  front.shown.scrollBottom = lastShown;
  // Scrolling a region by its height or more replaces all of it: more indexes change nothing.
  front.shown.scrollCount = std::min(front.shown.scrollCount + 1, lastShown - top + 1);
  const int moved = CellOf(top, 1);
  const int end = CellOf(lastShown, 1);
  std::copy(front.shown.cells.begin() + moved + console::kColumns, front.shown.cells.begin() + end + console::kColumns,
            front.shown.cells.begin() + moved);
  std::copy(front.shown.known.begin() + moved + console::kColumns, front.shown.known.begin() + end + console::kColumns,
            front.shown.known.begin() + moved);
  std::copy(front.shown.mustDraw.begin() + moved + console::kColumns,
            front.shown.mustDraw.begin() + end + console::kColumns, front.shown.mustDraw.begin() + moved);
  MarkRows(front, lastShown, bottom);
}

// The model's notice changed: the old one's row is given back (or, below the console, blanked)
// and every row drawn again, as after a resize, since the rows the notice leaves changed.
void TakeMessage(Front& front, const std::string& message, std::string& out) {
  const bool shown = front.shown.noticeShown;
  front.shown.message = message;
  if (shown && !NoticeWanted(front)) out += size_notice::Erase(front.terminal.rows);
  Resize(front, front.terminal.rows, front.terminal.columns);
  front.shown.attribute = -1;
}

// The model's notice on the last row: reverse video, cut to the width, the rest of the row
// cleared as the size notice clears it.
std::string MessageBytes(const Front& front) {
  std::string out = "\x1b[" + std::to_string(front.terminal.rows) + ";1H\x1b[0;7m";
  const size_t shown = std::min(front.shown.message.size(), static_cast<size_t>(front.terminal.columns));
  for (size_t i = 0; i < shown; ++i) {
    char standIn = 0;
    out += Glyph(static_cast<uint8_t>(front.shown.message[i]), front.terminal.utf8, standIn);
  }
  out += "\x1b[0m";
  if (shown < static_cast<size_t>(front.terminal.columns)) out += "\x1b[K";
  return out;
}

void AppendFrame(Front& front, const console::Screen& model, std::string& out) {
  if (model.notice != front.shown.message) TakeMessage(front, model.notice, out);
  // The cells the terminal shows look otherwise now: every one is drawn again.
  if (model.brightBackgrounds != front.shown.brightBackgrounds) {
    front.shown.brightBackgrounds = model.brightBackgrounds;
    MarkRows(front, 1, console::kRows);
    front.shown.attribute = -1;
  }
  const size_t start = out.size();
  out += kHideCursor;
  if (front.shown.outsideStale && WholeConsoleDue(front)) {
    AppendOutsideBlanked(front, out);
    front.shown.outsideStale = false;
  }
  AppendDrawing(front, model, out);
  if (NoticeWanted(front) && !front.shown.noticeShown) {
    out += front.shown.message.empty()
               ? size_notice::Draw(front.terminal.rows, front.terminal.columns, front.terminal.program)
               : MessageBytes(front);
    front.shown.noticeShown = true;
    front.shown.attribute = -1;
    front.shown.cursorRow = 0;
    front.shown.cursorColumn = 0;
  }
  if (out.size() == start + kHideCursor.size()) {
    out.resize(start);  // nothing drawn: the cursor stays as it is
  } else {
    front.shown.cursorShown = false;
    front.shown.cursorOff = true;
  }
  const int cursorRow = std::min(ShownCursorRow(model), front.terminal.rows);
  const int cursorColumn = std::min(ShownCursorColumn(model), front.terminal.columns);
  AppendMoveTo(out, front, model, cursorRow, cursorColumn);
  front.shown.cursorRow = cursorRow;
  front.shown.cursorColumn = cursorColumn;
  if (model.cursorHidden) {
    if (!front.shown.cursorOff) out += kHideCursor;
    front.shown.cursorShown = false;
    front.shown.cursorOff = true;
  } else if (!front.shown.cursorShown) {
    out += kShowCursor;
    front.shown.cursorShown = true;
    front.shown.cursorOff = false;
  }
}

std::string Frame(Front& front, const console::Screen& model) {
  std::string out;
  AppendFrame(front, model, out);
  return out;
}

void ShowNotice(Front& front) { front.shown.sizeNotice = true; }

std::string HideNotice(Front& front) {
  const bool shown = front.shown.noticeShown;
  front.shown.sizeNotice = false;
  front.shown.noticeShown = false;
  if (!shown) return "";
  if (front.terminal.rows <= console::kRows) MarkRows(front, front.terminal.rows, front.terminal.rows);
  front.shown.attribute = -1;
  front.shown.cursorRow = 0;
  front.shown.cursorColumn = 0;
  return size_notice::Erase(front.terminal.rows);
}

std::string Leave(Front& front, const console::Screen& model) {
  std::string out(kDefaultColours);
  front.shown.attribute = -1;
  const int cursorRow = std::min(ShownCursorRow(model), front.terminal.rows);
  const int cursorColumn = std::min(ShownCursorColumn(model), front.terminal.columns);
  AppendMove(out, cursorRow, cursorColumn);
  out += kShowCursor;
  front.shown.cursorRow = cursorRow;
  front.shown.cursorColumn = cursorColumn;
  front.shown.cursorShown = true;
  front.shown.cursorOff = false;
  return out;
}

}  // namespace presenter
