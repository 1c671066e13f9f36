// The screen editor's state and what each key does to it: a canvas 80 columns wide and at
// least 25 rows tall, the cursor and the view, the current colours and glyph set, a
// rectangular selection and its clipboard, line mode, and undo and redo of every change of
// cells. Pure memory: the session draws it and reads the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace edit {

inline constexpr int kColumns = console::kColumns;
inline constexpr int kViewRows = console::kRows;
inline constexpr uint8_t kStartAttribute = 0x07;  // light grey on black
inline constexpr int kGlyphSets = 10;
inline constexpr int kGlyphsPerSet = 10;

struct Canvas {
  int rows = kViewRows;
  std::vector<console::Cell> cells;  // kColumns per row, rows rows
};
// Where a cell of row and column (0-based) lies in `cells`.
inline size_t CellAt(int row, int column) { return static_cast<size_t>(row) * kColumns + static_cast<size_t>(column); }
// A canvas of `rows` blank rows in light grey on black.
Canvas BlankCanvas(int rows);

// One cell's change; an undo step is a run of them.
struct Change {
  int32_t cell;
  console::Cell before;
  console::Cell after;
};

struct Rectangle {
  int top, left, bottom, right;  // 0-based, both ends included
};

struct Clip {
  int rows = 0;
  int columns = 0;
  std::vector<console::Cell> cells;
};

// What the editor waits for after a key that takes a second one. Esc is such a key: Esc 1-0
// are F1-F10, Esc a, b and f the table, background and foreground keys, Esc Space the mark,
// Esc ? the key list, and Esc before any other key is that key.
enum class Prefix { kNone, kEscape, kGlyphSet, kForeground, kBackground, kQuitAnswer, kSaveAsName };

// What one undo takes back: a run of typing (characters and glyphs typed one after the other,
// until a move, a pause of a second or another key), or one action.
enum class StepKind : uint8_t { kTyping, kGlyph, kPaste, kCut, kRecolour, kBlank, kLine };
// How long a pause ends a run of typing, in milliseconds.
inline constexpr int64_t kTypingPause = 1000;

// kSaveAs: save under the name in `prompt`.
enum class Action { kNone, kSave, kQuit, kSaveAndQuit, kSaveAs };

struct Editor {
  Canvas canvas;
  int row = 0;  // the cursor, 0-based, on the canvas
  int column = 0;
  int top = 0;  // the canvas row shown on the view's first row
  uint8_t attribute = kStartAttribute;
  int glyphSet = 0;  // 0-9
  bool insert = false;
  bool lineMode = false;
  bool doubleLines = false;
  // The arms line mode drew in each cell (two bits each: up, down, left, right) and, above
  // them, the glyph drawn: a line's end draws its one arm as a whole line, so its arms are
  // known only from here while the cell still holds that glyph. Sized on the first line.
  std::vector<uint16_t> lineArms;
  Prefix prefix = Prefix::kNone;
  bool pickedColours = false;  // the last key took the colours under the cursor (Ctrl-O)
  uint8_t pickedCharacter = 0;
  // The selection: from the anchor to the cursor, both included.
  bool selecting = false;
  int anchorRow = 0;
  int anchorColumn = 0;
  // A mark set by Ctrl-Space (or Esc Space): plain moves extend the selection from it until
  // an action or Ctrl-Space again.
  bool marking = false;
  bool dragging = false;  // the mouse button is down on the canvas
  Clip clip;
  // The character table (Ctrl-A): open, and the character it points at.
  bool table = false;
  uint8_t tableCharacter = 0;
  bool keyList = false;  // Esc ?: the list of keys is shown until the next key
  // Undo: every change in order, where each step ends and what it was; redo: the steps undone.
  std::vector<Change> done;
  std::vector<uint32_t> doneSteps;
  std::vector<StepKind> doneKinds;
  std::vector<Change> undone;
  std::vector<uint32_t> undoneSteps;
  std::vector<StepKind> undoneKinds;
  // The run the key before this one made or went on with (typing, a line-mode stroke): the
  // number of that key (-1: none) and the run's kind. A key of the same kind goes on with it.
  int64_t keys = 0;  // keys handled so far
  int64_t runKey = -1;
  StepKind run = StepKind::kTyping;
  // The time of this key and of the last, in milliseconds (the session sets `now` before each
  // key): a run of typing ends at a pause.
  int64_t now = 0;
  int64_t lastKeyAt = 0;
  // The canvas cells changed since the session last drew them; the session clears it.
  std::vector<int32_t> touched;
  // How many steps were done when the canvas was as saved; -1 when no undo reaches it.
  int64_t savedSteps = 0;
  int64_t steps = 0;
  std::string prompt;       // the name typed for a save-as (Ctrl-W), code page 437
  std::string message;      // shown on the status line until the next key
  bool showStatus = false;  // Ctrl-T on a terminal of 25 rows: over row 25 until the next key
};

// A fresh editor on this canvas, as saved.
Editor Open(Canvas canvas);

bool Unsaved(const Editor& editor);
// The canvas now matches the file.
void MarkSaved(Editor& editor);

// The ten glyphs of a set (0-9), code page 437.
const std::string& GlyphSet(int set);

// Acts on one key as the terminal layer gives it: one character, or code 0 and a scan code
// (followed, for a mouse report, by the action, row and column of the terminal).
Action HandleKey(Editor& editor, const std::string& key);

// The selection in force, or nullopt-like: `selecting` false.
Rectangle Selection(const Editor& editor);

// Where the character table stands on the view and the cell a table character lies in.
inline constexpr int kTableTop = 3;  // 0-based view row of its frame
inline constexpr int kTableLeft = 22;
inline constexpr int kTableRows = 16 + 2;
inline constexpr int kTableColumns = 32 + 3;

// The status line: cursor, colours (and, at `swatch`, three cells to show them in), glyph
// set, modes, unsaved changes and what undo and redo would take back, or the message.
std::string StatusLine(const Editor& editor, const std::string& note, size_t* swatch = nullptr);

// What one undo (or redo) takes back, as the status line names it.
const char* StepName(StepKind kind);

// The key list Esc ? shows: code page 437 lines, the current glyph set among them. The colours
// are drawn by the session as swatches after the lines that end in ':'.
std::vector<std::string> KeyList(const Editor& editor);

}  // namespace edit
