// The ANSI art reader: a canvas of cells and a cursor that behave as a terminal (and the
// DOS console driver the art was drawn for) would, for the sequences art files use.
//
// Sections: the canvas | control sequences | the import
#include "pack/ansi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/presenter.h"
#include "pack/sauce.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

constexpr int kColumns = wad::kScreenColumns;
constexpr int kRows = wad::kScreenRows;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kLightGrey = 7;
constexpr char kEndOfText = '\x1A';
constexpr char kEscape = '\x1B';
// A stray "cursor down 9999" must not allocate without end: what art draws past its last
// row is noted and left out, in the one row past it.
constexpr int kMostRows = kMostAnsiRows;

// ---- the canvas -------------------------------------------------------------------------

struct Pen {
  int foreground = kLightGrey;    // 0-7
  int background = 0;             // 0-7
  bool bright = false;            // SGR 1: the bright half of the foreground colours
  bool brightForeground = false;  // SGR 90-97
  bool brightBackground = false;  // SGR 100-107, which the console cannot show
  bool blink = false;
  bool reverse = false;
  // Set by a 256-colour or 24-bit colour that none of the 16 equals: drawn in the nearest.
  bool foregroundNear = false;
  bool backgroundNear = false;
};

// A cell of the canvas: the console's cell, and whether the art gave it a bright background,
// which the console's cell keeps dim (its bit 7 blinks) and the editor keeps.
struct ArtCell {
  console::Cell cell;
  bool brightBackground = false;
};

// Erasing the whole canvas must cost no more than what was drawn since it was last erased
// (art that erases it again and again stays linear): rows not written since then are not
// stored but read as blanks in the colours of that erase.
struct Canvas {
  std::vector<ArtCell> cells;    // kColumns per row, as many rows as written
  std::vector<bool> written;     // per row: its cells hold what it shows
  std::vector<int> writtenRows;  // those rows, to forget them at the next whole erase
  int erasedRows = 0;            // rows the last whole erase reached
  uint8_t erasedAttribute = kLightGrey;
  int height = 0;  // rows holding something drawn or erased
  int row = 0;     // 0-based
  int column = 0;
  bool pending = false;  // a character landed in the last column: the next one wraps
  int firstWrapped = 0;  // the first row (1-based) whose line ran on past the last column
  int savedRow = 0;
  int savedColumn = 0;
  Pen pen;
  bool iceColours = false;           // blinking means a bright background: from SAUCE, or ESC[?33h
  int dimmedCells = 0;               // cells whose bright background the console cannot show
  int switchedCells = 0;             // of those, cells whose iCE colours ESC[?33h turned on
  bool switchedOn = false;           // the iCE colours in force came from ESC[?33h, not SAUCE
  int nearCells = 0;                 // cells drawn in the nearest of the 16 colours to the one asked for
  std::vector<std::string> ignored;  // the codes the import passes over, each once
  int moreIgnored = 0;               // further codes passed over, beyond those named
  bool beyond = false;               // something was drawn past the last row kept
  ArtCell spill;                     // where it was drawn
};

// What a row shows where it has not been written since the last whole erase.
ArtCell BlankOf(const Canvas& canvas, int row) {
  return {{kBlank, row < canvas.erasedRows ? canvas.erasedAttribute : kLightGrey}};
}

ArtCell& At(Canvas& canvas, int row, int column) {
  if (row >= kMostRows) {
    canvas.beyond = true;
    return canvas.spill;
  }
  const auto index = static_cast<size_t>(row);
  if (canvas.written.size() <= index) {
    canvas.written.resize(index + 1, false);
    canvas.cells.resize((index + 1) * kColumns);
  }
  if (!canvas.written[index]) {
    std::fill_n(canvas.cells.begin() + static_cast<std::ptrdiff_t>(index * kColumns), kColumns, BlankOf(canvas, row));
    canvas.written[index] = true;
    canvas.writtenRows.push_back(row);
  }
  canvas.height = std::max(canvas.height, row + 1);
  return canvas.cells[index * kColumns + static_cast<size_t>(column)];
}

ArtCell Shown(const Canvas& canvas, int row, int column) {
  const auto index = static_cast<size_t>(row);
  if (index < canvas.written.size() && canvas.written[index]) {
    return canvas.cells[index * kColumns + static_cast<size_t>(column)];
  }
  return BlankOf(canvas, row);
}

// The most codes named one by one in the warning; the rest are counted.
constexpr size_t kMostNamedCodes = 8;

void Ignore(Canvas& canvas, const std::string& code) {
  if (std::find(canvas.ignored.begin(), canvas.ignored.end(), code) != canvas.ignored.end()) return;
  if (canvas.ignored.size() < kMostNamedCodes) {
    canvas.ignored.push_back(code);
  } else {
    ++canvas.moreIgnored;
  }
}

// A character in the pen's colours. Intensity stays with the foreground and blinking with
// the background when reversed, as on the console the art was drawn for.
ArtCell Drawn(Canvas& canvas, uint8_t character) {
  const Pen& pen = canvas.pen;
  int foreground = pen.reverse ? pen.background : pen.foreground;
  const int background = pen.reverse ? pen.foreground : pen.background;
  if (pen.bright || pen.brightForeground) foreground |= 8;
  // With iCE colours the blink bit is a bright background; the console has none, so the
  // cell keeps the dim one and does not blink.
  const bool brightBackground = pen.brightBackground || (pen.blink && canvas.iceColours);
  if (brightBackground) ++canvas.dimmedCells;
  if (pen.blink && !pen.brightBackground && canvas.iceColours && canvas.switchedOn) ++canvas.switchedCells;
  if (pen.foregroundNear || pen.backgroundNear) ++canvas.nearCells;
  const bool blink = pen.blink && !canvas.iceColours;
  return {{character, static_cast<uint8_t>((blink ? 0x80 : 0) | (background << 4) | foreground)}, brightBackground};
}

void Put(Canvas& canvas, uint8_t character) {
  if (canvas.pending) {
    canvas.pending = false;
    if (canvas.firstWrapped == 0) canvas.firstWrapped = canvas.row + 1;
    canvas.column = 0;
    canvas.row = std::min(canvas.row + 1, kMostRows);
  }
  At(canvas, canvas.row, canvas.column) = Drawn(canvas, character);
  if (canvas.column == kColumns - 1) {
    canvas.pending = true;
  } else {
    ++canvas.column;
  }
}

uint8_t ErasedAttribute(const Canvas& canvas) { return static_cast<uint8_t>(canvas.pen.background << 4 | kLightGrey); }

// Erased cells are blanks in the pen's background, as terminals erase.
void Erase(Canvas& canvas, int row, int fromColumn, int toColumn) {
  const uint8_t attribute = ErasedAttribute(canvas);
  for (int column = fromColumn; column <= toColumn; ++column) At(canvas, row, column) = {{kBlank, attribute}};
}

// Every row drawn or erased so far becomes blanks in the pen's background.
void EraseCanvas(Canvas& canvas) {
  for (const int row : canvas.writtenRows) canvas.written[static_cast<size_t>(row)] = false;
  canvas.writtenRows.clear();
  canvas.erasedRows = canvas.height;
  canvas.erasedAttribute = ErasedAttribute(canvas);
}

void MoveTo(Canvas& canvas, int row, int column) {
  canvas.row = std::clamp(row, 0, kMostRows);
  canvas.column = std::clamp(column, 0, kColumns - 1);
  canvas.pending = false;
}

// ---- control sequences ------------------------------------------------------------------

using console::kPcAnsiColour;  // SGR's colour numbers turned into the console's

// The colour of a 256-colour index: the 16 first, a 6 x 6 x 6 cube, then 24 greys.
presenter::Rgb IndexedColour(int index) {
  if (index < 16) {
    const int pc = kPcAnsiColour[static_cast<size_t>(index & 7)] | (index & 8);
    return presenter::VgaPalette()[static_cast<size_t>(pc)];
  }
  if (index < 232) {
    constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    return {kLevels[static_cast<size_t>(cube / 36)], kLevels[static_cast<size_t>(cube / 6 % 6)],
            kLevels[static_cast<size_t>(cube % 6)]};
  }
  const int grey = 8 + 10 * (index - 232);
  return {grey, grey, grey};
}

struct NearColour {
  int pc;      // 0-15, the console's numbering
  bool exact;  // the palette holds the colour itself
};

NearColour Nearest(const presenter::Rgb& wanted) {
  NearColour best{0, false};
  long bestDistance = -1;
  for (size_t pc = 0; pc < 16; ++pc) {
    const presenter::Rgb& colour = presenter::VgaPalette()[pc];
    const long red = colour.red - wanted.red;
    const long green = colour.green - wanted.green;
    const long blue = colour.blue - wanted.blue;
    const long distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      best = {static_cast<int>(pc), distance == 0};
      bestDistance = distance;
    }
  }
  return best;
}

// Reads the colour of 38 or 48 at parameters[at] ("5;N" or "2;R;G;B"); returns how many
// parameters it took, the code included. nullopt colour: the form is not one of those.
struct ExtendedColour {
  size_t taken;
  std::optional<NearColour> colour;
};

ExtendedColour ReadExtendedColour(const std::vector<int>& parameters, size_t at) {
  const size_t left = parameters.size() - at - 1;
  if (left >= 2 && parameters[at + 1] == 5) {
    const int index = parameters[at + 2];
    if (index > 255) return {3, std::nullopt};
    return {3, Nearest(IndexedColour(index))};
  }
  if (left >= 4 && parameters[at + 1] == 2) {
    const int red = parameters[at + 2];
    const int green = parameters[at + 3];
    const int blue = parameters[at + 4];
    if (red > 255 || green > 255 || blue > 255) return {5, std::nullopt};
    return {5, Nearest({red, green, blue})};
  }
  return {parameters.size() - at, std::nullopt};  // the rest cannot be told apart from it
}

// What a code the console has no equivalent for is called in the warning. (Appended piece
// by piece: GCC 12 warns falsely about "literal" + std::string at -O3.)
std::string Sgr(const std::vector<int>& parameters, size_t from, size_t count) {
  std::string code = "ESC[";
  for (size_t i = from; i < from + count; ++i) {
    if (i > from) code += ';';
    code += std::to_string(parameters[i]);
  }
  code += 'm';
  return code;
}

void SelectGraphicRendition(Canvas& canvas, const std::vector<int>& parameters) {
  Pen& pen = canvas.pen;
  for (size_t at = 0; at < parameters.size(); ++at) {
    const int code = parameters[at];
    if (code == 38 || code == 48) {
      const ExtendedColour extended = ReadExtendedColour(parameters, at);
      if (!extended.colour) {
        Ignore(canvas, Sgr(parameters, at, extended.taken));
      } else if (code == 38) {
        pen.foreground = extended.colour->pc & 7;
        pen.brightForeground = extended.colour->pc >= 8;
        pen.foregroundNear = !extended.colour->exact;
      } else {
        pen.background = extended.colour->pc & 7;
        pen.brightBackground = extended.colour->pc >= 8;
        pen.backgroundNear = !extended.colour->exact;
      }
      at += extended.taken - 1;
    } else if (code == 0) {
      pen = Pen{};
    } else if (code == 1) {
      pen.bright = true;
    } else if (code == 5) {
      pen.blink = true;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 22) {
      pen.bright = false;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 27) {
      pen.reverse = false;
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
      pen.foreground = kPcAnsiColour[static_cast<size_t>(code % 10)];
      pen.brightForeground = code >= 90;
      pen.foregroundNear = false;
    } else if (code == 39) {
      pen.foreground = kLightGrey;
      pen.brightForeground = false;
      pen.foregroundNear = false;
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
      pen.background = kPcAnsiColour[static_cast<size_t>(code % 10)];
      pen.brightBackground = code >= 100;
      pen.backgroundNear = false;
    } else if (code == 49) {
      pen.background = 0;
      pen.brightBackground = false;
      pen.backgroundNear = false;
    } else {
      Ignore(canvas, Sgr(parameters, at, 1));
    }
  }
}

int First(const std::vector<int>& parameters, int fallback) {
  return parameters.empty() || parameters[0] == 0 ? fallback : parameters[0];
}

// The sequence as the art wrote it, for the warning about a sequence passed over.
// Parameters past a dozen bytes are shortened: the final byte tells the sequence.
std::string Sequence(const std::string& art, size_t from, size_t to) {
  constexpr size_t kMostShown = 12;
  std::string sequence = "ESC";
  if (to - from <= kMostShown) {
    sequence.append(art, from + 1, to - from);
  } else {
    sequence.append(art, from + 1, kMostShown);
    sequence += "...";
    sequence += art[to];
  }
  return sequence;
}

// ESC[?33h and ESC[?33l: the art turns iCE colours on and off itself. Cells drawn while
// they are on take the blink bit as a bright background, as under SAUCE's flag; art that
// turns them off at its end (to give the terminal back) keeps the cells drawn before.
void PrivateMode(Canvas& canvas, char final, const std::vector<int>& parameters, const std::string& written) {
  if (parameters != std::vector<int>{33} || (final != 'h' && final != 'l')) {
    Ignore(canvas, written);
    return;
  }
  canvas.switchedOn = final == 'h';
  canvas.iceColours = final == 'h';
}

void ControlSequence(Canvas& canvas, char final, const std::vector<int>& parameters, const std::string& written,
                     bool privateMode) {
  if (privateMode) {
    PrivateMode(canvas, final, parameters, written);
    return;
  }
  const int count = First(parameters, 1);
  switch (final) {
    case 'm':
      SelectGraphicRendition(canvas, parameters.empty() ? std::vector<int>{0} : parameters);
      break;
    case 'A':
      MoveTo(canvas, canvas.row - count, canvas.column);
      break;
    case 'B':
      MoveTo(canvas, canvas.row + count, canvas.column);
      break;
    case 'C':
      MoveTo(canvas, canvas.row, canvas.column + count);
      break;
    case 'D':
      MoveTo(canvas, canvas.row, canvas.column - count);
      break;
    case 'H':
    case 'f':
      MoveTo(canvas, First(parameters, 1) - 1, (parameters.size() > 1 ? std::max(parameters[1], 1) : 1) - 1);
      break;
    case 's':
      canvas.savedRow = canvas.row;
      canvas.savedColumn = canvas.column;
      break;
    case 'u':
      MoveTo(canvas, canvas.savedRow, canvas.savedColumn);
      break;
    case 'J':
      // Erase in display, 2: the whole canvas, and the cursor goes home as the DOS driver
      // puts it (terminals leave it; art follows it with a move anyway).
      if (!parameters.empty() && parameters[0] == 2) {
        EraseCanvas(canvas);
        MoveTo(canvas, 0, 0);
      } else {
        Ignore(canvas, written);
      }
      break;
    case 'K': {
      const int mode = parameters.empty() ? 0 : parameters[0];
      if (mode == 0) Erase(canvas, canvas.row, canvas.column, kColumns - 1);
      if (mode == 1) Erase(canvas, canvas.row, 0, canvas.column);
      if (mode == 2) Erase(canvas, canvas.row, 0, kColumns - 1);
      if (mode > 2) Ignore(canvas, written);
      break;
    }
    default:
      // Modes and the like change nothing drawn, but the art may have meant something by them.
      Ignore(canvas, written);
      break;
  }
}

// Reads "ESC [ parameters final" from `at` (the ESC); returns where the text goes on. An
// ESC before a control (another ESC above all: art writes ESC ESC [ ... where it meant the
// glyph of 27) starts nothing and is passed over, drawing nothing, as a lone ESC always
// is; the ESC or control after it acts as it stands. An ESC before any other byte is a
// two-byte escape, which changes nothing drawn.
size_t ReadSequence(Canvas& canvas, const std::string& art, size_t at) {
  if (at + 1 >= art.size() || static_cast<uint8_t>(art[at + 1]) < 0x20) return at + 1;
  if (art[at + 1] != '[') return at + 2;
  std::vector<int> parameters;
  int value = -1;
  size_t i = at + 2;
  for (; i < art.size(); ++i) {
    const char c = art[i];
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 99999);
    } else if (c == ';' || c == ':') {  // "38:5:200" is the colon form of "38;5;200"
      parameters.push_back(value < 0 ? 0 : value);
      value = -1;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (value >= 0 || !parameters.empty()) parameters.push_back(value < 0 ? 0 : value);
      ControlSequence(canvas, c, parameters, Sequence(art, at, i), art[at + 2] == '?');
      return i + 1;
    } else if (c < 0x20 || c > 0x3F) {
      return i;  // not a sequence after all: the byte is drawn or acted on as it stands
    }
  }
  return i;
}

void Draw(Canvas& canvas, const std::string& art) {
  for (size_t at = 0; at < art.size();) {
    const char c = art[at];
    if (c == kEndOfText) return;
    if (c == kEscape) {
      at = ReadSequence(canvas, art, at);
      continue;
    }
    ++at;
    if (c == '\r') {
      MoveTo(canvas, canvas.row, 0);
    } else if (c == '\n') {
      // Art is saved with CR LF; a lone LF starts a new line as well.
      MoveTo(canvas, canvas.row + 1, 0);
    } else if (c == '\t') {
      MoveTo(canvas, canvas.row, (canvas.column / 8 + 1) * 8);
    } else if (c == '\b') {
      MoveTo(canvas, canvas.row, canvas.column - 1);
    } else if (c != '\a') {
      Put(canvas, static_cast<uint8_t>(c));
    }
  }
}

}  // namespace

// ---- the import -------------------------------------------------------------------------

namespace {

// Draws the whole art; "" or why it cannot be a screen.
std::string DrawArt(const std::string& bytes, Canvas& canvas, std::vector<std::string>& warnings) {
  const Sauce sauce = ReadSauce(bytes);
  canvas.iceColours = sauce.iceColours;
  Draw(canvas, bytes.substr(0, sauce.artEnd));
  // Art editors often record a width the art does not use. Art whose lines fit 80 columns
  // reads the same at 80; art that runs a line on past them was drawn for that width.
  if (sauce.present && sauce.width != 0 && sauce.width != kColumns) {
    const std::string width = "its SAUCE record says the art is " + std::to_string(sauce.width) + " columns wide";
    if (canvas.firstWrapped != 0) {
      return width + ", and row " + std::to_string(canvas.firstWrapped) + " runs on past a screen's " +
             std::to_string(kColumns) + " columns";
    }
    warnings.push_back(width + "; every line fits a screen's " + std::to_string(kColumns) + " columns, so it is read " +
                       std::to_string(kColumns) + " wide");
  }
  return "";
}

// What the cells drawn lost on the way to the console's.
void CellWarnings(const Canvas& canvas, std::vector<std::string>& warnings) {
  if (canvas.beyond) {
    warnings.push_back("the art goes on past row " + std::to_string(kMostRows) +
                       ", the most that is read: what it draws there is left out");
  }
  if (canvas.dimmedCells > 0) {
    warnings.push_back(std::to_string(canvas.dimmedCells) + (canvas.dimmedCells == 1 ? " cell has" : " cells have") +
                       " a bright background (iCE colours" +
                       (canvas.switchedCells > 0 ? std::string(", which ESC[?33h in the art turns on") : "") +
                       "), which the console cannot show: they keep the dim background and do not blink");
  }
  if (canvas.nearCells > 0) {
    warnings.push_back(std::to_string(canvas.nearCells) + (canvas.nearCells == 1 ? " cell has" : " cells have") +
                       " a 256-colour or 24-bit colour that the console does not have: "
                       "they are drawn in the nearest of its 16 colours");
  }
  if (!canvas.ignored.empty()) {
    std::string codes;
    for (const std::string& code : canvas.ignored) codes += (codes.empty() ? "" : ", ") + code;
    if (canvas.moreIgnored > 0) codes += " and " + std::to_string(canvas.moreIgnored) + " more";
    warnings.push_back("passed over, as the console has nothing like them: " + codes);
  }
}

}  // namespace

AnsiImport ImportAnsi(const std::string& bytes, int firstRow) {
  AnsiImport result;
  Canvas canvas;
  result.problem = DrawArt(bytes, canvas, result.warnings);
  if (!result.problem.empty()) return result;
  result.rows = std::max(canvas.height, 1);
  if (firstRow < 1 || firstRow > result.rows) {
    result.problem = "the art has " + std::to_string(result.rows) + (result.rows == 1 ? " row" : " rows") + "; row " +
                     std::to_string(firstRow) + " is not one of them";
    return result;
  }
  const int lastRow = std::min(result.rows, firstRow + kRows - 1);
  if (result.rows > kRows) {
    result.warnings.push_back("the art has " + std::to_string(result.rows) + " rows; rows " + std::to_string(firstRow) +
                              " to " + std::to_string(lastRow) +
                              " are shown (a row number after the file chooses others)");
  }
  CellWarnings(canvas, result.warnings);
  result.cut = canvas.beyond;
  result.nearCells = canvas.nearCells;
  std::string cells;
  cells.reserve(wad::kScreenBytes);
  for (int row = firstRow - 1; row < firstRow - 1 + kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const console::Cell cell = Shown(canvas, row, column).cell;
      cells += static_cast<char>(cell.character);
      cells += static_cast<char>(cell.attribute);
    }
  }
  result.image = wad::FullScreenImage(cells);
  return result;
}

AnsiArt ReadAnsiArt(const std::string& bytes) {
  AnsiArt art;
  Canvas canvas;
  art.problem = DrawArt(bytes, canvas, art.warnings);
  if (!art.problem.empty()) return art;
  CellWarnings(canvas, art.warnings);
  art.cut = canvas.beyond;
  art.nearCells = canvas.nearCells;
  art.rows = std::max(canvas.height, 1);
  art.cells.reserve(static_cast<size_t>(art.rows) * kColumns);
  art.brightBackgrounds.reserve(art.cells.capacity());
  for (int row = 0; row < art.rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const ArtCell cell = Shown(canvas, row, column);
      art.cells.push_back(cell.cell);
      art.brightBackgrounds.push_back(cell.brightBackground);
    }
  }
  return art;
}

}  // namespace pack
