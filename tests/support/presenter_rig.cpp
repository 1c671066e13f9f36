// The presenter rig: screen changes in the console's order, frames through the terminal model.
#include "support/presenter_rig.h"

#include <algorithm>

#include "console/cp437.h"

namespace rig {
namespace {

using terminal_model::Colour;
using terminal_model::Pen;

// What the real terminal sends before the first frame when it clears the screen.
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

// Rows and columns count from 1, cells from 0, so row 2, column 1 is cell kColumns. Scroll also
// passes bottom + 1 to get the end of a range.
int CellOf(int row, int column) { return (row - 1) * console::kColumns + (column - 1); }

// Text a shell left behind, in colours the console never uses.
void Leftovers(terminal_model::Terminal& terminal) {
  for (int row = 1; row <= terminal.rows; ++row) {
    for (int column = 1; column <= terminal.columns; ++column) {
      terminal_model::Cell& cell = At(terminal, row, column);
      cell.glyph = U'a' + static_cast<char32_t>((row + column) % 26);
      cell.pen = Pen{Colour{Colour::Kind::kRgb, 0x123456}, Colour{Colour::Kind::kRgb, 0x654321}, false};
    }
  }
}

// The PC numbers its colours blue-green-red, ANSI red-green-blue: bits 0 and 2 trade places.
uint32_t AnsiIndex(int pc) { return static_cast<uint32_t>(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8)); }

// The VGA text palette: two thirds for a colour bit, one third more when bright; the dark
// yellow is brown, its green halved.
uint32_t VgaRgb(int pc) {
  const int bright = (pc & 8) ? 85 : 0;
  const int red = ((pc & 4) ? 170 : 0) + bright;
  // Only 6 is the brown case: it gives 170, 85, 0. Its bright partner 14 takes the ordinary path
  // and gives 255, 255, 85.
  const int green = pc == 6 ? 85 : ((pc & 2) ? 170 : 0) + bright;
  const int blue = ((pc & 1) ? 170 : 0) + bright;
  return static_cast<uint32_t>((red << 16) | (green << 8) | blue);
}

// Only the indexed form needs the bits swapped: blue, 1 on the PC, becomes index 4, and red, 4,
// becomes 1. VgaRgb takes the PC number as it is.
Colour ColourOf(int pc, bool trueColour) {
  return trueColour ? Colour{Colour::Kind::kRgb, VgaRgb(pc)} : Colour{Colour::Kind::kIndexed, AnsiIndex(pc)};
}

char32_t GlyphOf(uint8_t character, bool utf8) {
  return utf8 ? cp437::ToUnicode(character) : static_cast<char32_t>(cp437::AsciiStandIn(character));
}

// The no-break space, character 255 in code page 437, draws nothing but background either.
bool Blank(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }

// Being blank relaxes the colours only: the glyph must still be the same, so a space shown for a
// no-break space differs.
bool LooksAlike(const terminal_model::Cell& shown, char32_t glyph, const Pen& pen) {
  if (shown.glyph != glyph || shown.pen.background != pen.background) return false;
  return Blank(glyph) || (shown.pen.foreground == pen.foreground && shown.pen.blink == pen.blink);
}

// Where the terminal's cursor must stand: where the console's next character goes.
std::string CheckCursor(const Rig& rig) {
  const console::Screen& screen = rig.screen;
  int row = screen.cursorRow;
  int column = screen.cursorColumn;
  // While `pending` is set the wrap is still due, so the next character goes to column 1 of the
  // row below, or of the window's bottom row, which scrolls instead. With windowBottom 24, row 10
  // wants 11 and row 24 stays 24.
  if (screen.pending) {
    row = row >= screen.windowBottom ? screen.windowBottom : row + 1;
    column = 1;
  }
  // On a terminal smaller than the console the cursor is expected at the nearest edge: column 80
  // on 40 columns is wanted at 40.
  row = std::min(row, rig.terminal.rows);
  column = std::min(column, rig.terminal.columns);
  const terminal_model::Terminal& terminal = rig.terminal;
  if (terminal.cursorShown && terminal.cursorRow == row && terminal.cursorColumn == column) return "";
  return "cursor " + std::string(terminal.cursorShown ? "shown" : "hidden") + " at " +
         std::to_string(terminal.cursorRow) + ";" + std::to_string(terminal.cursorColumn) + ", wanted shown at " +
         std::to_string(row) + ";" + std::to_string(column);
}

void AddLine(std::string& text, const std::string& line) {
  // Skipping empty findings keeps "" meaning that nothing was wrong, however many checks are
  // joined.
  if (line.empty()) return;
  if (!text.empty()) text += '\n';
  text += line;
}

// Apply moves the terminal model on, so bytes must pass through here once and in the order they
// were made. A refusal is reported alone, with no look at cursor or cells. The expected glyphs and
// colours follow the same front settings the presenter draws by.
std::string Judge(Rig& rig, const std::string& bytes) {
  if (std::string refused = terminal_model::Apply(rig.terminal, bytes); !refused.empty()) {
    return "the terminal refused the frame at " + refused;
  }
  std::string wrong = CheckCursor(rig);
  if (std::string differs =
          Compare(rig.terminal, rig.screen, rig.owned, rig.front.terminal.utf8, rig.front.terminal.trueColour);
      !differs.empty()) {
    AddLine(wrong, differs);
  }
  return wrong;
}

}  // namespace

// The low four bits are the foreground, bits 4-6 the background and bit 7 the blinking, so a
// background is never bright. 0x9E gives foreground 14 on background 1, blinking.
Pen PenOf(uint8_t attribute, bool trueColour) {
  return Pen{ColourOf(attribute & 0x0F, trueColour), ColourOf((attribute >> 4) & 0x07, trueColour),
             (attribute & 0x80) != 0};
}

// The order matters: the terminal is filled and its cursor placed before the screen takes its row
// from it, and the front knows size and abilities before Begin is called. Assigning a new Rig
// first drops all that an earlier start left.
void Start(Rig& rig, int rows, int columns, bool cleared, bool utf8, bool trueColour, bool backColourErase) {
  rig = Rig{};
  rig.screen.cells.fill(console::Cell{' ', 0x07});
  rig.screen.attribute = 0x07;
  rig.screen.windowTop = 1;
  rig.screen.windowBottom = 24;
  rig.terminal = terminal_model::Make(rows, columns);
  rig.terminal.backColourErase = backColourErase;
  Leftovers(rig.terminal);
  if (cleared) {
    terminal_model::Apply(rig.terminal, kClear);
  } else {
    // The console starts at the terminal's cursor, below what is there.
    rig.terminal.cursorRow = std::min(rows, 12);
  }
  rig.screen.cursorRow = std::min(rig.terminal.cursorRow, console::kRows);
  rig.screen.cursorColumn = 1;
  rig.front.terminal.rows = rows;
  rig.front.terminal.columns = columns;
  rig.front.terminal.utf8 = utf8;
  rig.front.terminal.trueColour = trueColour;
  rig.front.terminal.backColourErase = backColourErase;
  presenter::Begin(rig.front, rig.screen, cleared);
  // Without clearing, the leftover text is not the console's, so no cell is judged until something
  // is written to it.
  rig.owned.fill(cleared);
}

// The cursor stays where it was: a test that wants it moved sets it on the screen itself. `cell`
// counts from 0 and must be below kCells.
void Put(Rig& rig, int cell, console::Cell value) {
  rig.screen.cells[cell] = value;
  presenter::Wrote(rig.front, cell, 1);
  rig.owned[cell] = true;
}

// Each byte is one console character, not UTF-8, and text longer than the row runs on into the
// next one, since only the cell index advances.
void PutText(Rig& rig, int row, int column, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    Put(rig, CellOf(row, column) + static_cast<int>(i), console::Cell{static_cast<uint8_t>(text[i]), attribute});
  }
}

void Scroll(Rig& rig, int top, int bottom, uint8_t attribute) {
  auto& cells = rig.screen.cells;
  // The ranges overlap, which a forward copy allows because the target lies before the source. For
  // rows 1-24, rows 2-24 land on 1-23 and row 24 is left to be blanked.
  std::copy(cells.begin() + CellOf(top + 1, 1), cells.begin() + CellOf(bottom + 1, 1), cells.begin() + CellOf(top, 1));
  // Ownership moves with the cells, so a row that came from a command is still not judged after it
  // has moved up.
  std::copy(rig.owned.begin() + CellOf(top + 1, 1), rig.owned.begin() + CellOf(bottom + 1, 1),
            rig.owned.begin() + CellOf(top, 1));
  for (int column = 1; column <= console::kColumns; ++column) {
    rig.screen.cells[CellOf(bottom, column)] = console::Cell{' ', attribute};
    rig.owned[CellOf(bottom, column)] = true;
  }
  // The notices follow the order of the changes: first the move, then the new bottom row, which
  // was written after it and did not move.
  presenter::Scrolled(rig.front, top, bottom);
  presenter::Wrote(rig.front, CellOf(bottom, 1), console::kColumns);
}

std::string Command(Rig& rig, std::string_view output) {
  // The terminal is given back before the output is applied, so the command starts from the last
  // frame and default colours. What Leave found is kept, and a refusal is added to it.
  std::string wrong = Leave(rig);
  if (std::string refused = terminal_model::Apply(rig.terminal, output); !refused.empty()) {
    AddLine(wrong, "the command's output was refused at " + refused);
  }
  presenter::Forget(rig.front);
  rig.owned.fill(false);
  // The terminal may be larger than the console, so its cursor is brought inside the console's
  // area. A wrap due before the command means nothing at the new position, hence `pending` is
  // cleared.
  rig.screen.cursorRow = std::clamp(rig.terminal.cursorRow, 1, console::kRows);
  rig.screen.cursorColumn = std::clamp(rig.terminal.cursorColumn, 1, console::kColumns);
  rig.screen.pending = false;
  return wrong;
}

void Resize(Rig& rig, int rows, int columns) {
  terminal_model::Resize(rig.terminal, rows, columns);
  presenter::Resize(rig.front, rows, columns);
  // From here on the next frame must show every cell the terminal has room for, even those a
  // command had written over.
  rig.owned.fill(true);
}

std::string Present(Rig& rig) {
  const std::string frame = presenter::Frame(rig.front, rig.screen);
  // Kept before the judgement, so a test can look at the bytes of a frame that failed too.
  rig.lastFrameBytes = frame.size();
  rig.lastFrame = frame;
  return Judge(rig, frame);
}

std::string Leave(Rig& rig) {
  std::string wrong = Present(rig);
  // The handing-back bytes are judged like a frame but not stored: lastFrame still holds the frame
  // presented just before.
  AddLine(wrong, Judge(rig, presenter::Leave(rig.front, rig.screen)));
  if (rig.terminal.pen != Pen{}) AddLine(wrong, "colours not the default");
  return wrong;
}

std::string Compare(const terminal_model::Terminal& terminal, const console::Screen& screen,
                    const std::array<bool, console::kCells>& owned, bool utf8, bool trueColour) {
  // Only the area both have is compared; what lies beyond the smaller one is not judged.
  const int rows = std::min(terminal.rows, console::kRows);
  const int columns = std::min(terminal.columns, console::kColumns);
  int differing = 0;
  int firstRow = 0;
  int firstColumn = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int cell = CellOf(row, column);
      const console::Cell wanted = screen.cells[cell];
      if (!owned[cell] ||
          LooksAlike(At(terminal, row, column), GlyphOf(wanted.character, utf8), PenOf(wanted.attribute, trueColour))) {
        continue;
      }
      // Every difference is counted, but only the first one's place is kept for the report.
      if (differing++ == 0) {
        firstRow = row;
        firstColumn = column;
      }
    }
  }
  if (differing == 0) return "";

  std::string wanted;
  // The row is printed whole, cells not owned included, so the two printed lines may also differ
  // where no difference was counted.
  for (int column = 1; column <= columns; ++column) {
    wanted += terminal_model::Utf8(GlyphOf(screen.cells[CellOf(firstRow, column)].character, utf8));
  }
  const console::Cell cell = screen.cells[CellOf(firstRow, firstColumn)];
  const terminal_model::Cell expected{GlyphOf(cell.character, utf8), PenOf(cell.attribute, trueColour)};
  return std::to_string(differing) + " cell(s) differ; the first at row " + std::to_string(firstRow) + ", column " +
         std::to_string(firstColumn) + "\n  terminal |" + terminal_model::RowText(terminal, firstRow, columns) +
         "|\n  console  |" + wanted + "|\n  terminal cell: " + Describe(At(terminal, firstRow, firstColumn)) +
         "\n  console cell:  " + Describe(expected) + " (character " + std::to_string(cell.character) + ", attribute " +
         std::to_string(cell.attribute) + ")";
}

}  // namespace rig
