// The editor's keys, one function per kind of change, and the undo history they all go
// through.
//
// Sections: glyphs | the history | moving and selecting | writing | line mode | keys | status
#include "edit/editor.h"

#include <algorithm>
#include <array>
#include <optional>

#include "console/key_decoder.h"

namespace edit {
namespace {

// A control key arrives as its letter's place in the alphabet, Ctrl-A as 1 and Ctrl-Z as 26, so
// Backspace (8) is the same byte as Ctrl-H and Enter (13) the same as Ctrl-M: neither letter can
// be given a meaning of its own.
constexpr char kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7, kBackspace = 8,
               kCtrlK = 11, kCtrlL = 12, kEnter = 13, kCtrlO = 15, kCtrlQ = 17, kCtrlS = 19, kCtrlT = 20, kCtrlV = 22,
               kCtrlW = 23, kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26, kEsc = 27;

// The extended keys the editor takes.
using key_decoder::kDelete, key_decoder::kDown, key_decoder::kEnd, key_decoder::kF1, key_decoder::kF10,
    key_decoder::kHome, key_decoder::kInsert, key_decoder::kLeft, key_decoder::kPageDown, key_decoder::kPageUp,
    key_decoder::kRight, key_decoder::kUp;
constexpr uint8_t kCtrlSpace = key_decoder::kCtrl2;  // the NUL byte a terminal sends for Ctrl-Space

constexpr uint8_t kBlank = ' ';

// ---- glyphs -------------------------------------------------------------------------------

// Sets 1-3 are the boxes and shades authors draw with most; 4-10 the mixed boxes, crossings,
// arrows and symbols.
const std::array<std::string, kGlyphSets> kSets = {
    "\xDA\xBF\xC0\xD9\xC4\xB3\xC3\xB4\xC2\xC1",  // ┌ ┐ └ ┘ ─ │ ├ ┤ ┬ ┴
    "\xC9\xBB\xC8\xBC\xCD\xBA\xCC\xB9\xCB\xCA",  // ╔ ╗ ╚ ╝ ═ ║ ╠ ╣ ╦ ╩
    "\xB0\xB1\xB2\xDB\xDF\xDC\xDD\xDE\xFE\xFA",  // ░ ▒ ▓ █ ▀ ▄ ▌ ▐ ■ ·
    "\xD5\xB8\xD4\xBE\xCD\xB3\xC6\xB5\xD1\xCF",  // ╒ ╕ ╘ ╛ ═ │ ╞ ╡ ╤ ╧
    "\xD6\xB7\xD3\xBD\xC4\xBA\xC7\xB6\xD2\xD0",  // ╓ ╖ ╙ ╜ ─ ║ ╟ ╢ ╥ ╨
    "\xC5\xCE\xD8\xD7\xC4\xCD\xB3\xBA\xFE\xF9",  // ┼ ╬ ╪ ╫ ─ ═ │ ║ ■ ∙
    "\x18\x19\x1A\x1B\x12\x1D\x1E\x1F\x10\x11",  // ↑ ↓ → ← ↕ ↔ ▲ ▼ ► ◄
    "\x01\x02\x03\x04\x05\x06\x07\x09\x0F\x0E",  // ☺ ☻ ♥ ♦ ♣ ♠ • ○ ☼ ♫
    "\xF8\xF1\xFD\xF6\xF7\xF0\xFB\xAB\xAC\xEC",  // ° ± ² ÷ ≈ ≡ √ ½ ¼ ∞
    "\xAE\xAF\x14\x15\x16\x7F\x13\xA8\xAD\x9C",  // « » ¶ § ▬ ⌂ ‼ ¿ ¡ £
};

// The four arms of a box-drawing character: 0 none, 1 single line, 2 double line.
struct Arms {
  // The order matters: the glyph table and the literals below fill the arms by position. Packed
  // gives each arm two bits, so a value above 3 would spill into its neighbour.
  uint8_t up, down, left, right;
  bool operator==(const Arms&) const = default;
};
struct BoxGlyph {
  uint8_t character;
  Arms arms;
};
// The 40 code page 437 characters from 0xB3 to 0xDA, each with its own set of arms, so the table
// can be searched both ways. No entry has a lone arm, and where two opposite arms are present they
// are of one kind; JoinedGlyph exists to bring other combinations to one of these.
constexpr std::array<BoxGlyph, 40> kBoxGlyphs = {{
    {0xB3, {1, 1, 0, 0}}, {0xB4, {1, 1, 1, 0}}, {0xB5, {1, 1, 2, 0}}, {0xB6, {2, 2, 1, 0}}, {0xB7, {0, 2, 1, 0}},
    {0xB8, {0, 1, 2, 0}}, {0xB9, {2, 2, 2, 0}}, {0xBA, {2, 2, 0, 0}}, {0xBB, {0, 2, 2, 0}}, {0xBC, {2, 0, 2, 0}},
    {0xBD, {2, 0, 1, 0}}, {0xBE, {1, 0, 2, 0}}, {0xBF, {0, 1, 1, 0}}, {0xC0, {1, 0, 0, 1}}, {0xC1, {1, 0, 1, 1}},
    {0xC2, {0, 1, 1, 1}}, {0xC3, {1, 1, 0, 1}}, {0xC4, {0, 0, 1, 1}}, {0xC5, {1, 1, 1, 1}}, {0xC6, {1, 1, 0, 2}},
    {0xC7, {2, 2, 0, 1}}, {0xC8, {2, 0, 0, 2}}, {0xC9, {0, 2, 0, 2}}, {0xCA, {2, 0, 2, 2}}, {0xCB, {0, 2, 2, 2}},
    {0xCC, {2, 2, 0, 2}}, {0xCD, {0, 0, 2, 2}}, {0xCE, {2, 2, 2, 2}}, {0xCF, {1, 0, 2, 2}}, {0xD0, {2, 0, 1, 1}},
    {0xD1, {0, 1, 2, 2}}, {0xD2, {0, 2, 1, 1}}, {0xD3, {2, 0, 0, 1}}, {0xD4, {1, 0, 0, 2}}, {0xD5, {0, 1, 0, 2}},
    {0xD6, {0, 2, 0, 1}}, {0xD7, {2, 2, 1, 1}}, {0xD8, {1, 1, 2, 2}}, {0xD9, {1, 0, 1, 0}}, {0xDA, {0, 1, 0, 1}},
}};

// Two bits an arm, up in the lowest: a double vertical with a single arm to the right, {2, 2, 0,
// 1}, packs to 2 + 8 + 0 + 64 = 0x4A. Unpacked must take the bits apart in the same order.
uint8_t Packed(const Arms& arms) {
  return static_cast<uint8_t>(arms.up | arms.down << 2 | arms.left << 4 | arms.right << 6);
}
Arms Unpacked(uint8_t packed) {
  return Arms{static_cast<uint8_t>(packed & 3), static_cast<uint8_t>((packed >> 2) & 3),
              static_cast<uint8_t>((packed >> 4) & 3), static_cast<uint8_t>((packed >> 6) & 3)};
}

// A character that is no box drawing has no arms, so a line drawn across text replaces it and
// joins nothing.
Arms ArmsOf(uint8_t character) {
  for (const BoxGlyph& glyph : kBoxGlyphs) {
    if (glyph.character == character) return glyph.arms;
  }
  return Arms{0, 0, 0, 0};
}

// Matches all four arms exactly; no value means the code page has no such glyph, which lets
// JoinedGlyph go on to its next choice.
std::optional<uint8_t> GlyphOf(const Arms& arms) {
  for (const BoxGlyph& glyph : kBoxGlyphs) {
    if (glyph.arms == arms) return glyph.character;
  }
  return std::nullopt;
}

// The glyph for these arms. A lone arm is drawn as the whole line. Where the code page has
// no glyph mixing these lines, the vertical arms take the new line's kind, else the
// horizontal ones, else all of them.
uint8_t JoinedGlyph(Arms arms, uint8_t kind) {
  // With nothing vertical, the missing horizontal arm takes the kind of the one present: {0, 0, 0,
  // 1} becomes {0, 0, 1, 1}, the glyph 0xC4. The next test does the same for a lone vertical arm.
  if (arms.up == 0 && arms.down == 0 && (arms.left == 0 || arms.right == 0)) {
    arms.left = arms.right = std::max(arms.left, arms.right);
  }
  if (arms.left == 0 && arms.right == 0 && (arms.up == 0 || arms.down == 0)) {
    arms.up = arms.down = std::max(arms.up, arms.down);
  }
  // Changes the kind of an arm that is there and leaves an absent one absent, so the fallbacks
  // never add a branch to the drawing.
  const auto same = [kind](uint8_t arm) { return static_cast<uint8_t>(arm == 0 ? 0 : kind); };
  // Tried in order, the arms as they are first. A single corner {0, 1, 0, 1} met by a double line
  // from the left gives {0, 1, 2, 1}, which has no glyph; nor has {0, 2, 2, 1}; the third try, {0,
  // 1, 2, 2}, is 0xD1.
  const Arms tries[] = {arms, Arms{same(arms.up), same(arms.down), arms.left, arms.right},
                        Arms{arms.up, arms.down, same(arms.left), same(arms.right)}};
  for (const Arms& tried : tries) {
    if (const std::optional<uint8_t> glyph = GlyphOf(tried)) return *glyph;
  }
  // Reached by arms such as {2, 1, 1, 2}, which no single change of direction mends; with kind 2
  // they become 0xCE. Any two or more arms of one kind have a glyph, so the crossing in value_or
  // stands only for a cell without arms.
  return GlyphOf(Arms{same(arms.up), same(arms.down), same(arms.left), same(arms.right)})
      .value_or(kind == 2 ? 0xCE : 0xC5);
}

// ---- the history --------------------------------------------------------------------------

int CellIndex(int row, int column) { return row * kColumns + column; }

// Sets a cell as part of the step being made; unchanged cells make no change.
void Put(Editor& editor, int row, int column, console::Cell cell) {
  // Cells off the canvas are dropped silently. Paste relies on this to clip a block that runs over
  // the right or bottom edge.
  if (row < 0 || row >= editor.canvas.rows || column < 0 || column >= kColumns) return;
  const int index = CellIndex(row, column);
  console::Cell& at = editor.canvas.cells[CellAt(row, column)];
  // Writing what a cell already holds records nothing, so a key that alters no cell leaves no step
  // to undo and does not make the canvas count as changed.
  if (at == cell) return;
  // The old cell is recorded before it is overwritten: `at` refers into the canvas, so after the
  // assignment below the value that undo needs would be lost.
  editor.done.push_back(Change{index, at, cell});
  editor.touched.push_back(index);
  at = cell;
}

// Typing and line-mode strokes go on in the step before while their run is open.
bool Joins(StepKind kind) { return kind == StepKind::kTyping || kind == StepKind::kLine; }

// Closes the step whose first change was `firstChange`, or adds its changes to the run the
// key before made, when this one goes on with it. A step without changes is none (a run goes
// on through it). A new step forgets what was undone: the editing took another branch.
void EndStep(Editor& editor, size_t firstChange, StepKind kind) {
  // HandleKey raises `keys` once a key, so a run is open only if the key just before belonged to
  // it; another command in between, an undo included, closes it. Typing must also come within
  // kTypingPause of the last key, while line strokes may wait.
  const bool goesOn = Joins(kind) && editor.runKey == editor.keys - 1 && editor.run == kind &&
                      (kind != StepKind::kTyping || editor.now - editor.lastKeyAt < kTypingPause);
  const bool changed = editor.done.size() != firstChange;
  // A first key that changes nothing opens no run. So whenever goesOn holds, the last entry of
  // doneSteps is the run's own step, and the code below may extend it.
  if (Joins(kind) && (changed || goesOn)) {
    editor.runKey = editor.keys;
    editor.run = kind;
  }
  if (!changed) return;
  editor.undone.clear();
  editor.undoneSteps.clear();
  editor.undoneKinds.clear();
  if (goesOn) {
    // doneSteps holds where each step ends in `done`. Two letters typed in a run first give the
    // end 1, then move it to 2: still one step, and `steps` does not rise.
    editor.doneSteps.back() = static_cast<uint32_t>(editor.done.size());
    return;
  }
  editor.doneSteps.push_back(static_cast<uint32_t>(editor.done.size()));
  editor.doneKinds.push_back(kind);
  // Saved at step 5 and undone to 3, a new edit makes a different step 4, and later a different 5.
  // Without this the count would reach 5 again and Unsaved would take other cells for the saved
  // ones; -1 matches no count.
  if (editor.savedSteps > editor.steps) editor.savedSteps = -1;  // the saved state was undone and is gone
  ++editor.steps;
}

void Undo(Editor& editor) {
  if (editor.doneSteps.empty()) {
    editor.message = "Nothing to undo";
    return;
  }
  // With its own end removed, the entry now last is the end of the step before, which is where the
  // undone step's changes begin; with no entry left they begin at 0.
  editor.doneSteps.pop_back();
  editor.undoneKinds.push_back(editor.doneKinds.back());
  editor.doneKinds.pop_back();
  const size_t first = editor.doneSteps.empty() ? 0 : editor.doneSteps.back();
  const size_t undoneFirst = editor.undone.size();
  // Walks backwards so that a cell changed twice in one step ends with its oldest content: after a
  // to b and b to c, the first restore gives b and the second a.
  for (size_t i = editor.done.size(); i > first; --i) {
    const Change& change = editor.done[i - 1];
    editor.canvas.cells[static_cast<size_t>(change.cell)] = change.before;
    editor.touched.push_back(change.cell);
    editor.undone.push_back(change);  // last change first: redo walks them backwards
  }
  editor.done.resize(first);
  // Unlike doneSteps, which holds ends, undoneSteps holds where each undone step starts in
  // `undone`. Redo reads it as such.
  editor.undoneSteps.push_back(static_cast<uint32_t>(undoneFirst));
  --editor.steps;
  // The changes were turned round above, so the last one in `undone` is the step's first, and the
  // cursor goes there. There is at least one, since EndStep records no empty step. The view is not
  // scrolled here: CellsKey calls KeepInView afterwards.
  const Change& last = editor.undone.back();
  editor.row = last.cell / kColumns;
  editor.column = last.cell % kColumns;
}

void Redo(Editor& editor) {
  if (editor.undoneSteps.empty()) {
    editor.message = "Nothing to redo";
    return;
  }
  const size_t first = editor.undoneSteps.back();
  editor.undoneSteps.pop_back();
  editor.doneKinds.push_back(editor.undoneKinds.back());
  editor.undoneKinds.pop_back();
  // `undone` holds the step last change first, so walking it from the end makes the changes in
  // their original order, and `done` gets them back just as they were before the undo.
  for (size_t i = editor.undone.size(); i > first; --i) {
    const Change& change = editor.undone[i - 1];
    editor.canvas.cells[static_cast<size_t>(change.cell)] = change.after;
    editor.touched.push_back(change.cell);
    editor.done.push_back(change);
  }
  editor.undone.resize(first);
  editor.doneSteps.push_back(static_cast<uint32_t>(editor.done.size()));
  // savedSteps needs no care here: redoing up to the saved step makes the two counts equal again,
  // and the canvas counts as saved.
  ++editor.steps;
  const Change& last = editor.done.back();
  editor.row = last.cell / kColumns;
  editor.column = last.cell % kColumns;
}

// ---- moving and selecting -----------------------------------------------------------------

void KeepInView(Editor& editor) {
  // The cursor is brought onto the canvas before the view is fitted round it, as `top` follows
  // from the row. With 25 rows in view and top 0, row 30 gives top 30 - 25 + 1 = 6. The bounds
  // need a canvas of at least kViewRows rows, which BlankCanvas provides.
  editor.row = std::clamp(editor.row, 0, editor.canvas.rows - 1);
  editor.column = std::clamp(editor.column, 0, kColumns - 1);
  if (editor.row < editor.top) editor.top = editor.row;
  if (editor.row >= editor.top + kViewRows) editor.top = editor.row - kViewRows + 1;
  editor.top = std::clamp(editor.top, 0, editor.canvas.rows - kViewRows);
}

// Callers may pass a place off the canvas, such as one column left of the first: it is clamped to
// the edge and does not wrap to another row.
void MoveTo(Editor& editor, int row, int column) {
  editor.row = row;
  editor.column = column;
  KeepInView(editor);
}

// PgUp and PgDn: to the view's first or last row, and in art taller than the view, a screen on.
void Page(Editor& editor, int direction) {
  if (editor.canvas.rows <= kViewRows) {
    MoveTo(editor, direction < 0 ? 0 : kViewRows - 1, editor.column);
    return;
  }
  // View and cursor move by the same amount, so the cursor keeps its place on the screen until an
  // end is reached. In 60 rows with 25 in view, top 0 and row 3 go to 25 and 28, then to 35
  // (clamped) and 53.
  editor.top = std::clamp(editor.top + direction * kViewRows, 0, editor.canvas.rows - kViewRows);
  MoveTo(editor, editor.row + direction * kViewRows, editor.column);
}

void Extend(Editor& editor, int rows, int columns) {
  // The anchor is set once, before the first move, so the cell the cursor leaves is part of the
  // selection; later moves only shift the opposite corner.
  if (!editor.selecting) {
    editor.selecting = true;
    editor.anchorRow = editor.row;
    editor.anchorColumn = editor.column;
  }
  MoveTo(editor, editor.row + rows, editor.column + columns);
}

// ---- writing ------------------------------------------------------------------------------

void Advance(Editor& editor) {
  // Past the last column the cursor goes to the start of the next row. In the canvas's very last
  // cell it stays, and the next character typed overwrites that cell.
  if (editor.column < kColumns - 1) {
    ++editor.column;
  } else if (editor.row < editor.canvas.rows - 1) {
    editor.column = 0;
    ++editor.row;
  }
  KeepInView(editor);
}

void Write(Editor& editor, uint8_t character, StepKind kind) {
  const size_t first = editor.done.size();
  // Shifts the rest of the row from the right end inwards, so each cell is copied before it is
  // overwritten; going the other way would smear one cell along the row. What stood in the last
  // column drops off, and undo brings it back, as the shift and the new character are one step.
  if (editor.insert) {
    for (int column = kColumns - 1; column > editor.column; --column) {
      Put(editor, editor.row, column, editor.canvas.cells[(CellAt(editor.row, column - 1))]);
    }
  }
  Put(editor, editor.row, editor.column, console::Cell{character, editor.attribute});
  EndStep(editor, first, kind);
  Advance(editor);
}

// Blanks take the current colours, not the starting ones. The caller names the step: a cut and a
// delete stand alone, while Backspace passes kTyping so that a correction stays in the typing run.
void Blank(Editor& editor, const Rectangle& area, StepKind kind) {
  const size_t first = editor.done.size();
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      Put(editor, row, column, console::Cell{kBlank, editor.attribute});
    }
  }
  EndStep(editor, first, kind);
}

// Stores the cells row after row, the order Paste indexes them in. The canvas is untouched, so
// there is no step to end.
void Copy(Editor& editor, const Rectangle& area) {
  editor.clip.rows = area.bottom - area.top + 1;
  editor.clip.columns = area.right - area.left + 1;
  editor.clip.cells.clear();
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      editor.clip.cells.push_back(editor.canvas.cells[(CellAt(row, column))]);
    }
  }
}

void Paste(Editor& editor) {
  if (editor.clip.cells.empty()) {
    editor.message = "Nothing to paste: select (Shift+arrows, or Ctrl-Space and arrows), then Ctrl-C";
    return;
  }
  const size_t first = editor.done.size();
  // The block's top left corner goes to the cursor, which does not move. A clip three columns wide
  // pasted at column index 78 writes 78 and 79, and its third column falls off the edge in Put.
  for (int row = 0; row < editor.clip.rows; ++row) {
    for (int column = 0; column < editor.clip.columns; ++column) {
      Put(editor, editor.row + row, editor.column + column,
          editor.clip.cells[static_cast<size_t>(row) * static_cast<size_t>(editor.clip.columns) +
                            static_cast<size_t>(column)]);
    }
  }
  EndStep(editor, first, StepKind::kPaste);
}

void Recolour(Editor& editor, const Rectangle& area) {
  const size_t first = editor.done.size();
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      const console::Cell cell = editor.canvas.cells[(CellAt(row, column))];
      Put(editor, row, column, console::Cell{cell.character, editor.attribute});
    }
  }
  EndStep(editor, first, StepKind::kRecolour);
}

Rectangle CursorCell(const Editor& editor) { return Rectangle{editor.row, editor.column, editor.row, editor.column}; }

// ---- line mode ----------------------------------------------------------------------------

// Draws a line from the cursor's cell one step on, joining it with the lines both cells
// already hold.
void DrawLine(Editor& editor, int rows, int columns) {
  const int toRow = editor.row + rows;
  const int toColumn = editor.column + columns;
  // A stroke that would leave the canvas does nothing at all: it neither draws in the cursor's
  // cell nor moves the cursor.
  if (toRow < 0 || toRow >= editor.canvas.rows || toColumn < 0 || toColumn >= kColumns) return;
  const uint8_t kind = editor.doubleLines ? 2 : 1;
  // Allocated at the first stroke, or anew if the canvas has another size. Zero means that no
  // stroke has been noted for the cell.
  if (editor.lineArms.size() != editor.canvas.cells.size()) editor.lineArms.assign(editor.canvas.cells.size(), 0);
  // The glyph alone says too much, as a lone arm is drawn as a whole line. One stroke right and
  // one down must give the corner 0xBF: the noted arms {0, 0, 1, 0} plus down do, while 0xC4 read
  // back as {0, 0, 1, 1} would give the tee 0xC2. The note counts only while the cell still holds
  // the character it was made for.
  const auto arms = [&](int row, int column) {
    const uint8_t character = editor.canvas.cells[CellAt(row, column)].character;
    const uint16_t drawn = editor.lineArms[CellAt(row, column)];
    return drawn != 0 && drawn >> 8 == character ? Unpacked(static_cast<uint8_t>(drawn)) : ArmsOf(character);
  };
  Arms from = arms(editor.row, editor.column);
  Arms to = arms(toRow, toColumn);
  // A stroke sets two facing arms, the one leaving this cell and the one entering the next, in the
  // current kind even where an arm of the other kind was there. The remaining arms stay, which is
  // what makes corners and crossings.
  if (rows < 0) from.up = to.down = kind;
  if (rows > 0) from.down = to.up = kind;
  if (columns < 0) from.left = to.right = kind;
  if (columns > 0) from.right = to.left = kind;
  const size_t first = editor.done.size();
  const auto draw = [&](int row, int column, const Arms& cellArms) {
    const uint8_t glyph = JoinedGlyph(cellArms, kind);
    Put(editor, row, column, console::Cell{glyph, editor.attribute});
    // The glyph goes in the high byte and the packed arms in the low one. It is noted even where
    // Put changes nothing, because the arms can grow under the same glyph: {0, 0, 1, 0} and {0, 0,
    // 1, 1} are both drawn as 0xC4.
    editor.lineArms[CellAt(row, column)] = static_cast<uint16_t>(glyph << 8 | Packed(cellArms));
  };
  draw(editor.row, editor.column, from);
  draw(toRow, toColumn, to);
  EndStep(editor, first, StepKind::kLine);
  MoveTo(editor, toRow, toColumn);
}

// ---- keys ---------------------------------------------------------------------------------

// Ctrl-Space: a mark at the cursor, from which plain moves select; again, no mark and no selection.
void ToggleMark(Editor& editor) {
  editor.marking = !editor.marking;
  // The selection opens with the mark and covers the cursor's cell at once, so an action before
  // any move works on that one cell.
  editor.selecting = editor.marking;
  editor.anchorRow = editor.row;
  editor.anchorColumn = editor.column;
}

// An action on the cells ends the mark: the selection stays until the next move, as after Shift.
void EndMark(Editor& editor) { editor.marking = false; }

void Arrow(Editor& editor, int rows, int columns) {
  // A mark comes before line mode: while one is set, the arrows select and draw nothing.
  if (editor.marking) return Extend(editor, rows, columns);
  editor.selecting = false;
  if (editor.lineMode) {
    DrawLine(editor, rows, columns);
  } else {
    MoveTo(editor, editor.row + rows, editor.column + columns);
  }
}

// Home, End, PgUp and PgDn: a plain move ends the selection, one from a mark extends it.
void Jump(Editor& editor) {
  // Called before MoveTo or Page, which leave the selection alone. With a mark set the anchor
  // stays put, so the move that follows stretches the selection.
  if (!editor.marking) editor.selecting = false;
}

void TableKey(Editor& editor, const std::string& key) {
  // The cast wraps round the 256 characters: Up from 0x05 gives 0xF5, in the same column, and Left
  // from 0x00 gives 0xFF.
  const auto move = [&](int by) { editor.tableCharacter = static_cast<uint8_t>(editor.tableCharacter + by); };
  if (key.size() >= 2 && key[0] == '\0') {
    switch (static_cast<uint8_t>(key[1])) {
      case kUp:
        move(-16);
        return;
      case kDown:
        move(16);
        return;
      case kLeft:
        move(-1);
        return;
      case kRight:
        move(1);
        return;
      default:
        break;
    }
    if (key[1] == key_decoder::kMouseReport && key.size() == 5 && key[2] == key_decoder::kMousePress) {
      // The report counts rows and columns from 1. The characters start one row below kTableTop
      // and two columns right of kTableLeft, sixteen to a row with a gap after each, so odd
      // columns are ignored. Row 4 and column 6 of the grid are character 4 * 16 + 3 = 67.
      const int row = static_cast<uint8_t>(key[3]) - 1 - (kTableTop + 1);
      const int column = static_cast<uint8_t>(key[4]) - 1 - (kTableLeft + 2);
      if (row >= 0 && row < 16 && column >= 0 && column < 32 && column % 2 == 0) {
        editor.tableCharacter = static_cast<uint8_t>(row * 16 + column / 2);
        editor.table = false;
        Write(editor, editor.tableCharacter, StepKind::kGlyph);
      }
    }
    return;
  }
  // Enter writes the character as a kGlyph step, which never joins a run, so it is undone by
  // itself. Keys not handled here leave the table open.
  if (key == std::string(1, kEnter)) {
    editor.table = false;
    Write(editor, editor.tableCharacter, StepKind::kGlyph);
  } else if (key == std::string(1, kEsc) || key == std::string(1, kCtrlA)) {
    editor.table = false;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AskSaveAsName(Editor& editor) {
  // PrefixKey clears the prefix and HandleKey the message before a key is handled, so both are set
  // again after each key of the name; otherwise the second letter would be typed into the canvas.
  editor.prefix = Prefix::kSaveAsName;
  editor.message = "Save as (.txt mark-up, .ans ANSI art, else an image): " + editor.prompt;
}

// A key of the save-as name: Enter saves under it, Esc gives up, Backspace takes one back.
Action SaveAsNameKey(Editor& editor, const std::string& key) {
  // A key of several bytes, such as an arrow, becomes 0: it adds nothing and the question stays.
  // Enter on an empty name also falls through to ask again, being below the blank and so not
  // appended.
  const auto c = static_cast<uint8_t>(key.size() == 1 ? key[0] : 0);
  if (c == kEnter && !editor.prompt.empty()) return Action::kSaveAs;
  if (c == kEsc) {
    editor.prompt.clear();
    return Action::kNone;
  }
  if (c == kBackspace && !editor.prompt.empty()) editor.prompt.pop_back();
  if (c >= ' ' && c != 0x7F) editor.prompt += static_cast<char>(c);
  AskSaveAsName(editor);
  return Action::kNone;
}

void OpenTable(Editor& editor) {
  editor.table = true;
  // Opens on the character last taken with a double Ctrl-O, so Enter can write it straight away.
  editor.tableCharacter = editor.pickedCharacter;
}

// The glyph of the set's F-key (0-9 for F1-F10), typed.
void WriteGlyph(Editor& editor, int key) {
  editor.selecting = false;
  EndMark(editor);
  // Recorded as kTyping, so glyphs from the function keys and letters typed between them are
  // undone as one run.
  Write(editor, static_cast<uint8_t>(kSets[static_cast<size_t>(editor.glyphSet)][static_cast<size_t>(key)]),
        StepKind::kTyping);
}

// Declared early because the two call each other: a plain Esc leads to EscapeKey at the next key,
// which hands what it does not know back to HandleAnyKey. A second Esc is taken in EscapeKey
// itself, so it does not start another prefix.
Action HandleAnyKey(Editor& editor, const std::string& key);

// The key after Esc: the editor's second way to the keys a terminal or a multiplexer may keep
// for itself (F1-F10, Ctrl-B, Ctrl-A, Ctrl-Space); any other key is that key, Alt having no
// meaning here, and Esc again ends the selection.
Action EscapeKey(Editor& editor, const std::string& key) {
  const char c = key.size() == 1 ? key[0] : '\0';
  if (c >= '1' && c <= '9') {
    WriteGlyph(editor, c - '1');
  } else if (c == '0') {
    WriteGlyph(editor, 9);
  } else if (c == 'b' || c == 'B') {
    editor.prefix = Prefix::kBackground;
  } else if (c == 'f' || c == 'F') {
    editor.prefix = Prefix::kForeground;
  } else if (c == 'a' || c == 'A') {
    OpenTable(editor);
  } else if (c == ' ') {
    ToggleMark(editor);
  } else if (c == '?') {
    editor.keyList = true;
  } else if (c == kEsc) {
    editor.selecting = false;
    editor.marking = false;
  } else {
    return HandleAnyKey(editor, key);
  }
  return Action::kNone;
}

Action PrefixKey(Editor& editor, const std::string& key) {
  const Prefix prefix = editor.prefix;
  // Cleared before the key is looked at, so a key that does not answer the prefix ends it and is
  // swallowed. A branch that still waits for an answer sets it again.
  editor.prefix = Prefix::kNone;
  const char c = key.size() == 1 ? key[0] : '\0';
  const int digit = HexDigit(c);
  switch (prefix) {
    case Prefix::kEscape:
      return EscapeKey(editor, key);
    case Prefix::kGlyphSet:
      // The digits follow the keyboard's order: 1 to 9 are indices 0 to 8, and 0 is the tenth set,
      // index 9.
      if (c >= '0' && c <= '9') editor.glyphSet = c == '0' ? 9 : c - '1';
      break;
    case Prefix::kForeground:
      // Replaces the low four bits and keeps the background and bit 7: 0x1F followed by the key a
      // becomes 0x1A.
      if (digit >= 0) editor.attribute = static_cast<uint8_t>((editor.attribute & 0xF0) | digit);
      break;
    case Prefix::kBackground:
      // Eight backgrounds: bit 7 of the attribute is blinking, set by Ctrl-K alone.
      if (digit >= 0 && digit <= 7) editor.attribute = static_cast<uint8_t>((editor.attribute & 0x8F) | digit << 4);
      break;
    case Prefix::kQuitAnswer:
      if (c == 'y' || c == 'Y') return Action::kSaveAndQuit;
      if (c == 'n' || c == 'N') return Action::kQuit;
      // Esc leaves the prefix cleared, and editing goes on; any other key asks the question again.
      if (c != kEsc) {
        editor.prefix = Prefix::kQuitAnswer;
        editor.message = "Save changes? (y/n, Esc to go on editing)";
      }
      break;
    case Prefix::kSaveAsName:
      return SaveAsNameKey(editor, key);
    case Prefix::kNone:
      break;
  }
  return Action::kNone;
}

void Mouse(Editor& editor, char action, int terminalRow, int terminalColumn) {
  // Terminal places count from 1, and the view may be scrolled: with top at 6, the terminal's
  // first row is canvas row 6.
  const int row = editor.top + terminalRow - 1;
  const int column = terminalColumn - 1;
  if (terminalRow > kViewRows || column >= kColumns) return;  // the status line, or beside the canvas
  if (action == key_decoder::kMousePress) {
    editor.selecting = false;
    editor.marking = false;
    editor.dragging = true;
    MoveTo(editor, row, column);
  } else if (action == key_decoder::kMouseDrag && editor.dragging) {
    // The selection starts only when the drag leaves the cell that was pressed, so a click whose
    // report repeats the same cell selects nothing. The cursor has not moved yet, so its place is
    // the anchor.
    if (!editor.selecting && (row != editor.row || column != editor.column)) {
      editor.selecting = true;
      editor.anchorRow = editor.row;
      editor.anchorColumn = editor.column;
    }
    MoveTo(editor, row, column);
  } else if (action == key_decoder::kMouseRelease) {
    editor.dragging = false;
  }
}

void ExtendedKey(Editor& editor, const std::string& key) {
  const auto scan = static_cast<uint8_t>(key[1]);
  const char code = key[1];
  if (code == key_decoder::kMouseReport) {
    if (key.size() == 5) Mouse(editor, key[2], static_cast<uint8_t>(key[3]), static_cast<uint8_t>(key[4]));
    return;
  }
  if (code == key_decoder::kShiftUp) return Extend(editor, -1, 0);
  if (code == key_decoder::kShiftDown) return Extend(editor, 1, 0);
  if (code == key_decoder::kShiftLeft) return Extend(editor, 0, -1);
  if (code == key_decoder::kShiftRight) return Extend(editor, 0, 1);
  if (scan >= kF1 && scan <= kF10) return WriteGlyph(editor, scan - kF1);
  switch (scan) {
    case kCtrlSpace:
      return ToggleMark(editor);
    case kUp:
      return Arrow(editor, -1, 0);
    case kDown:
      return Arrow(editor, 1, 0);
    case kLeft:
      return Arrow(editor, 0, -1);
    case kRight:
      return Arrow(editor, 0, 1);
    case kHome:
      Jump(editor);
      return MoveTo(editor, editor.row, 0);
    case kEnd:
      Jump(editor);
      return MoveTo(editor, editor.row, kColumns - 1);
    case kPageUp:
      Jump(editor);
      return Page(editor, -1);
    case kPageDown:
      Jump(editor);
      return Page(editor, 1);
    case kInsert:
      editor.insert = !editor.insert;
      return;
    case kDelete:
      // Without a selection only the cursor's cell is blanked. The cells to the right do not close
      // up, in insert mode either.
      Blank(editor, editor.selecting ? Selection(editor) : CursorCell(editor), StepKind::kBlank);
      EndMark(editor);
      return;
    default:
      return;
  }
}

// The keys that change cells of the selection (or of the cursor's cell), and undo and redo;
// false for any other key. Each ends a mark.
bool CellsKey(Editor& editor, char c) {
  // Taken before the action, so a cut copies and blanks the same cells. Copy has to come first
  // there, or the clip would hold only blanks.
  const Rectangle area = editor.selecting ? Selection(editor) : CursorCell(editor);
  switch (c) {
    case kCtrlC:
      Copy(editor, area);
      break;
    case kCtrlX:
      Copy(editor, area);
      Blank(editor, area, StepKind::kCut);
      break;
    case kCtrlV:
      Paste(editor);
      break;
    case kCtrlE:
      Recolour(editor, area);
      break;
    case kCtrlZ:
      Undo(editor);
      KeepInView(editor);
      break;
    case kCtrlY:
      Redo(editor);
      KeepInView(editor);
      break;
    default:
      // Leaves before the mark is ended, so choosing a colour or a glyph set in the middle of
      // marking does not lose the mark.
      return false;
  }
  EndMark(editor);
  return true;
}

Action ControlKey(Editor& editor, char c) {
  if (CellsKey(editor, c)) return Action::kNone;
  switch (c) {
    case kEnter:
      editor.selecting = false;
      editor.marking = false;
      // On the last row the clamp in MoveTo keeps the row, and the cursor only returns to the
      // first column.
      MoveTo(editor, editor.row + 1, 0);
      break;
    case kBackspace:
      editor.selecting = false;
      editor.marking = false;
      // At the first column Backspace does nothing; it does not reach back into the row above.
      // Elsewhere it steps left and blanks that cell, leaving the rest of the row where it is.
      if (editor.column > 0) {
        MoveTo(editor, editor.row, editor.column - 1);
        Blank(editor, CursorCell(editor), StepKind::kTyping);
      }
      break;
    case kCtrlG:
      editor.prefix = Prefix::kGlyphSet;
      break;
    case kCtrlF:
      editor.prefix = Prefix::kForeground;
      break;
    case kCtrlB:
      editor.prefix = Prefix::kBackground;
      break;
    case kCtrlK:
      editor.attribute ^= 0x80;
      break;
    case kCtrlA:
      OpenTable(editor);
      break;
    case kCtrlL:
      editor.lineMode = !editor.lineMode;
      break;
    case kCtrlD:
      editor.doubleLines = !editor.doubleLines;
      break;
    case kCtrlT:
      // Lasts until the next key, as HandleKey turns it off before handling one.
      editor.showStatus = true;
      break;
    case kCtrlS:
      // Nothing is written from here: saving and quitting are handed to the caller as an Action.
      return Action::kSave;
    case kCtrlW:
      editor.prompt.clear();
      AskSaveAsName(editor);
      break;
    case kCtrlQ:
      if (!Unsaved(editor)) return Action::kQuit;
      editor.prefix = Prefix::kQuitAnswer;
      editor.message = "Save changes? (y/n, Esc to go on editing)";
      break;
    case kEsc:
      editor.prefix = Prefix::kEscape;
      break;
    default:
      break;
  }
  return Action::kNone;
}

// A key on the canvas, with no prefix waiting.
Action HandleAnyKey(Editor& editor, const std::string& key) {
  // The flag is cleared by each key that comes here and set again only by a first Ctrl-O, so the
  // character is taken only when two come in direct succession. A third starts over with the
  // colours alone.
  const bool picked = editor.pickedColours;
  editor.pickedColours = false;
  if (key[0] == '\0' && key.size() >= 2) {
    ExtendedKey(editor, key);
    return Action::kNone;
  }
  // Unsigned, so that code page characters from 0x80 up are written: as a signed char 0xC4 is -60,
  // which the test for control keys below would catch.
  const auto c = static_cast<uint8_t>(key[0]);
  if (key[0] == kCtrlO) {
    // Once: the colours under the cursor; straight again: its character too.
    const console::Cell cell = editor.canvas.cells[(CellAt(editor.row, editor.column))];
    editor.attribute = cell.attribute;
    if (picked) {
      editor.pickedCharacter = cell.character;
      editor.message = "Took the character: Ctrl-A opens the table on it, Enter writes it";
    }
    editor.pickedColours = !picked;
    return Action::kNone;
  }
  if (c < 32) return ControlKey(editor, key[0]);
  editor.selecting = false;
  EndMark(editor);
  Write(editor, c, StepKind::kTyping);
  return Action::kNone;
}

}  // namespace

Canvas BlankCanvas(int rows) {
  Canvas canvas;
  // Never fewer rows than the view shows, which KeepInView and Page need for their clamps. Shorter
  // art is filled up with blank rows.
  canvas.rows = std::max(rows, kViewRows);
  canvas.cells.assign(static_cast<size_t>(canvas.rows) * kColumns, console::Cell{kBlank, kStartAttribute});
  return canvas;
}

Editor Open(Canvas canvas) {
  Editor editor;
  editor.canvas = std::move(canvas);
  return editor;
}

// Compares step counts, not cells: undoing back to the saved step counts as saved, while typing
// the old text in again by hand counts as a change.
bool Unsaved(const Editor& editor) { return editor.savedSteps != editor.steps; }

// Resetting the run also keeps Unsaved truthful: typing that joined the step before the save would
// change cells without raising `steps`, and the new text would pass for saved.
void MarkSaved(Editor& editor) {
  editor.savedSteps = editor.steps;
  editor.runKey = -1;  // typing after a save is a step of its own, which undo can take back to the save
}

const std::string& GlyphSet(int set) { return kSets[static_cast<size_t>(std::clamp(set, 0, kGlyphSets - 1))]; }

// The anchor may lie on any side of the cursor, and both corners are included: anchor row 5,
// column 10 and cursor row 2, column 20 give rows 2 to 5 and columns 10 to 20, four rows of eleven
// cells. It means something only while `selecting` is set, which callers test first.
Rectangle Selection(const Editor& editor) {
  return Rectangle{std::min(editor.row, editor.anchorRow), std::min(editor.column, editor.anchorColumn),
                   std::max(editor.row, editor.anchorRow), std::max(editor.column, editor.anchorColumn)};
}

Action HandleKey(Editor& editor, const std::string& key) {
  if (key.empty()) return Action::kNone;
  // Counted before the key is handled, since EndStep takes `keys` as this key and `keys - 1` as
  // the one before.
  ++editor.keys;
  editor.message.clear();
  editor.showStatus = false;
  Action action = Action::kNone;
  // One mode takes the key, in this order: the key list, the table, a waiting prefix, then the
  // canvas. Changing the order would let a key reach the canvas underneath an open list or table.
  if (editor.keyList) {
    editor.keyList = false;  // the key that closes the list does nothing else
  } else if (editor.table) {
    TableKey(editor, key);
  } else if (editor.prefix != Prefix::kNone) {
    action = PrefixKey(editor, key);
  } else {
    action = HandleAnyKey(editor, key);
  }
  // Set after the key is handled, because EndStep measures the pause from the key before. The
  // clock is not read here: the caller must bring `now` up to date before each call.
  editor.lastKeyAt = editor.now;
  return action;
}

// ---- status -------------------------------------------------------------------------------

const char* StepName(StepKind kind) {
  switch (kind) {
    case StepKind::kTyping:
      return "typing";
    case StepKind::kGlyph:
      return "glyph";
    case StepKind::kPaste:
      return "paste";
    case StepKind::kCut:
      return "cut";
    case StepKind::kRecolour:
      return "recolour";
    case StepKind::kBlank:
      return "delete";
    case StepKind::kLine:
      return "line";
  }
  return "";
}

std::string StatusLine(const Editor& editor, const std::string& note, size_t* swatch) {
  // Appended piece by piece: GCC 12 warns falsely about "text" + std::string at -O3.
  std::string line = " ";
  // A message takes the whole line, and `swatch` is then not written: a caller that passes it must
  // give it a value beforehand.
  if (!editor.message.empty()) return line += editor.message;
  line += std::to_string(editor.row + 1);
  line += ":";
  line += std::to_string(editor.column + 1);
  // Pads the position to a fixed width, so the colours after it do not shift as the cursor moves
  // from 9:9 to 10:10.
  line.resize(9, ' ');
  line += "fg ";
  line += std::to_string(editor.attribute & 0x0F);
  line += " bg ";
  line += std::to_string((editor.attribute >> 4) & 7);
  if ((editor.attribute & 0x80) != 0) line += " blink";
  line += " ";
  // The offset of the three characters added next, the square with a blank on each side, so the
  // caller can find them and colour them.
  if (swatch != nullptr) *swatch = line.size();
  line += " \xFE ";  // drawn in the current colours
  line += " set ";
  line += std::to_string(editor.glyphSet + 1);
  line += " ";
  line += GlyphSet(editor.glyphSet);
  line += editor.insert ? "  INS" : "  OVR";
  if (editor.lineMode) line += editor.doubleLines ? " LINE=" : " LINE-";
  // A mark sets `selecting` as well, so it has to be tested first or MARK would never show.
  if (editor.marking) {
    line += " MARK";
  } else if (editor.selecting) {
    line += " SEL";
  }
  if (editor.prefix == Prefix::kEscape) line += " Esc-";
  if (editor.prefix == Prefix::kGlyphSet) line += " set?";
  if (editor.prefix == Prefix::kForeground) line += " fg?";
  if (editor.prefix == Prefix::kBackground) line += " bg?";
  if (Unsaved(editor)) line += "  *changed";
  if (!editor.doneKinds.empty()) {
    line += "  undo ";
    line += StepName(editor.doneKinds.back());
  }
  if (!editor.undoneKinds.empty()) {
    line += "  redo ";
    line += StepName(editor.undoneKinds.back());
  }
  if (!note.empty()) {
    line += "  ";
    line += note;
  }
  return line;
}

std::vector<std::string> KeyList(const Editor& editor) {
  // Built at each call, as it shows the glyph set in use; the other lines of the list are fixed.
  std::string glyphs = " F1-F10 (or Esc 1 to Esc 0) type set " + std::to_string(editor.glyphSet + 1) + ":";
  for (const char glyph : GlyphSet(editor.glyphSet)) {
    glyphs += ' ';
    glyphs += glyph;
  }
  return {
      " The keys of the editor                                 any key closes this list",
      " Arrows Home End PgUp PgDn  move   Shift+arrows  select   Insert  insert or not",
      " Ctrl-Space or Esc Space  mark: the moves after it select, until an action",
      " A click moves the cursor, a drag selects   Enter  next row   Backspace  erase",
      " Ctrl-C copy   Ctrl-X cut   Ctrl-V paste   Ctrl-E recolour   Delete blank",
      " Ctrl-Z undo   Ctrl-Y redo: a run of typing, a paste, a cut, a line stroke",
      " Ctrl-F or Esc f, then 0-F  foreground     Ctrl-B or Esc b, then 0-7  background",
      " Ctrl-K blink   Ctrl-O colours under the cursor (twice: its character too)",
      " Ctrl-G, then 1-0  glyph set    Ctrl-A or Esc a  character table (Enter writes)",
      glyphs,
      " Ctrl-L line mode (arrows draw)   Ctrl-D single or double lines",
      " Ctrl-S save   Ctrl-Q quit   Ctrl-T status line   Esc Esc  end the selection",
      " Esc and any other key: that key (a second way past a terminal that keeps it)",
      "",
      " Foreground:",
      " Background:",
  };
}

}  // namespace edit
