// The terminal model: a byte parser in front of cell, cursor and pen updates.
#include "support/terminal_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "console/cp437.h"

namespace terminal_model {
namespace {

// Negative, so no digits can yield it: Or can tell an empty parameter from an explicit 0. "ESC [ ;
// 5 H" parses to {-1, 5}.
constexpr int kDefault = -1;  // a parameter left empty
// ReadParameters stops counting at one above this, which Escape then refuses as out of range.
constexpr int kLargestParameter = 9999;

// The bytes of a sequence, escapes and controls spelt out, for messages.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    // Where char is signed, a byte such as 0xC3 is negative and would be spelt with its sign bits,
    // as FFFFFFC3; the cast keeps it to two digits.
    const auto value = static_cast<unsigned char>(byte);
    if (value == 0x1b) {
      out += "ESC";
    } else if (value < 0x20 || value >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", value);
      out += hex;
    } else {
      out += byte;
    }
  }
  return out;
}

// `at` counts from 0 within the bytes given to Apply, and substr cuts a length that runs past
// their end. A bell after "AB" reads: byte 2: a control character: "\x07".
std::string Refusal(std::string_view bytes, size_t at, size_t length, const std::string& why) {
  return "byte " + std::to_string(at) + ": " + why + ": \"" + Printable(bytes.substr(at, length)) + "\"";
}

// Only the background carries over from the pen; the glyph is a blank, and foreground and blink
// fall back to their defaults.
Cell Erased(const Terminal& terminal) {
  Cell cell;
  if (terminal.backColourErase) cell.pen.background = terminal.pen.background;
  return cell;
}

// Both ends are inclusive, and a last column before the first erases nothing. At checks no bounds,
// so the caller must keep the row and columns on the screen.
void EraseCells(Terminal& terminal, int row, int firstColumn, int lastColumn) {
  for (int column = firstColumn; column <= lastColumn; ++column) At(terminal, row, column) = Erased(terminal);
}

// Copies from the top down, so each row is read before it is overwritten. With a region of 2 to 4,
// row 3 goes to 2, row 4 to 3, and row 4 is erased. Rows outside the region stay put.
void ScrollUp(Terminal& terminal) {
  for (int row = terminal.scrollTop; row < terminal.scrollBottom; ++row) {
    std::copy_n(&At(terminal, row + 1, 1), terminal.columns, &At(terminal, row, 1));
  }
  EraseCells(terminal, terminal.scrollBottom, 1, terminal.columns);
}

// LF and IND alike: down one row; at the scroll region's bottom the region scrolls instead.
void LineFeed(Terminal& terminal) {
  // The column is kept but a pending wrap is dropped: otherwise a line feed after a full row would
  // move down twice, once here and once at the next glyph.
  terminal.wrapPending = false;
  if (terminal.cursorRow == terminal.scrollBottom) {
    ScrollUp(terminal);
  } else if (terminal.cursorRow < terminal.rows) {
    // Below the scroll region the cursor still moves down, but on the last row of the screen it
    // stays and nothing scrolls.
    ++terminal.cursorRow;
  }
}

// On 80 columns the 80th glyph leaves the cursor on column 80 with the wrap pending; the 81st
// first goes to column 1 of the next row, scrolling if need be. So filling the bottom right cell
// does not scroll by itself. Every glyph takes one column.
void Print(Terminal& terminal, char32_t glyph) {
  if (terminal.wrapPending) {
    terminal.cursorColumn = 1;
    LineFeed(terminal);
  }
  At(terminal, terminal.cursorRow, terminal.cursorColumn) = Cell{glyph, terminal.pen};
  if (terminal.cursorColumn == terminal.columns) {
    terminal.wrapPending = true;
  } else {
    ++terminal.cursorColumn;
  }
}

// A parameter that is absent and one left empty both give the fallback. An explicit 0 comes back
// as 0, so callers for which 0 means 1 raise it themselves.
int Or(const std::vector<int>& parameters, size_t index, int fallback) {
  if (index >= parameters.size() || parameters[index] == kDefault) return fallback;
  return parameters[index];
}

// Reads the 24-bit form's three parts after "38;2" or "48;2".
std::string TrueColour(const std::vector<int>& parameters, size_t& index, Colour& colour) {
  // `index` stands on the 38 or 48. The size test comes before the loop below, which reads
  // parameters without a check.
  if (Or(parameters, index + 1, kDefault) != 2 || index + 4 >= parameters.size()) {
    return "a colour form other than 38;2;r;g;b or 48;2;r;g;b";
  }
  uint32_t value = 0;
  for (size_t part = index + 2; part <= index + 4; ++part) {
    const int component = parameters[part];
    // An empty part is kDefault, so it is refused here too rather than read as 0.
    if (component < 0 || component > 255) return "a colour part outside 0-255";
    // Red ends up highest: 255;128;0 gives 0xFF8000.
    value = (value << 8) | static_cast<uint32_t>(component);
  }
  // Set only once all three parts have passed, so a refused colour leaves the pen's old one.
  colour = Colour{Colour::Kind::kRgb, value};
  // Leaves `index` on the last part; the loop in Sgr then steps to the code after it.
  index += 4;
  return "";
}

std::string Sgr(Terminal& terminal, const std::vector<int>& parameters) {
  // A bare "ESC [ m" has no parameters but still runs once, as code 0, and resets the pen.
  const size_t count = std::max<size_t>(parameters.size(), 1);
  for (size_t index = 0; index < count; ++index) {
    const int code = Or(parameters, index, 0);
    Pen& pen = terminal.pen;
    if (code == 0) {
      pen = Pen{};
    } else if (code == 5 || code == 25) {
      pen.blink = code == 5;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(code - 30)};
    } else if (code >= 90 && code <= 97) {
      // The bright colours follow the eight plain ones: 91 gives index 9.
      pen.foreground = Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(code - 90 + 8)};
    } else if (code >= 40 && code <= 47) {
      pen.background = Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(code - 40)};
    } else if (code == 39 || code == 49) {
      (code == 39 ? pen.foreground : pen.background) = Colour{};
    } else if (code == 38 || code == 48) {
      if (std::string refused = TrueColour(parameters, index, code == 38 ? pen.foreground : pen.background);
          !refused.empty()) {
        return refused;
      }
    } else {
      // Codes before the refused one have already changed the pen and are not undone.
      return "SGR " + std::to_string(code) + " is not one the presenter sends";
    }
  }
  return "";
}

std::string Erase(Terminal& terminal, char final, int mode) {
  const int row = terminal.cursorRow;
  const int column = terminal.cursorColumn;
  // Tested before anything changes, so a refused erase leaves the cells and the pending wrap
  // alone.
  if (mode < 0 || mode > 2) return "an erase mode other than 0, 1 or 2";
  terminal.wrapPending = false;
  if (final == 'K') {
    // Mode 0 erases from the cursor to the end of the row, mode 1 from the start up to and
    // including the cursor, mode 2 the whole row.
    EraseCells(terminal, row, mode == 0 ? column : 1, mode == 1 ? column : terminal.columns);
    return "";
  }
  // ED takes whole rows first and the cursor's own row after. With the cursor on row 5 of 26, mode
  // 0 clears rows 6 to 26, then row 5 from the cursor on. Mode 2 covers every row here, so it
  // needs neither of the partial erases below.
  const int firstRow = mode == 0 ? row + 1 : 1;
  const int lastRow = mode == 1 ? row - 1 : terminal.rows;
  for (int each = firstRow; each <= lastRow; ++each) EraseCells(terminal, each, 1, terminal.columns);
  if (mode == 0) EraseCells(terminal, row, column, terminal.columns);
  if (mode == 1) EraseCells(terminal, row, 1, column);
  return "";
}

// One control sequence: the final byte and its parameters. "" when done, else why not.
std::string Csi(Terminal& terminal, bool question, const std::vector<int>& parameters, char final) {
  if (question) {
    // ?1: the cursor keys' application mode, half of the keypad transmit mode the real
    // terminal turns on and off; it changes nothing shown.
    if ((final != 'h' && final != 'l') || parameters.size() != 1 || (parameters[0] != 25 && parameters[0] != 1)) {
      return "a private mode other than ?25h, ?25l, ?1h and ?1l";
    }
    if (parameters[0] == 25) terminal.cursorShown = final == 'h';
    return "";
  }
  // For CUP, the cursor moves and ECH, an empty, absent or 0 parameter counts as 1. The scroll
  // region and the erases read theirs again, since 0 means something else there.
  const int first = std::max(Or(parameters, 0, 1), 1);
  switch (final) {
    case 'H': {
      const int column = std::max(Or(parameters, 1, 1), 1);
      if (parameters.size() > 2) return "CUP with more than two parameters";
      // Both checks precede the assignments, so a refused CUP leaves the cursor where it was.
      if (first > terminal.rows || column > terminal.columns) return "CUP outside the screen";
      terminal.cursorRow = first;
      terminal.cursorColumn = column;
      terminal.wrapPending = false;
      return "";
    }
    case 'C':
    case 'D': {
      const int column = terminal.cursorColumn + (final == 'C' ? first : -first);
      if (parameters.size() > 1) return "a cursor move with more than one parameter";
      if (column < 1 || column > terminal.columns) return "a cursor move past the edge of the screen";
      terminal.cursorColumn = column;
      terminal.wrapPending = false;
      return "";
    }
    case 'r': {
      // Not raised to 1: an explicit 0 is refused below, while an empty top means row 1 and an
      // empty bottom the last row.
      const int top = Or(parameters, 0, 1);
      const int bottom = Or(parameters, 1, terminal.rows);
      if (parameters.size() > 2 || top < 1 || top >= bottom || bottom > terminal.rows) {
        return "a scroll region that is not two or more rows of the screen";
      }
      terminal.scrollTop = top;
      terminal.scrollBottom = bottom;
      // Setting the region also sends the cursor home, so a frame must position it again before
      // drawing.
      terminal.cursorRow = 1;
      terminal.cursorColumn = 1;
      terminal.wrapPending = false;
      return "";
    }
    case 'J':
    case 'K':
      if (parameters.size() > 1) return "an erase with more than one parameter";
      return Erase(terminal, final, Or(parameters, 0, 0));
    case 'X':
      if (parameters.size() > 1) return "ECH with more than one parameter";
      // The cursor's own cell counts: from column 78 of 80, a count of 3 ends at 80 and fits, 4 is
      // refused.
      if (terminal.cursorColumn + first - 1 > terminal.columns) return "ECH past the edge of the screen";
      terminal.wrapPending = false;
      EraseCells(terminal, terminal.cursorRow, terminal.cursorColumn, terminal.cursorColumn + first - 1);
      return "";
    case 'm':
      // Some terminals keep only the first ten.
      if (parameters.size() > 10) return "an SGR of more than ten parameters";
      return Sgr(terminal, parameters);
    default:
      return "a control sequence the presenter does not send";
  }
}

// The parameters of a control sequence from `at`, just after ESC [; leaves `at` on the final byte.
bool ReadParameters(std::string_view bytes, size_t& at, std::vector<int>& parameters) {
  // True while digits have been read since the last ';'. It decides whether a separator closes a
  // number or stands for an empty parameter: "5;;7" gives {5, -1, 7}.
  bool inParameter = false;
  for (; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte == ';') {
      if (!inParameter) parameters.push_back(kDefault);
      inParameter = false;
    } else if (byte >= '0' && byte <= '9') {
      if (!inParameter) parameters.push_back(0);
      inParameter = true;
      // Capped at each digit, so a long run of digits cannot overflow the int and still ends above
      // the limit.
      parameters.back() = std::min(parameters.back() * 10 + (byte - '0'), kLargestParameter + 1);
    } else {
      // "5;" gives {5, -1}, but no parameters at all stay an empty list, which the ?25h check and
      // Sgr both look at.
      if (!parameters.empty() && !inParameter) parameters.push_back(kDefault);  // a trailing ';'
      return true;
    }
  }
  // The bytes ran out before a final byte; `at` is then their size and must not be read.
  return false;
}

}  // namespace

Terminal Make(int rows, int columns) {
  Terminal terminal;
  terminal.rows = rows;
  terminal.columns = columns;
  terminal.cells.assign(static_cast<size_t>(rows) * columns, Cell{});
  // The field's default of 0 is no valid region; without this a line feed would never meet the
  // bottom.
  terminal.scrollBottom = rows;
  return terminal;
}

void Resize(Terminal& terminal, int rows, int columns) {
  // Starting from a copy keeps what a new size does not touch: the pen, the cursor's visibility,
  // the mode flags and the saved cursor. That one may now lie outside, so restoring it clamps it.
  Terminal resized = terminal;
  resized.rows = rows;
  resized.columns = columns;
  resized.cells.assign(static_cast<size_t>(rows) * columns, Cell{kUndrawn, Pen{}});
  resized.cursorRow = std::min(terminal.cursorRow, rows);
  resized.cursorColumn = std::min(terminal.cursorColumn, columns);
  resized.wrapPending = false;
  resized.scrollTop = 1;
  resized.scrollBottom = rows;
  terminal = std::move(resized);
}

// Rows and columns count from 1 and are not checked. On 80 columns, row 2, column 3 is cell 1 * 80
// + 2 = 82.
Cell& At(Terminal& terminal, int row, int column) {
  return terminal.cells[static_cast<size_t>(row - 1) * terminal.columns + (column - 1)];
}

const Cell& At(const Terminal& terminal, int row, int column) {
  return terminal.cells[static_cast<size_t>(row - 1) * terminal.columns + (column - 1)];
}

namespace {

// What a terminal does with the rest of a command's output, as far as the screen goes: a tab
// goes to the next stop of eight, a backspace one back, the cursor is saved and restored;
// other escape sequences and controls change nothing the model shows.
size_t PassOver(Terminal& terminal, std::string_view bytes, size_t at) {
  const auto byte = static_cast<unsigned char>(bytes[at]);
  if (byte == '\t') {
    // Stops are at 9, 17, 25 and so on: columns 1 and 8 both go to 9, column 9 goes to 17, and the
    // last column is the limit.
    terminal.cursorColumn = std::min((terminal.cursorColumn - 1) / 8 * 8 + 9, terminal.columns);
    return at + 1;
  }
  if (byte == '\b') {
    terminal.cursorColumn = std::max(terminal.cursorColumn - 1, 1);
    terminal.wrapPending = false;
    return at + 1;
  }
  // At least one byte is passed over each time, so the loop in Apply cannot stall.
  if (byte != 0x1b || at + 1 >= bytes.size()) return at + 1;
  const char next = bytes[at + 1];
  if (next == '7') {
    terminal.savedRow = terminal.cursorRow;
    terminal.savedColumn = terminal.cursorColumn;
  } else if (next == '8') {
    terminal.cursorRow = std::min(terminal.savedRow, terminal.rows);
    terminal.cursorColumn = std::min(terminal.savedColumn, terminal.columns);
    terminal.wrapPending = false;
  } else if (next == '(' || next == ')') {
    // A character set choice has one more byte, as in ESC ( B; without skipping it the B would be
    // printed.
    return std::min(at + 3, bytes.size());
  } else if (next == '[') {
    // Skips to the final byte, 0x40 to 0x7E, and past it. A sequence without one takes all the
    // remaining bytes.
    size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    return std::min(end + 1, bytes.size());
  }
  return at + 2;
}

// Outside the presenter's set, a lenient terminal passes over what a strict one refuses: the
// refusal's text, or "" with `at` past what was passed over.
std::string Refuse(Terminal& terminal, std::string_view bytes, size_t& at, size_t length, const std::string& why) {
  // A strict terminal leaves `at` unmoved, since Apply stops there.
  if (!terminal.lenient) return Refusal(bytes, at, length, why);
  at = PassOver(terminal, bytes, at);
  return "";
}

// The escape sequence at `at`: applied, and `at` past it; a refusal's text, or "".
std::string Escape(Terminal& terminal, std::string_view bytes, size_t& at) {
  // Refused even by a lenient terminal: the byte that would tell what kind of sequence it is has
  // not come.
  if (at + 1 == bytes.size()) return Refusal(bytes, at, 1, "the frame ends inside an escape sequence");
  if (bytes[at + 1] == 'D') {
    LineFeed(terminal);
    at += 2;
    return "";
  }
  // DECSC and DECRC: the cursor, its pending wrap and the pen, saved and given back.
  if (bytes[at + 1] == '7') {
    terminal.savedRow = terminal.cursorRow;
    terminal.savedColumn = terminal.cursorColumn;
    terminal.savedWrap = terminal.wrapPending;
    terminal.savedPen = terminal.pen;
    at += 2;
    return "";
  }
  if (bytes[at + 1] == '8') {
    // Clamped because Resize may have made the screen smaller since the save.
    terminal.cursorRow = std::min(terminal.savedRow, terminal.rows);
    terminal.cursorColumn = std::min(terminal.savedColumn, terminal.columns);
    terminal.wrapPending = terminal.savedWrap;
    terminal.pen = terminal.savedPen;
    at += 2;
    return "";
  }
  if (bytes[at + 1] == '=' || bytes[at + 1] == '>') {  // the keypad's application mode on, off
    at += 2;
    return "";
  }
  if (bytes[at + 1] != '[') {
    return Refuse(terminal, bytes, at, 2, "an escape sequence the presenter does not send");
  }
  // `at` stays on the ESC while `end` runs ahead, so a refusal quotes the whole sequence and
  // PassOver can start over from its beginning.
  size_t end = at + 2;
  const bool question = end < bytes.size() && bytes[end] == '?';
  if (question) ++end;
  std::vector<int> parameters;
  if (!ReadParameters(bytes, end, parameters)) {
    return Refuse(terminal, bytes, at, end - at, "the frame ends inside a control sequence");
  }
  const char final = bytes[end];
  std::string why;
  // ReadParameters stops at anything but a digit or ';', so a space or a control byte inside the
  // sequence also lands here.
  if (final < 0x40 || final > 0x7e) why = "a malformed control sequence";
  for (const int parameter : parameters) {
    if (why.empty() && parameter > kLargestParameter) why = "a parameter out of range";
  }
  // Reached only with a well-formed sequence and parameters in range; a reason already found is
  // kept.
  if (why.empty()) why = Csi(terminal, question, parameters, final);
  if (!why.empty()) return Refuse(terminal, bytes, at, end + 1 - at, why);
  at = end + 1;
  return "";
}

}  // namespace

// Each pass either moves `at` forward or returns a reason. Bytes from 0x80 up go to the UTF-8
// decoder.
std::string Apply(Terminal& terminal, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1b) {
      if (std::string why = Escape(terminal, bytes, at); !why.empty()) return why;
    } else if (byte == '\r') {
      terminal.cursorColumn = 1;
      terminal.wrapPending = false;
      ++at;
    } else if (byte == '\n') {
      LineFeed(terminal);
      ++at;
    } else if (byte < 0x20 || byte == 0x7f) {
      if (std::string why = Refuse(terminal, bytes, at, 1, "a control character"); !why.empty()) return why;
    } else {
      const cp437::Utf8Character character = cp437::DecodeUtf8(bytes.substr(at));
      if (character.length == 0) return Refusal(bytes, at, bytes.size() - at, "the frame ends inside a character");
      // U+0080 to U+009F are well-formed UTF-8 but control characters, so they are refused like
      // broken bytes. A lenient terminal draws one replacement glyph for either.
      if (!character.valid || (character.codePoint >= 0x80 && character.codePoint < 0xA0)) {
        if (!terminal.lenient) {
          return Refusal(bytes, at, character.length, character.valid ? "a C1 control character" : "not UTF-8");
        }
        Print(terminal, U'\uFFFD');
      } else {
        Print(terminal, character.codePoint);
      }
      at += character.length;
    }
  }
  return "";
}

std::string Utf8(char32_t glyph) {
  std::string out;
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
    return out;
  }
  const int continuations = glyph < 0x800 ? 1 : (glyph < 0x10000 ? 2 : 3);
  // Indexed by the number of continuation bytes; ASCII has returned already, so entry 0 is never
  // used.
  constexpr unsigned char kLeads[] = {0, 0xC0, 0xE0, 0xF0};
  // The lead byte takes the bits above the continuations' six each: U+2588 gives 0xE2, then 0x96
  // and 0x88 from the loop.
  out += static_cast<char>(kLeads[continuations] | (glyph >> (6 * continuations)));
  for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
    out += static_cast<char>(0x80 | ((glyph >> shift) & 0x3F));
  }
  return out;
}

// Blanks at the end are kept. `columns` must not exceed the terminal's width, or the text runs on
// into the next row's cells.
std::string RowText(const Terminal& terminal, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column) text += Utf8(At(terminal, row, column).glyph);
  return text;
}

namespace {

std::string Describe(const Colour& colour) {
  char text[32];
  switch (colour.kind) {
    case Colour::Kind::kDefault:
      return "default";
    case Colour::Kind::kIndexed:
      return "ANSI " + std::to_string(colour.value);
    case Colour::Kind::kRgb:
      std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(colour.value));
      return text;
  }
  // Reached only by a kind outside the enum.
  return "?";
}

}  // namespace

// Gives, for example: 'A' U+0041, foreground ANSI 7, background default. The code point has at
// least four digits, which tells apart glyphs that look alike.
std::string Describe(const Cell& cell) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cell.glyph));
  // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string in Release.
  std::string text = "'";
  text += Utf8(cell.glyph);
  text += "' ";
  text += code;
  text += ", foreground ";
  text += Describe(cell.pen.foreground);
  text += ", background ";
  text += Describe(cell.pen.background);
  if (cell.pen.blink) text += ", blinking";
  return text;
}

}  // namespace terminal_model
