// The ANSI art reader: a canvas of cells and a cursor that behave as a terminal (and the
// DOS console driver the art was drawn for) would, for the sequences art files use.
//
// Sections: SAUCE | the canvas | control sequences | the import
#include "pack/ansi.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "console/console.h"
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
// Art longer than this is no screen anyone draws; a stray "cursor down 9999" must not
// allocate without end.
constexpr int kMostRows = 2000;

// ---- SAUCE ------------------------------------------------------------------------------

// The 128-byte record some editors append: an id, texts, then the type, width and flags.
constexpr size_t kSauceBytes = 128;
constexpr size_t kSauceDataType = 94;
constexpr size_t kSauceWidth = 96;
constexpr size_t kSauceComments = 104;
constexpr size_t kSauceFlags = 105;
constexpr uint8_t kCharacterData = 1;
constexpr uint8_t kIceColourFlag = 0x01;
// A comment block before the record: "COMNT" and 64 bytes per comment line.
constexpr size_t kCommentLineBytes = 64;

struct Sauce {
  bool present = false;
  int width = 0;
  bool iceColours = false;
  size_t artBytes = 0;  // where the art ends: before the comments and the record
};

Sauce ReadSauce(const std::string& bytes) {
  Sauce sauce;
  sauce.artBytes = bytes.size();
  if (bytes.size() < kSauceBytes) return sauce;
  const size_t at = bytes.size() - kSauceBytes;
  if (bytes.compare(at, 7, "SAUCE00") != 0) return sauce;
  sauce.present = true;
  sauce.artBytes = at;
  const auto dataType = static_cast<uint8_t>(bytes[at + kSauceDataType]);
  if (dataType == kCharacterData) sauce.width = base::ReadUint16(bytes.data() + at + kSauceWidth);
  sauce.iceColours = (static_cast<uint8_t>(bytes[at + kSauceFlags]) & kIceColourFlag) != 0;
  const size_t comments = static_cast<uint8_t>(bytes[at + kSauceComments]) * kCommentLineBytes + 5;
  if (comments <= at && bytes.compare(at - comments, 5, "COMNT") == 0) sauce.artBytes = at - comments;
  return sauce;
}

// ---- the canvas -------------------------------------------------------------------------

struct Pen {
  int foreground = kLightGrey;    // 0-7
  int background = 0;             // 0-7
  bool bright = false;            // SGR 1: the bright half of the foreground colours
  bool brightForeground = false;  // SGR 90-97
  bool brightBackground = false;  // SGR 100-107, which the console cannot show
  bool blink = false;
  bool reverse = false;
};

struct Canvas {
  std::vector<console::Cell> cells;  // kColumns per row, as many rows as written
  int height = 0;                    // rows holding something drawn or erased
  int row = 0;                       // 0-based
  int column = 0;
  bool pending = false;  // a character landed in the last column: the next one wraps
  int savedRow = 0;
  int savedColumn = 0;
  Pen pen;
  bool iceColours = false;
  int dimmedCells = 0;  // cells whose bright background the console cannot show
};

console::Cell& At(Canvas& canvas, int row, int column) {
  const size_t needed = static_cast<size_t>(row + 1) * kColumns;
  if (canvas.cells.size() < needed) canvas.cells.resize(needed, console::Cell{kBlank, kLightGrey});
  canvas.height = std::max(canvas.height, row + 1);
  return canvas.cells[static_cast<size_t>(row) * kColumns + static_cast<size_t>(column)];
}

// The attribute byte of the pen. Intensity stays with the foreground and blinking with
// the background when reversed, as on the console the art was drawn for.
uint8_t Attribute(Canvas& canvas, bool counted) {
  const Pen& pen = canvas.pen;
  int foreground = pen.reverse ? pen.background : pen.foreground;
  const int background = pen.reverse ? pen.foreground : pen.background;
  if (pen.bright || pen.brightForeground) foreground |= 8;
  // With iCE colours the blink bit is a bright background; the console has none, so the
  // cell keeps the dim one and does not blink.
  const bool brightBackground = pen.brightBackground || (pen.blink && canvas.iceColours);
  if (counted && brightBackground) ++canvas.dimmedCells;
  const bool blink = pen.blink && !canvas.iceColours;
  return static_cast<uint8_t>((blink ? 0x80 : 0) | (background << 4) | foreground);
}

void Put(Canvas& canvas, uint8_t character) {
  if (canvas.pending) {
    canvas.pending = false;
    canvas.column = 0;
    canvas.row = std::min(canvas.row + 1, kMostRows - 1);
  }
  At(canvas, canvas.row, canvas.column) = {character, Attribute(canvas, true)};
  if (canvas.column == kColumns - 1) {
    canvas.pending = true;
  } else {
    ++canvas.column;
  }
}

// Erased cells are blanks in the pen's background, as terminals erase.
void Erase(Canvas& canvas, int row, int fromColumn, int toColumn) {
  const auto attribute = static_cast<uint8_t>(canvas.pen.background << 4 | kLightGrey);
  for (int column = fromColumn; column <= toColumn; ++column) At(canvas, row, column) = {kBlank, attribute};
}

void MoveTo(Canvas& canvas, int row, int column) {
  canvas.row = std::clamp(row, 0, kMostRows - 1);
  canvas.column = std::clamp(column, 0, kColumns - 1);
  canvas.pending = false;
}

// ---- control sequences ------------------------------------------------------------------

// SGR numbers its colours red, green, yellow first; the console's attribute has blue first.
constexpr std::array<int, 8> kConsoleColour = {0, 4, 2, 6, 1, 5, 3, 7};

void SelectGraphicRendition(Canvas& canvas, const std::vector<int>& parameters) {
  Pen& pen = canvas.pen;
  for (const int code : parameters) {
    if (code == 0) {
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
    } else if (code >= 30 && code <= 37) {
      pen.foreground = kConsoleColour[static_cast<size_t>(code - 30)];
      pen.brightForeground = false;
    } else if (code == 39) {
      pen.foreground = kLightGrey;
      pen.brightForeground = false;
    } else if (code >= 40 && code <= 47) {
      pen.background = kConsoleColour[static_cast<size_t>(code - 40)];
      pen.brightBackground = false;
    } else if (code == 49) {
      pen.background = 0;
      pen.brightBackground = false;
    } else if (code >= 90 && code <= 97) {
      pen.foreground = kConsoleColour[static_cast<size_t>(code - 90)];
      pen.brightForeground = true;
    } else if (code >= 100 && code <= 107) {
      pen.background = kConsoleColour[static_cast<size_t>(code - 100)];
      pen.brightBackground = true;
    }
  }
}

int First(const std::vector<int>& parameters, int fallback) {
  return parameters.empty() || parameters[0] == 0 ? fallback : parameters[0];
}

void ControlSequence(Canvas& canvas, char final, const std::vector<int>& parameters) {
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
        for (int row = 0; row < canvas.height; ++row) Erase(canvas, row, 0, kColumns - 1);
        MoveTo(canvas, 0, 0);
      }
      break;
    case 'K': {
      const int mode = parameters.empty() ? 0 : parameters[0];
      if (mode == 0) Erase(canvas, canvas.row, canvas.column, kColumns - 1);
      if (mode == 1) Erase(canvas, canvas.row, 0, canvas.column);
      if (mode == 2) Erase(canvas, canvas.row, 0, kColumns - 1);
      break;
    }
    default:
      break;  // modes and the like change nothing drawn
  }
}

// Reads "ESC [ parameters final" from `at` (the ESC); returns where the text goes on.
size_t ReadSequence(Canvas& canvas, const std::string& art, size_t at) {
  if (at + 1 >= art.size() || art[at + 1] != '[') return at + 2;
  std::vector<int> parameters;
  int value = -1;
  size_t i = at + 2;
  for (; i < art.size(); ++i) {
    const char c = art[i];
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 99999);
    } else if (c == ';') {
      parameters.push_back(value < 0 ? 0 : value);
      value = -1;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (value >= 0 || !parameters.empty()) parameters.push_back(value < 0 ? 0 : value);
      ControlSequence(canvas, c, parameters);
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

AnsiImport ImportAnsi(const std::string& bytes, int firstRow) {
  AnsiImport result;
  const Sauce sauce = ReadSauce(bytes);
  if (sauce.present && sauce.width != 0 && sauce.width != kColumns) {
    result.problem = "its SAUCE record says the art is " + std::to_string(sauce.width) + " columns wide; a screen is " +
                     std::to_string(kColumns);
    return result;
  }
  Canvas canvas;
  canvas.iceColours = sauce.iceColours;
  Draw(canvas, bytes.substr(0, sauce.artBytes));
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
  if (canvas.dimmedCells > 0) {
    result.warnings.push_back(std::to_string(canvas.dimmedCells) +
                              (canvas.dimmedCells == 1 ? " cell has" : " cells have") +
                              " a bright background (iCE colours), which the console cannot show: "
                              "they keep the dim background and do not blink");
  }
  std::string cells;
  cells.reserve(wad::kScreenBytes);
  for (int row = firstRow - 1; row < firstRow - 1 + kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const size_t index = static_cast<size_t>(row) * kColumns + static_cast<size_t>(column);
      const console::Cell cell = index < canvas.cells.size() ? canvas.cells[index] : console::Cell{kBlank, kLightGrey};
      cells += static_cast<char>(cell.character);
      cells += static_cast<char>(cell.attribute);
    }
  }
  result.image = wad::FullScreenImage(cells);
  return result;
}

}  // namespace pack
