// The frame: changed cells only, cursor moves only where the next cell is not adjacent,
// colours only when they change, the cursor hidden while drawing.
#include "console/presenter.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "console/size_notice.h"

namespace presenter {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kDefaultColours = "\x1b[0m";

// The PC numbers its colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int number) { out += std::to_string(number); }

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendRgb(std::string& out, int selector, const Rgb& colour) {
  out += ';';
  AppendNumber(out, selector);
  out += ";2;";
  AppendNumber(out, colour.red);
  out += ';';
  AppendNumber(out, colour.green);
  out += ';';
  AppendNumber(out, colour.blue);
}

void AppendGlyph(std::string& out, uint8_t character, bool utf8) {
  if (utf8) {
    out += cp437::Utf8Glyph(character);
  } else {
    out += cp437::AsciiStandIn(character);
  }
}

int CellOf(int row, int column) { return (row - 1) * console::kColumns + (column - 1); }

void MarkRows(Front& front, int top, int bottom) {
  front.anyMustDraw = true;
  for (int cell = CellOf(top, 1); cell <= CellOf(bottom, console::kColumns); ++cell) front.mustDraw[cell] = true;
}

// Sends the scrolls gathered for one region: scroll region, one index per row, region reset.
void FlushScrolls(Front& front) {
  if (front.scrollCount == 0) return;
  std::string& out = front.pendingBytes;
  out += "\x1b[";
  AppendNumber(out, front.scrollTop);
  out += ';';
  AppendNumber(out, front.scrollBottom);
  out += 'r';
  AppendMove(out, front.scrollBottom, 1);
  for (int i = 0; i < front.scrollCount; ++i)
    out +=
        "\x1b"
        "D";
  out += "\x1b[r";
  front.scrollCount = 0;
  front.cursorRow = 0;
  front.cursorColumn = 0;
}

// A cursor waiting after column 80 is shown where the next character will go, as the
// console reports it: the next row, or the window's bottom row when the window will scroll.
int ShownCursorRow(const console::Screen& model) {
  if (!model.pending) return model.cursorRow;
  return model.cursorRow >= model.windowBottom ? model.windowBottom : model.cursorRow + 1;
}

int ShownCursorColumn(const console::Screen& model) { return model.pending ? 1 : model.cursorColumn; }

bool NoticeWanted(const Front& front) { return front.sizeNotice && size_notice::Needed(front.rows, front.columns); }

// The terminal rows that show console rows: those it has, less the notice's.
int DrawnRows(const Front& front) { return std::min(front.rows - (NoticeWanted(front) ? 1 : 0), console::kRows); }

// Scrolls not yet sent would move what is on the terminal now, which the frame after a
// command or a resize draws anew anyway.
void DropScrolls(Front& front) {
  front.pendingBytes.clear();
  front.scrollCount = 0;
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

void AppendColours(std::string& out, uint8_t attribute, bool trueColour) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0";
  if (trueColour) {
    AppendRgb(out, 38, VgaPalette()[foreground]);
    AppendRgb(out, 48, VgaPalette()[background]);
  } else {
    out += ';';
    AppendNumber(out, (foreground < 8 ? 30 : 90) + kAnsiOfPc[foreground & 7]);
    out += ';';
    AppendNumber(out, 40 + kAnsiOfPc[background]);
  }
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void Begin(Front& front, const console::Screen& model, bool cleared) {
  const int rows = front.rows;
  const int columns = front.columns;
  const bool utf8 = front.utf8;
  const bool trueColour = front.trueColour;
  front = Front{};
  front.rows = rows;
  front.columns = columns;
  front.utf8 = utf8;
  front.trueColour = trueColour;
  front.cells = model.cells;
  front.known.fill(cleared);
  front.anyUnknown = !cleared;
  front.mustDraw.fill(cleared);
  front.anyMustDraw = cleared;
}

void Wrote(Front& front, int first, int count) {
  if (!front.anyUnknown) return;  // the usual case, once per cell of every key loop pass
  const int end = std::min(first + count, console::kCells);
  for (int cell = std::max(first, 0); cell < end; ++cell) {
    if (!front.known[cell]) {
      front.mustDraw[cell] = true;
      front.anyMustDraw = true;
    }
  }
}

void Forget(Front& front) {
  DropScrolls(front);
  front.known.fill(false);
  front.anyUnknown = true;
  front.cursorRow = 0;
  front.cursorColumn = 0;
  front.cursorShown = false;
  front.attribute = -1;
  front.noticeShown = false;
}

void Resize(Front& front, int rows, int columns) {
  DropScrolls(front);
  front.rows = std::max(rows, 1);
  front.columns = std::max(columns, 1);
  front.mustDraw.fill(true);
  front.anyMustDraw = true;
  front.cursorRow = 0;
  front.cursorColumn = 0;
  front.noticeShown = false;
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
  if (front.scrollCount > 0 && (front.scrollTop != top || front.scrollBottom != lastShown)) FlushScrolls(front);
  front.scrollTop = top;
  front.scrollBottom = lastShown;
  // Scrolling a region by its height or more replaces all of it: more indexes change nothing.
  front.scrollCount = std::min(front.scrollCount + 1, lastShown - top + 1);
  const int moved = CellOf(top, 1);
  const int end = CellOf(lastShown, 1);
  std::copy(front.cells.begin() + moved + console::kColumns, front.cells.begin() + end + console::kColumns,
            front.cells.begin() + moved);
  std::copy(front.known.begin() + moved + console::kColumns, front.known.begin() + end + console::kColumns,
            front.known.begin() + moved);
  std::copy(front.mustDraw.begin() + moved + console::kColumns, front.mustDraw.begin() + end + console::kColumns,
            front.mustDraw.begin() + moved);
  MarkRows(front, lastShown, bottom);
}

std::string Frame(Front& front, const console::Screen& model) {
  FlushScrolls(front);
  std::string cells;
  const int rows = DrawnRows(front);
  const int columns = std::min(front.columns, console::kColumns);
  static_assert(sizeof(console::Cell) == 2, "cells compare as bytes");
  for (int row = 1; row <= rows; ++row) {
    const int first = CellOf(row, 1);
    if (!front.anyMustDraw &&
        std::memcmp(&front.cells[first], &model.cells[first], sizeof(console::Cell) * columns) == 0) {
      continue;
    }
    for (int column = 1; column <= columns; ++column) {
      const int cell = CellOf(row, column);
      const console::Cell& wanted = model.cells[cell];
      if (!front.mustDraw[cell] && front.cells[cell] == wanted) continue;
      if (front.cursorRow != row || front.cursorColumn != column) AppendMove(cells, row, column);
      if (front.attribute != wanted.attribute) {
        AppendColours(cells, wanted.attribute, front.trueColour);
        front.attribute = wanted.attribute;
      }
      AppendGlyph(cells, wanted.character, front.utf8);
      front.cells[cell] = wanted;
      front.known[cell] = true;
      front.mustDraw[cell] = false;
      // After the terminal's last column the cursor waits to wrap: its place is not known.
      front.cursorRow = column < front.columns ? row : 0;
      front.cursorColumn = column < front.columns ? column + 1 : 0;
    }
  }

  if (NoticeWanted(front) && !front.noticeShown) {
    cells += size_notice::Draw(front.rows, front.columns);
    front.noticeShown = true;
    front.attribute = -1;
    front.cursorRow = 0;
    front.cursorColumn = 0;
  }

  if (front.anyMustDraw) {
    front.anyMustDraw = std::find(front.mustDraw.begin(), front.mustDraw.end(), true) != front.mustDraw.end();
  }
  if (front.anyUnknown) {
    front.anyUnknown = std::find(front.known.begin(), front.known.end(), false) != front.known.end();
  }

  std::string out;
  const bool drawing = !front.pendingBytes.empty() || !cells.empty();
  if (drawing) {
    out += kHideCursor;
    out += front.pendingBytes;
    out += cells;
    front.pendingBytes.clear();
    front.cursorShown = false;
  }
  const int cursorRow = std::min(ShownCursorRow(model), front.rows);
  const int cursorColumn = std::min(ShownCursorColumn(model), front.columns);
  if (front.cursorRow != cursorRow || front.cursorColumn != cursorColumn) {
    AppendMove(out, cursorRow, cursorColumn);
    front.cursorRow = cursorRow;
    front.cursorColumn = cursorColumn;
  }
  if (!front.cursorShown) {
    out += kShowCursor;
    front.cursorShown = true;
  }
  return out;
}

void ShowNotice(Front& front) { front.sizeNotice = true; }

std::string HideNotice(Front& front) {
  const bool shown = front.noticeShown;
  front.sizeNotice = false;
  front.noticeShown = false;
  if (!shown) return "";
  if (front.rows <= console::kRows) MarkRows(front, front.rows, front.rows);
  front.attribute = -1;
  front.cursorRow = 0;
  front.cursorColumn = 0;
  return size_notice::Erase(front.rows);
}

std::string Leave(Front& front, const console::Screen& model) {
  std::string out(kDefaultColours);
  front.attribute = -1;
  const int cursorRow = std::min(ShownCursorRow(model), front.rows);
  const int cursorColumn = std::min(ShownCursorColumn(model), front.columns);
  AppendMove(out, cursorRow, cursorColumn);
  out += kShowCursor;
  front.cursorRow = cursorRow;
  front.cursorColumn = cursorColumn;
  front.cursorShown = true;
  return out;
}

}  // namespace presenter
