// Draws the console model on a terminal: keeps what it last drew (the front buffer) and turns
// the difference into the bytes of one frame. Pure: the real terminal writes what it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace presenter {

struct Rgb {
  int red, green, blue;
};
// The VGA text palette, indexed by the PC's colour numbers 0-15.
const std::array<Rgb, 16>& VgaPalette();

// The SGR sequence that sets a cell's colours from nothing: a reset, the foreground (bright
// ones as 90-97, or exact through 24-bit colours), the background, blink for bit 7.
void AppendCellColours(std::string& out, uint8_t attribute, bool trueColour);

// What the terminal can do, set by the terminal's owner when it takes it (the size again when
// it changes) and kept across Begin.
struct Capabilities {
  int rows = console::kRows;  // the terminal's size: only cells inside it are drawn
  int columns = console::kColumns;
  bool utf8 = true;         // draw UTF-8 glyphs; otherwise ASCII stand-ins
  bool trueColour = false;  // exact palette through 24-bit colours
  // The terminal erases in the background in force (terminfo bce): runs of blanks can be
  // erased instead of written. Without it an erase leaves the default colours, which no cell
  // of the console has, so blanks are always written.
  bool backColourErase = false;
  const char* program = "wadplay";  // named by the size notice
};

// What the terminal shows, as far as the frames drawn so far say: started over by Begin.
struct Shown {
  std::array<console::Cell, console::kCells> cells{};
  // False where the terminal may show something the player did not draw (a command's
  // output, what was there at start): such a cell is drawn when the console writes it,
  // even with the value it had.
  std::array<bool, console::kCells> known{};
  bool anyUnknown = false;                       // some cell is not known: writes must be noted
  std::array<bool, console::kCells> mustDraw{};  // drawn at the next frame, whatever it holds
  bool anyMustDraw = false;                      // false: rows equal to the model can be skipped whole
  int cursorRow = 0;                             // where the terminal's cursor is; 0 when that is not known
  int cursorColumn = 0;                          // columns + 1: after the last column, waiting to wrap
  bool cursorShown = false;                      // false also when not known
  bool cursorOff = false;                        // known to be hidden, as a model that hides it wants
  int attribute = -1;                            // the colours in force on the terminal; -1 when not known
  // What bit 7 of the cells drawn means: blinking, or a bright background.
  bool brightBackgrounds = false;
  // A terminal smaller than the console gives its last row to the size notice (ShowNotice),
  // which names the program.
  bool sizeNotice = false;
  bool noticeShown = false;  // the notice is on the terminal
  // A terminal larger than the console may show something outside its 80 x 25 that the
  // player did not draw (a command's output, lines pulled back from above as it grew): blanked
  // with the first frame that draws the whole console.
  bool outsideStale = false;
  std::string message;  // the model's notice (code page 437) the last frame took
  // Scrolls not yet sent: the last region and how often; earlier ones as bytes.
  std::string pendingBytes;
  int scrollTop = 0;
  int scrollBottom = 0;
  int scrollCount = 0;
  // What the terminal shows while scrolls wait to be sent: a frame that draws over the rows
  // anyway is cheaper without them, drawn against these instead.
  std::array<console::Cell, console::kCells> unscrolledCells{};
  bool unscrolledUsable = false;  // every cell was known when the first of them came
  std::array<bool, console::kCells> unscrolledMustDraw{};
  int unscrolledCursorRow = 0;
  int unscrolledCursorColumn = 0;
};

// The longest SGR one cell's colours take: "ESC [ 0 ; 38;2;r;g;b m ESC [ 48;2;r;g;b ; 5 m".
inline constexpr size_t kColoursMost = 48;

// Room for the parts of a frame that are weighed against each other, kept between frames so
// that a frame allocates nothing.
struct Scratch {
  std::array<char, console::kColumns*(kColoursMost + 3)> row;  // a row's cells, colours and glyphs
  std::string move;                                            // the cheapest cursor move found so far
  std::string candidate;                                       // the one weighed against it
  std::string unscrolled;                                      // the frame without the waiting scrolls
};

// The presenter's front buffer: the terminal's capabilities and the frame state, which is what
// it shows and the room its frames reuse. The scratch stands beside what is shown, not in it:
// what is shown is copied to weigh a frame without the waiting scrolls, and a copied scratch
// would allocate.
struct Front {
  Capabilities terminal;
  Shown shown;
  Scratch scratch;
};

// Starts over a terminal that shows the model (cleared: every cell is drawn at the first
// frame) or shows unknown text (not cleared: only what the console writes is drawn): what is
// shown starts afresh, the capabilities and the scratch stay.
void Begin(Front& front, const console::Screen& model, bool cleared);

// The console wrote these cells (cell numbers 0-1999), whether or not their values changed.
void Wrote(Front& front, int first, int count);

// A command had the terminal: every cell, the cursor and the colours are unknown again, and
// what lies outside the console is blanked once the whole console is drawn.
void Forget(Front& front);

// The terminal has a new size: every cell that fits is drawn again, and what lies outside
// the console is blanked.
void Resize(Front& front, int rows, int columns);

// The model's rows top-bottom scrolled up by one: the terminal's rows follow at the next frame.
void Scrolled(Front& front, int top, int bottom);

// The bytes that bring the terminal to the model: empty when nothing changed.
std::string Frame(Front& front, const console::Screen& model);
// The same, appended to `out`: a caller that keeps its buffer allocates nothing per frame.
void AppendFrame(Front& front, const console::Screen& model, std::string& out);

// From the next frame on, a terminal smaller than the console shows the size notice on its
// last row, and any terminal the model's notice, which goes before the size notice; the
// console's rows above it are drawn as before.
void ShowNotice(Front& front);
// Takes the notice away until ShowNotice: the bytes that blank its row now; the console's
// cells of that row are drawn at the next frame.
std::string HideNotice(Front& front);

// Something else drew over the terminal's row `row` (1-based) and gave its cursor and colours
// back as they were: that row's cells of the console are drawn again at the next frame.
void Overdrawn(Front& front, int row);

// A terminal row outside the console's cells (the editor's status line below them): what it
// shows, to draw only the cells that change.
struct Line {
  int row = 0;  // 0: nothing known
  std::string text;
  std::string attributes;
};
// The bytes that bring terminal row `row` to code page 437 text, each character in its
// attribute of `attributes` and blanks in the last one to `columns`. Only the cells that
// differ from `shown` are written (every one when it knows another row or width), between a
// save and a restore of the cursor and colours (ESC 7, ESC 8), so a frame's cursor and colours
// hold after them. Empty when nothing differs; `shown` is then the row as drawn.
std::string LineBytes(Line& shown, int row, int columns, const std::string& text, const std::string& attributes,
                      bool utf8, bool trueColour);

// The bytes that leave the terminal in default colours with its cursor shown at the console's.
std::string Leave(Front& front, const console::Screen& model);

}  // namespace presenter
