// The screen editor: what its keys do to the canvas (writing, undo and redo, selections, line
// mode, the character table), the forms it saves (the mark-up writer included), and a whole
// session through the scripted terminal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "console/key_decoder.h"
#include "console/presenter.h"
#include "console/screen_image.h"
#include "edit/document.h"
#include "edit/editor.h"
#include "edit/session.h"
#include "pack/ansi.h"
#include "pack/screen_text.h"
#include "pack/screen_writer.h"
#include "support/ansi_fixtures.h"
#include "support/container_builder.h"
#include "support/pack_run.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"
#include "support/terminal_model.h"
#include "wad/screen_image.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

using key_decoder::ExtendedKey;
const std::string kUp = ExtendedKey(key_decoder::kUp), kDown = ExtendedKey(key_decoder::kDown),
                  kLeft = ExtendedKey(key_decoder::kLeft), kRight = ExtendedKey(key_decoder::kRight),
                  kHome = ExtendedKey(key_decoder::kHome), kEnd = ExtendedKey(key_decoder::kEnd),
                  kInsert = ExtendedKey(key_decoder::kInsert), kDelete = ExtendedKey(key_decoder::kDelete),
                  kF1 = ExtendedKey(key_decoder::kF1), kCtrlSpace = ExtendedKey(key_decoder::kCtrl2);
const std::string kShiftDown{'\0', key_decoder::kShiftDown}, kShiftRight{'\0', key_decoder::kShiftRight};

// Takes an upper-case letter: 'A' gives 1 and 'Z' gives 26. Ctrl('H') would be the same byte as
// the "\x08" used for Backspace, and Ctrl('M') the same as Enter.
std::string Ctrl(char letter) { return std::string(1, static_cast<char>(letter - 'A' + 1)); }

// A report is five bytes, row before column, both counted from 1; the terminal's own sequence has
// the column first. Each coordinate has to fit in one byte.
std::string Mouse(char action, int row, int column) {
  return std::string{'\0', key_decoder::kMouseReport, action, static_cast<char>(row), static_cast<char>(column)};
}

// Returns the action of the last key only, so an action that an earlier key gave is lost. A test
// that cares about it must pass that key last or in a call of its own.
edit::Action Keys(edit::Editor& editor, const std::vector<std::string>& keys) {
  edit::Action last = edit::Action::kNone;
  for (const std::string& key : keys) last = edit::HandleKey(editor, key);
  return last;
}

// Every byte goes in as a key of its own, so a "\r" within the text acts as Enter. Keys that begin
// with a zero byte need Keys() instead.
void Type(edit::Editor& editor, const std::string& text) {
  for (char c : text) edit::HandleKey(editor, std::string(1, c));
}

// A canvas row's characters from column 1 (0-based row), and one cell's attribute.
std::string RowText(const edit::Editor& editor, int row, int width = edit::kColumns) {
  std::string text;
  for (int column = 0; column < width; ++column) {
    text += static_cast<char>(
        editor.canvas.cells[static_cast<size_t>(row) * edit::kColumns + static_cast<size_t>(column)].character);
  }
  return text;
}
uint8_t AttributeAt(const edit::Editor& editor, int row, int column) {
  return editor.canvas.cells[static_cast<size_t>(row) * edit::kColumns + static_cast<size_t>(column)].attribute;
}

// The tests rely on this start: 25 blank rows in colours 0x07, the cursor at the top left,
// overwriting, glyph set 1 and nothing to save.
edit::Editor Fresh() { return edit::Open(edit::BlankCanvas(25)); }

TEST(EditorKeys, ShiftArrowsAndMouseReportsOnlyWhenAskedFor) {
  // A new decoder for each call keeps the two runs apart. All bytes are fed at once, then events
  // are drawn until none is left, so the sequences must be told apart without pauses between them.
  const auto decode = [](const std::string& bytes, bool editorKeys) {
    key_decoder::Decoder decoder;
    decoder.editorKeys = editorKeys;
    key_decoder::Feed(decoder, bytes);
    std::vector<std::string> keys;
    for (key_decoder::Event event = key_decoder::Next(decoder, false); event.kind != key_decoder::EventKind::kNone;
         event = key_decoder::Next(decoder, false)) {
      keys.push_back(event.key);
    }
    return keys;
  };
  // In order: Shift+Up, Shift+Left, a left press at column 12 of row 5, a drag, a release (the
  // small m), a wheel turn (64), a right button press (2) and a plain x. The wheel and the right
  // button give no key under either setting.
  const std::string bytes = "\x1b[1;2A\x1b[1;2D\x1b[<0;12;5M\x1b[<32;13;6M\x1b[<0;13;6m\x1b[<64;1;1M\x1b[<2;1;1Mx";
  EXPECT_EQ(
      decode(bytes, true),
      (std::vector<std::string>{std::string{'\0', key_decoder::kShiftUp}, std::string{'\0', key_decoder::kShiftLeft},
                                Mouse(key_decoder::kMousePress, 5, 12), Mouse(key_decoder::kMouseDrag, 6, 13),
                                Mouse(key_decoder::kMouseRelease, 6, 13), "x"}));
  // The player's keys: plain cursor keys, and no mouse at all.
  EXPECT_EQ(decode(bytes, false), (std::vector<std::string>{kUp, kLeft, "x"}));
}

// The keys the decoder gives the editor for these reads; kPause stands for "no more bytes came
// in time", where the terminal settles what waits.
const std::string kPause = "PAUSE";
std::vector<std::string> EditorKeysOf(const std::vector<std::string>& reads) {
  key_decoder::Decoder decoder;
  decoder.editorKeys = true;
  std::vector<std::string> keys;
  const auto take = [&](const key_decoder::Event& event) {
    if (event.kind == key_decoder::EventKind::kKey) keys.push_back(event.key);
    return event.kind != key_decoder::EventKind::kNone;
  };
  for (const std::string& read : reads) {
    if (read == kPause) {
      take(key_decoder::Settle(decoder));
    } else {
      key_decoder::Feed(decoder, read);
    }
    while (take(key_decoder::Next(decoder, false))) {
    }
  }
  return keys;
}

// A modifier other than Shift (Alt 3, Ctrl 5, Ctrl+Shift 6, ...) makes a plain cursor key,
// which moves and never selects.
TEST(EditorKeys, OnlyShiftPlusACursorKeySelects) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[1;2A", std::string{'\0', key_decoder::kShiftUp}},
      {"\x1b[1;2C", std::string{'\0', key_decoder::kShiftRight}},
      {"\x1b[1;3A", kUp},
      {"\x1b[1;4B", kDown},
      {"\x1b[1;5C", kRight},
      {"\x1b[1;6D", kLeft},
      {"\x1b[1;7A", kUp},
      {"\x1b[1;8B", kDown},
      {"\x1b[1;10C", kRight},
      {"\x1b\x1b[D", kLeft},  // Alt as an Esc before the sequence
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const std::vector<std::string> keys = EditorKeysOf({bytes});
    ASSERT_EQ(keys, std::vector<std::string>{key});
    edit::Editor editor = Fresh();
    Keys(editor, {kDown, kRight});
    Keys(editor, keys);
    EXPECT_EQ(editor.selecting, key[1] == key_decoder::kShiftUp || key[1] == key_decoder::kShiftRight);
  }
}

// Esc is a prefix: Esc 1-0 are F1-F10, Esc b, f and a the background, foreground and table
// keys, Esc Space the mark, Esc before any other key is that key; whether the two came in
// one read or a person typed them apart.
TEST(EditorKeys, EscIsASecondWayToEveryKey) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string row;    // row 1's first four characters after them
    uint8_t attribute;  // the current colours after them
  };
  const std::vector<Case> cases = {
      {"Esc 1 in one read is F1",
       {"\x1b"
        "1"},
       "\xDA   ",
       0x07},
      {"Esc, then 1 after a pause", {"\x1b", kPause, "1"}, "\xDA   ", 0x07},
      {"Esc 0 is F10, Esc 5 F5",
       {"\x1b"
        "0\x1b"
        "5"},
       "\xC1\xC4  ",
       0x07},
      {"Esc b is the background key",
       {"\x1b"
        "b1x"},
       "x   ",
       0x17},
      {"Esc f is the foreground key", {"\x1b", kPause, "f", "e", "y"}, "y   ", 0x0E},
      {"Esc a opens the character table",
       {"\x1b"
        "a",
        "\x1b[B\x1b[B\x1b[B\x1b[B\x1b[C\r"},
       "A   ",
       0x07},
      {"Esc and a letter is the letter", {"\x1bq\x1b", kPause, "Q"}, "qQ  ", 0x07},
      {"Esc and a typed character is the character", {"\x1b\xc3\xa9"}, "\x82   ", 0x07},
      {"Esc and a control key in one read is that key", {"ab\x1b\x1a"}, "    ", 0x07},
      {"Esc and Ctrl-F: the foreground key",
       {"\x1b\x06"
        "c"
        "z"},
       "z   ",
       0x0C},
      {"Esc Esc, then 1, is the digit", {"\x1b\x1b", kPause, "1"}, "1   ", 0x07},
      {"a prefix key takes Esc as no digit",
       {"\x02\x1b"
        "2"},
       "2   ",
       0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit::Editor editor = Fresh();
    Keys(editor, EditorKeysOf(c.reads));
    EXPECT_EQ(RowText(editor, 0, 4), c.row);
    EXPECT_EQ(editor.attribute, c.attribute);
    EXPECT_EQ(editor.prefix, edit::Prefix::kNone);
  }
  // In a prompt Esc still cancels, and the key after it is a key of its own.
  edit::Editor editor = Fresh();
  Type(editor, "x");
  EXPECT_EQ(Keys(editor, {Ctrl('Q'), "\x1b", "1"}), edit::Action::kNone);
  EXPECT_EQ(RowText(editor, 0, 2), "x1");
  Keys(editor, {Ctrl('A'), "\x1b", "2"});
  EXPECT_FALSE(editor.table);
  EXPECT_EQ(RowText(editor, 0, 3), "x12");
  // Esc Esc ends a selection; Esc ? shows the key list until the next key, which does nothing else.
  Keys(editor, {kShiftRight, "\x1b", "\x1b"});
  EXPECT_FALSE(editor.selecting);
  Keys(editor, {"\x1b", "?"});
  EXPECT_TRUE(editor.keyList);
  Keys(editor, {"z"});
  EXPECT_FALSE(editor.keyList);
  EXPECT_EQ(RowText(editor, 0, 4), "x12 ");
}

// Ctrl-Space (a NUL byte, the PC's Ctrl-2) or Esc Space sets a mark; plain moves then extend
// the selection from it, until an action or Ctrl-Space again.
TEST(EditorKeys, AMarkSelectsWithPlainMoves) {
  ASSERT_EQ(EditorKeysOf({std::string(1, '\0')}), std::vector<std::string>{kCtrlSpace});
  for (const std::vector<std::string>& mark : {std::vector<std::string>{kCtrlSpace}, EditorKeysOf({"\x1b "})}) {
    edit::Editor editor = Fresh();
    Type(editor, "abc\r");
    Type(editor, "def");
    // In line mode too: from a mark the arrows select and draw nothing.
    Keys(editor, {kUp, kHome, kRight, Ctrl('L')});
    Keys(editor, mark);
    Keys(editor, {kRight, kDown});
    ASSERT_TRUE(editor.selecting);
    edit::Rectangle area = edit::Selection(editor);
    EXPECT_EQ((std::vector<int>{area.top, area.left, area.bottom, area.right}), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(RowText(editor, 1, 4), "def ");
    Keys(editor, {kEnd});
    area = edit::Selection(editor);
    EXPECT_EQ((std::vector<int>{area.top, area.left, area.bottom, area.right}), (std::vector<int>{0, 1, 1, 79}));
    Keys(editor, {kHome, Ctrl('L'), Ctrl('C')});  // an action: the mark ends, the selection stays for now
    EXPECT_FALSE(editor.marking);
    EXPECT_TRUE(editor.selecting);
    EXPECT_EQ(editor.clip.columns, 2);
    Keys(editor, {kDown});
    EXPECT_FALSE(editor.selecting);
    // A second Ctrl-Space ends the mark and the selection.
    Keys(editor, mark);
    Keys(editor, {kRight});
    Keys(editor, mark);
    EXPECT_FALSE(editor.selecting);
    Keys(editor, {kRight});
    EXPECT_FALSE(editor.selecting);
    // Typing ends it too.
    Keys(editor, mark);
    Keys(editor, {kRight, "x", kRight});
    EXPECT_FALSE(editor.selecting);
    EXPECT_FALSE(editor.marking);
  }
}

TEST(Editor, TypesInTheCurrentColoursOverwritingOrInserting) {
  edit::Editor editor = Fresh();
  Type(editor, "ab");
  // Ctrl-F and Ctrl-B each take the next key as a hexadecimal digit, and Ctrl-K turns on the blink
  // bit: 0x80 + 1 * 16 + 14 = 0x9E, the value expected below.
  Keys(editor, {Ctrl('F'), "e", Ctrl('B'), "1", Ctrl('K')});  // yellow on blue, blinking
  Type(editor, "cd");
  EXPECT_EQ(RowText(editor, 0, 5), "abcd ");
  EXPECT_EQ(AttributeAt(editor, 0, 1), 0x07);
  EXPECT_EQ(AttributeAt(editor, 0, 2), 0x9E);
  // Home, then Insert: typing pushes the row right; Delete blanks in place, Backspace blanks
  // the cell to the left and moves there.
  Keys(editor, {kHome, kInsert});
  Type(editor, "X");
  EXPECT_EQ(RowText(editor, 0, 6), "Xabcd ");
  // The second Insert goes back to overwriting. The cursor stands on the a after the X, so Delete
  // blanks that cell and b, c and d stay where they are.
  Keys(editor, {kInsert, kDelete});
  EXPECT_EQ(RowText(editor, 0, 6), "X bcd ");
  Keys(editor, {kEnd});
  Type(editor, "Z");  // column 80: the cursor goes on to the next row
  EXPECT_EQ(RowText(editor, 0)[79], 'Z');
  EXPECT_EQ(editor.row, 1);
  EXPECT_EQ(editor.column, 0);
  // Up and End return to the Z in the last column. Backspace works on the cell to its left, so the
  // Z itself has to survive.
  Keys(editor, {kUp, kEnd, "\x08"});
  EXPECT_EQ(RowText(editor, 0).substr(78), " Z");
  EXPECT_EQ(editor.column, 78);
  // Enter: column 1 of the next row; foreground codes take either case, a bad one nothing.
  Keys(editor, {"\r", Ctrl('F'), "B", Ctrl('F'), "x"});
  EXPECT_EQ(editor.row, 1);
  EXPECT_EQ(editor.column, 0);
  // Only the low four bits are compared because the blinking blue background chosen earlier is
  // still in force. B is 11, and the x after the second Ctrl-F leaves it so.
  EXPECT_EQ(editor.attribute & 0x0F, 11);
}

TEST(Editor, FunctionKeysWriteTheGlyphSetChosen) {
  edit::Editor editor = Fresh();
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"1", "\xDA\xBF\xC0\xD9\xC4\xB3\xC3\xB4\xC2\xC1"},
      {"2", "\xC9\xBB\xC8\xBC\xCD\xBA\xCC\xB9\xCB\xCA"},
      {"3", "\xB0\xB1\xB2\xDB\xDF\xDC\xDD\xDE\xFE\xFA"},
  };
  for (size_t i = 0; i < sets.size(); ++i) {
    Keys(editor, {Ctrl('G'), sets[i].first, kHome});
    for (int key = 0; key < 10; ++key)
      edit::HandleKey(editor, ExtendedKey(static_cast<uint8_t>(key_decoder::kF1 + key)));
    EXPECT_EQ(RowText(editor, 0, 10), sets[i].second) << "set " << sets[i].first;
  }
  // Every set has ten distinct glyphs; 0 chooses set 10.
  for (int set = 0; set < edit::kGlyphSets; ++set) {
    const std::string& glyphs = edit::GlyphSet(set);
    EXPECT_EQ(std::set<char>(glyphs.begin(), glyphs.end()).size(), 10U) << "set " << set + 1;
  }
  Keys(editor, {Ctrl('G'), "0"});
  EXPECT_EQ(editor.glyphSet, 9);
}

TEST(Editor, UndoesAndRedoesEveryChangeAndKnowsWhenItIsAsSaved) {
  edit::Editor editor = Fresh();
  Type(editor, "abc");
  edit::MarkSaved(editor);
  Keys(editor, {Ctrl('F'), "4", kRight});  // a colour choice and a move are no changes
  EXPECT_FALSE(edit::Unsaved(editor));
  Type(editor, "de");
  EXPECT_TRUE(edit::Unsaved(editor));
  Keys(editor, {Ctrl('Z')});
  EXPECT_EQ(RowText(editor, 0, 6), "abc   ");
  EXPECT_FALSE(edit::Unsaved(editor));
  Keys(editor, {Ctrl('Z'), Ctrl('Z')});  // past the first change: nothing more
  EXPECT_EQ(RowText(editor, 0, 3), "   ");
  EXPECT_EQ(editor.message, "Nothing to undo");
  Keys(editor, {Ctrl('Y'), Ctrl('Y'), Ctrl('Y')});
  EXPECT_EQ(RowText(editor, 0, 6), "abc de");
  EXPECT_EQ(editor.row, 0);
  EXPECT_EQ(editor.column, 5);  // the cursor goes where the change was
  // A new change after an undo ends the redo, and the saved state is out of reach.
  Keys(editor, {Ctrl('Z'), Ctrl('Z'), kEnd});
  Type(editor, "z");
  Keys(editor, {Ctrl('Y')});
  EXPECT_EQ(editor.message, "Nothing to redo");
  Keys(editor, {Ctrl('Z')});
  EXPECT_EQ(RowText(editor, 0, 6), "      ");
  EXPECT_TRUE(edit::Unsaved(editor));
}

// One undo takes back one action: a run of typing, or a paste, a cut, a recolour, a delete, a
// line-mode stroke, a glyph from the table; the status line names what undo and redo would take.
TEST(Editor, UndoTakesBackARunOfTypingOrOneAction) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after "ab" typed on row 1
    int64_t pauseBeforeLast;        // milliseconds between the last two keys
    std::string rowAfterUndo;       // row 1 after one Ctrl-Z
    std::string named;              // what the status line said undo would take back
  };
  const std::vector<Case> cases = {
      {"the typing itself", {}, 0, "    ", "undo typing"},
      {"typing goes on, F-key glyphs and Backspace too", {"c", "\x08", "d", kF1}, 0, "    ", "undo typing"},
      {"typing after a move is a new run", {kLeft, "X"}, 0, "ab  ", "undo typing"},
      {"typing after a colour change is a new run", {Ctrl('F'), "4", "c"}, 0, "ab  ", "undo typing"},
      {"typing after a pause of a second is a new run", {"c"}, edit::kTypingPause, "ab  ", "undo typing"},
      {"a short pause is none", {"c"}, edit::kTypingPause - 1, "    ", "undo typing"},
      {"a paste", {kHome, kShiftRight, Ctrl('C'), kRight, kRight, Ctrl('V')}, 0, "ab  ", "undo paste"},
      {"a cut", {kHome, kShiftRight, Ctrl('X')}, 0, "ab  ", "undo cut"},
      {"a recolour", {Ctrl('F'), "4", kHome, kShiftRight, Ctrl('E')}, 0, "ab  ", "undo recolour"},
      {"a delete", {kHome, kDelete}, 0, "ab  ", "undo delete"},
      {"a glyph from the table", {Ctrl('A'), kDown, kDown, kDown, kDown, kRight, "\r"}, 0, "ab  ", "undo glyph"},
      {"a line-mode stroke", {Ctrl('L'), kRight, kRight, kDown, kLeft}, 0, "ab  ", "undo line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit::Editor editor = Fresh();
    Type(editor, "ab");
    for (size_t i = 0; i < c.keys.size(); ++i) {
      if (i + 1 == c.keys.size()) editor.now += c.pauseBeforeLast;
      edit::HandleKey(editor, c.keys[i]);
    }
    const std::string status = edit::StatusLine(editor, "");
    EXPECT_NE(status.find(c.named), std::string::npos) << status;
    EXPECT_EQ(status.find("redo"), std::string::npos) << status;
    Keys(editor, {Ctrl('Z')});
    EXPECT_EQ(RowText(editor, 0, 4), c.rowAfterUndo);
    EXPECT_NE(edit::StatusLine(editor, "").find("redo " + c.named.substr(5)), std::string::npos);
  }
  // A save ends the run: undo goes back to what was saved, and the editor knows it changed.
  edit::Editor editor = Fresh();
  Type(editor, "ab");
  edit::MarkSaved(editor);
  Type(editor, "c");
  EXPECT_TRUE(edit::Unsaved(editor));
  Keys(editor, {Ctrl('Z')});
  EXPECT_EQ(RowText(editor, 0, 3), "ab ");
  EXPECT_FALSE(edit::Unsaved(editor));
}

// Whether the canvas is as saved decides whether Ctrl-Q asks: a change made after undoing
// past the save is a change, though as many steps are done as when it was saved.
TEST(Editor, QuitAsksAfterAChangeMadeBelowTheSave) {
  struct Case {
    std::vector<std::string> keys;  // after typing "abc" and saving
    bool unsaved;
  };
  const std::vector<Case> cases = {
      {{Ctrl('Z'), "x"}, true},
      {{Ctrl('Z'), Ctrl('Z'), "x", "y"}, true},
      {{Ctrl('Z'), Ctrl('Y')}, false},
      {{"d", Ctrl('Z')}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    edit::Editor editor = Fresh();
    Type(editor, "abc");
    edit::MarkSaved(editor);
    Keys(editor, c.keys);
    EXPECT_EQ(edit::Unsaved(editor), c.unsaved);
    EXPECT_EQ(Keys(editor, {Ctrl('Q')}), c.unsaved ? edit::Action::kNone : edit::Action::kQuit);
  }
}

TEST(Editor, SelectionsCopyCutPasteRecolourAndBlank) {
  edit::Editor editor = Fresh();
  Type(editor, "abc\r");
  Type(editor, "def\r");
  // Shift+arrows from b: a rectangle of two columns and two rows, both ends included.
  Keys(editor, {kUp, kUp, kRight, kShiftDown, kShiftRight});
  ASSERT_TRUE(editor.selecting);
  const edit::Rectangle area = edit::Selection(editor);
  EXPECT_EQ((std::vector<int>{area.top, area.left, area.bottom, area.right}), (std::vector<int>{0, 1, 1, 2}));
  // Copying leaves the cursor on the f, so Down goes to the third row. The paste puts the
  // rectangle's top left cell at the cursor, giving bc there and ef below it.
  Keys(editor, {Ctrl('C'), kDown, kHome, Ctrl('V')});  // a plain move ends the selection
  EXPECT_FALSE(editor.selecting);
  EXPECT_EQ(RowText(editor, 2, 3), "bc ");
  EXPECT_EQ(RowText(editor, 3, 3), "ef ");
  // Recolour keeps the characters; cut blanks in the current colours.
  Keys(editor, {Ctrl('F'), "a", Ctrl('B'), "4", kShiftDown, Ctrl('E')});
  EXPECT_EQ(RowText(editor, 2, 3), "bc ");
  EXPECT_EQ(AttributeAt(editor, 2, 0), 0x4A);
  EXPECT_EQ(AttributeAt(editor, 3, 0), 0x4A);
  EXPECT_EQ(AttributeAt(editor, 2, 1), 0x07);
  // The recolouring leaves the selection standing, so the cut works on the same two cells and
  // needs no new Shift+arrows.
  Keys(editor, {Ctrl('X')});
  EXPECT_EQ(RowText(editor, 2, 3), " c ");
  EXPECT_EQ(AttributeAt(editor, 3, 0), 0x4A);
  Keys(editor, {kEnd, Ctrl('V')});  // clipped at the right edge
  EXPECT_EQ(RowText(editor, 3)[79], 'b');
  // Delete on a selection blanks all of it.
  Keys(editor, {kHome, kUp, kUp, kUp, kShiftRight, kShiftRight, kDelete});
  EXPECT_EQ(RowText(editor, 0, 3), "   ");
}

// The selection is the rectangle between the mark and the cursor, whichever of them is the
// lower or the further right.
TEST(Editor, TheSelectionSpansMarkAndCursorWhereverEachLies) {
  struct Case {
    int markRow, markColumn, cursorRow, cursorColumn;
  };
  for (const Case& c : {Case{2, 3, 4, 6}, Case{4, 6, 2, 3}, Case{4, 3, 2, 6}, Case{2, 6, 4, 3}}) {
    SCOPED_TRACE(testing::Message() << c.markRow << "," << c.markColumn << " to " << c.cursorRow << ","
                                    << c.cursorColumn);
    edit::Editor editor = Fresh();
    const auto go = [&](int rows, int columns) {
      for (int i = 0; i < std::abs(rows); ++i) edit::HandleKey(editor, rows < 0 ? kUp : kDown);
      for (int i = 0; i < std::abs(columns); ++i) edit::HandleKey(editor, columns < 0 ? kLeft : kRight);
    };
    go(c.markRow, c.markColumn);
    Keys(editor, {kCtrlSpace});
    go(c.cursorRow - c.markRow, c.cursorColumn - c.markColumn);
    const edit::Rectangle area = edit::Selection(editor);
    EXPECT_EQ((std::vector<int>{area.top, area.left, area.bottom, area.right}), (std::vector<int>{2, 3, 4, 6}));
    Keys(editor, {Ctrl('C')});
    EXPECT_EQ(editor.clip.rows, 3);
    EXPECT_EQ(editor.clip.columns, 4);
  }
}

// In art taller than the screen the view moves on the very key the cursor would leave it.
TEST(Editor, TheViewFollowsTheCursorOnTheRowItLeavesTheScreen) {
  edit::Editor editor = edit::Open(edit::BlankCanvas(40));
  for (int row = 1; row <= 39; ++row) {
    Keys(editor, {kDown});
    ASSERT_EQ(editor.top, std::max(0, row - 24)) << "down to row " << row + 1;
  }
  Keys(editor, {kDown});
  EXPECT_EQ(editor.row, 39);
  EXPECT_EQ(editor.top, 15);
  for (int row = 38; row >= 0; --row) {
    Keys(editor, {kUp});
    ASSERT_EQ(editor.top, std::min(15, row)) << "up to row " << row + 1;
  }
}

// Eight backgrounds: 8-F are no background and never set the blink bit, which is Ctrl-K's.
TEST(Editor, TheBackgroundKeyTakesZeroToSevenOnly) {
  for (const std::string& prefix : {Ctrl('B'), std::string("\x1b") + "b"}) {
    for (const char digit : std::string("0123456789ABCDEFabcdef")) {
      SCOPED_TRACE(prefix + digit);
      edit::Editor editor = Fresh();
      Keys(editor, EditorKeysOf({prefix + digit}));
      const uint8_t wanted = digit <= '7' ? static_cast<uint8_t>(0x07 | (digit - '0') << 4) : edit::kStartAttribute;
      EXPECT_EQ(editor.attribute, wanted);
    }
  }
}

TEST(Editor, MouseClicksMoveAndDragsSelect) {
  edit::Editor editor = Fresh();
  // Row 5, column 10 of the report is row 4, column 9 of the canvas. A press and release on one
  // cell only moves the cursor and starts no selection.
  Keys(editor, {Mouse(key_decoder::kMousePress, 5, 10), Mouse(key_decoder::kMouseRelease, 5, 10)});
  EXPECT_EQ(editor.row, 4);
  EXPECT_EQ(editor.column, 9);
  EXPECT_FALSE(editor.selecting);
  // The press sets the fixed corner and each drag moves the other one, so only the last position
  // counts: (2, 3) to (4, 6) becomes rows 1 to 3 and columns 2 to 5.
  Keys(editor, {Mouse(key_decoder::kMousePress, 2, 3), Mouse(key_decoder::kMouseDrag, 3, 4),
                Mouse(key_decoder::kMouseDrag, 4, 6), Mouse(key_decoder::kMouseRelease, 4, 6)});
  ASSERT_TRUE(editor.selecting);
  const edit::Rectangle area = edit::Selection(editor);
  EXPECT_EQ((std::vector<int>{area.top, area.left, area.bottom, area.right}), (std::vector<int>{1, 2, 3, 5}));
  // The status line's row is no canvas cell.
  Keys(editor, {Mouse(key_decoder::kMousePress, 26, 1)});
  EXPECT_EQ(editor.row, 3);
}

TEST(Editor, LineModeJoinsCornersTeesAndCrossings) {
  edit::Editor editor = Fresh();
  // A box of single lines three cells wide and high, then a line across its middle.
  Keys(editor, {Ctrl('L'), kRight, kRight, kDown, kDown, kLeft, kLeft, kUp, kUp});
  EXPECT_EQ(RowText(editor, 0, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(RowText(editor, 1, 3), "\xB3 \xB3");
  EXPECT_EQ(RowText(editor, 2, 3), "\xC0\xC4\xD9");
  // The Down runs over the left side that is already drawn and changes nothing. The first Right
  // gives the side a third arm, making a tee, and the second does the same on the right side.
  Keys(editor, {kDown, kRight, kRight});
  EXPECT_EQ(RowText(editor, 1, 3), "\xC3\xC4\xB4");
  // Down the middle: tees at the edges, a crossing in the middle.
  Keys(editor, {kUp, Ctrl('L'), kLeft, Ctrl('L'), kDown, kDown});
  EXPECT_EQ(RowText(editor, 0, 3), "\xDA\xC2\xBF");
  EXPECT_EQ(RowText(editor, 1, 3), "\xC3\xC5\xB4");
  EXPECT_EQ(RowText(editor, 2, 3), "\xC0\xC1\xD9");
  // A double line meets the single ones in the mixed glyph.
  Keys(editor, {Ctrl('D'), kDown});
  EXPECT_EQ(RowText(editor, 2, 3), "\xC0\xD7\xD9");
  EXPECT_EQ(RowText(editor, 3, 2), " \xBA");
  // Line mode off: arrows only move again.
  Keys(editor, {Ctrl('L'), kDown});
  EXPECT_EQ(RowText(editor, 4, 2), "  ");
}

TEST(Editor, CharacterTableAndTakingACell) {
  edit::Editor editor = Fresh();
  // Ctrl-A opens on character 0; down four rows and right once is 65.
  Keys(editor, {Ctrl('A'), kDown, kDown, kDown, kDown, kRight, "\r"});
  EXPECT_FALSE(editor.table);
  EXPECT_EQ(RowText(editor, 0, 1), "A");
  // By the mouse: the character in the table's row 2, column 3 is 16 + 2 = 18.
  Keys(editor, {Ctrl('A'), Mouse(key_decoder::kMousePress, edit::kTableTop + 3, edit::kTableLeft + 7)});
  EXPECT_EQ(RowText(editor, 0, 2), "A\x12");
  // Ctrl-O takes the colours; twice, the character, which the table then opens on.
  Keys(editor, {Ctrl('F'), "e", Ctrl('B'), "2"});
  Type(editor, "q");
  // The colours are changed away from those of the q before going back to it, so 0x2E can only
  // have come from the cell under the cursor.
  Keys(editor, {Ctrl('F'), "1", Ctrl('B'), "0", kLeft, Ctrl('O')});
  EXPECT_EQ(editor.attribute, 0x2E);
  // The second Ctrl-O on the same cell takes the q. After a move to the next cell, Enter in the
  // freshly opened table writes it without any search.
  Keys(editor, {Ctrl('O'), kRight, Ctrl('A'), "\r"});
  EXPECT_EQ(RowText(editor, 0, 4), "A\x12qq");
  // Esc closes the table without writing.
  Keys(editor, {Ctrl('A'), "\x1b"});
  EXPECT_FALSE(editor.table);
  EXPECT_EQ(RowText(editor, 0, 5), "A\x12qq ");
}

TEST(Editor, QuitAsksOnlyWithUnsavedChanges) {
  edit::Editor editor = Fresh();
  // With nothing changed there is nothing to ask, so the first Ctrl-Q is already the answer.
  EXPECT_EQ(Keys(editor, {Ctrl('Q')}), edit::Action::kQuit);
  Type(editor, "x");
  EXPECT_EQ(Keys(editor, {Ctrl('Q')}), edit::Action::kNone);
  EXPECT_EQ(editor.message, "Save changes? (y/n, Esc to go on editing)");
  EXPECT_EQ(Keys(editor, {"\x1b"}), edit::Action::kNone);          // Esc goes on editing
  EXPECT_EQ(Keys(editor, {Ctrl('Q'), "q"}), edit::Action::kNone);  // asked again
  // That n quits shows the question was still open after the q: a key that is no answer neither
  // closes it nor gets typed on the canvas.
  EXPECT_EQ(Keys(editor, {"n"}), edit::Action::kQuit);
  // An action is only returned to the caller and does not end the editor, so the same one can be
  // asked again here.
  EXPECT_EQ(Keys(editor, {Ctrl('Q'), "y"}), edit::Action::kSaveAndQuit);
  EXPECT_EQ(Keys(editor, {Ctrl('S')}), edit::Action::kSave);
}

TEST(Editor, TheStatusLineSaysWhereWhatAndWhetherChanged) {
  edit::Editor editor = Fresh();
  size_t swatch = 0;
  EXPECT_EQ(edit::StatusLine(editor, "", &swatch),
            " 1:1     fg 7 bg 0  \xFE  set 1 \xDA\xBF\xC0\xD9\xC4\xB3\xC3\xB4\xC2\xC1  OVR");
  EXPECT_EQ(swatch, 19U);
  Keys(editor, {Ctrl('F'), "f", Ctrl('B'), "4", Ctrl('K'), Ctrl('G'), "2", kInsert, Ctrl('L'), Ctrl('D')});
  Type(editor, "x");
  Keys(editor, {kShiftDown});
  EXPECT_EQ(edit::StatusLine(editor, "note", &swatch),
            " 2:2     fg 15 bg 4 blink  \xFE  set 2 \xC9\xBB\xC8\xBC\xCD\xBA\xCC\xB9\xCB\xCA  INS LINE= SEL  *changed  "
            "undo typing  note");
  EXPECT_EQ(swatch, 26U);
  for (const auto& [key, shown] : std::vector<std::pair<std::string, std::string>>{
           {Ctrl('F'), " fg?"}, {"\x1b", " Esc-"}, {kCtrlSpace, " MARK"}}) {
    edit::Editor waiting = Fresh();
    Keys(waiting, {key});
    EXPECT_NE(edit::StatusLine(waiting, "").find(shown), std::string::npos) << shown;
  }
}

// ---- the forms ----------------------------------------------------------------------------

std::string CellsOf(const edit::Canvas& canvas, int firstRow = 0) {
  std::string cells;
  for (int i = 0; i < 2000; ++i) {
    cells += static_cast<char>(canvas.cells[static_cast<size_t>(firstRow) * 80 + static_cast<size_t>(i)].character);
    cells += static_cast<char>(canvas.cells[static_cast<size_t>(firstRow) * 80 + static_cast<size_t>(i)].attribute);
  }
  return cells;
}

TEST(ScreenTextWriter, GivesTheShortestMarkupThatRendersTheSameCells) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, console::Cell>> cells;
    std::string text;
  };
  // The number before each cell is row * 80 + column. In the last case, 5 is in row 1 and 160
  // starts row 3: row 1 ends after its x, row 2 is an empty line, and the blank in row 3 is
  // written because 0x70 is not the start colour.
  const std::vector<Case> cases = {
      {"plain text in the start colours", {{0, {'h', 7}}, {1, {'i', 7}}}, "hi\n"},
      {"a full code", {{0, {'a', 0x0E}}, {1, {'b', 0x0E}}}, "~2ab\n"},
      {"only the background changes", {{0, {'a', 0x0E}}, {1, {'b', 0x1E}}}, "~2a~mb\n"},
      {"a colour no code sets whole: foreground code, then background", {{0, {'a', 0x3A}}}, "~C~oa\n"},
      {"a tilde doubled", {{0, {'~', 7}}}, "~~\n"},
      {"the blinking pair of ~Z", {{0, {0xDB, 0xF4}}, {1, {0xDB, 0xC7}}, {2, {'x', 7}}}, "~Zx\n"},
      {"colours carry into the next row", {{0, {'a', 0x0C}}, {80, {'b', 0x0C}}}, "~7a\nb\n"},
      {"blanks that end a row in the start colours are left out",
       {{5, {'x', 7}}, {160, {' ', 0x70}}},
       "     x\n\n~9~p \n"},
  };
  for (const Case& c : cases) {
    edit::Canvas canvas = edit::BlankCanvas(25);
    for (const auto& [index, cell] : c.cells) canvas.cells[static_cast<size_t>(index)] = cell;
    const pack::ScreenText written = pack::ScreenTextOf(CellsOf(canvas));
    ASSERT_TRUE(written.text) << c.what;
    EXPECT_EQ(*written.text, c.text) << c.what;
    // The text comparison above pins the length; this one proves that the short form still renders
    // to the same cells.
    EXPECT_EQ(pack::RenderScreenText(*written.text).image, wad::FullScreenImage(CellsOf(canvas))) << c.what;
  }
}

TEST(ScreenTextWriter, EverySampleScreenComesBackCellForCell) {
  for (const auto& file : std::filesystem::directory_iterator(WADPLAY_SAMPLE_DIR)) {
    if (file.path().extension() != ".txt" || file.path().filename() == "notes.txt") continue;
    edit::Document document;
    ASSERT_EQ(edit::Load(file.path().string(), edit::Form::kScreenText, document), "") << file.path();
    const pack::ScreenText written = pack::ScreenTextOf(CellsOf(document.canvas));
    ASSERT_TRUE(written.text) << file.path();
    // Images are compared and not texts, since a sample may be written with other codes than the
    // writer picks for the same cells.
    EXPECT_EQ(pack::RenderScreenText(*written.text).image, pack::RenderScreenText(document.bytes).image) << file.path();
  }
}

TEST(Document, RefusesWhatTheFormCannotSayNamingTheCell) {
  testing_support::ScratchDirectory scratch;
  edit::Document document;
  ASSERT_EQ(edit::Load("new.txt", edit::Form::kScreenText, document), "");
  edit::Canvas canvas = document.canvas;
  canvas.cells[2 * 80 + 4] = console::Cell{'x', 0x8E};  // blinking yellow: no code reaches it
  EXPECT_EQ(edit::Save(document, canvas),
            "row 3, column 5: no mark-up code reaches colours 14 on 0 blinking; Ctrl-W saves it as an image (a name "
            "ending in .img), which can");
  EXPECT_FALSE(testing_support::FileExists("new.txt"));
  canvas.cells[2 * 80 + 4] = console::Cell{0, 0x07};  // code 0 has no glyph of its own
  EXPECT_NE(edit::Save(document, canvas).find("row 3, column 5: character 0"), std::string::npos);
  // As an image, anything goes, and it loads back the same.
  canvas.cells[2 * 80 + 4] = console::Cell{'x', 0x8E};
  edit::Document image;
  ASSERT_EQ(edit::Load("new.img", edit::Form::kImage, image), "");
  ASSERT_EQ(edit::Save(image, canvas), "");
  edit::Document again;
  ASSERT_EQ(edit::Load("new.img", edit::Form::kImage, again), "");
  EXPECT_EQ(again.canvas.cells, canvas.cells);
}

TEST(Document, AnImageThatPlacesPartOfTheScreenOpensOnABlankOne) {
  testing_support::ScratchDirectory scratch;
  // 160 bytes make one row of 80 cells; the loop replaces the even bytes, the characters, and
  // leaves 0x1E as each cell's attribute.
  std::string row(160, '\x1E');
  for (size_t i = 0; i < row.size(); i += 2) row[i] = 'r';
  // Row 2 only, and bytes after what the header describes, which place nothing.
  WriteFile("part.img", testing_support::ScreenImage(row, 0xB800, 160) + "zz");
  edit::Document document;
  ASSERT_EQ(edit::Load("part.img", edit::Form::kImage, document), "");
  EXPECT_EQ(document.canvas.cells[80], (console::Cell{'r', 0x1E}));
  EXPECT_EQ(document.canvas.cells[159], (console::Cell{'r', 0x1E}));
  EXPECT_EQ(document.canvas.cells[160], (console::Cell{' ', 0x07}));
  EXPECT_EQ(document.canvas.cells[79], (console::Cell{' ', 0x07}));
}

TEST(Document, AReadOnlyTargetIsRefusedAndKept) {
  testing_support::ScratchDirectory scratch;
  WriteFile("old.txt", "old\n");
  chmod("old.txt", 0444);
  edit::Document document;
  ASSERT_EQ(edit::Load("old.txt", edit::Form::kScreenText, document), "");
  edit::Canvas canvas = document.canvas;
  canvas.cells[0].character = 'n';
  EXPECT_EQ(edit::Save(document, canvas),
            "old.txt is read-only or not a regular file: not saved, the file is as it was");
  EXPECT_EQ(ReadFile("old.txt"), "old\n");
  // The listing also shows that the refused save left no second file in the directory.
  EXPECT_EQ(testing_support::NamesHere(), std::vector<std::string>{"old.txt"});
}

// Dot files left beside a target: a replacement's temporary file would be one.
std::vector<std::string> DotFiles(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(directory)) {
    if (file.path().filename().string().starts_with(".")) names.push_back(file.path().string());
  }
  return names;
}

TEST(Document, AFileChangedSinceItWasReadIsRefusedOnceAndWrittenOverTheNextTime) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    std::string what;
    bool existed;  // when the editor read it
    bool edited;   // the canvas changed in the editor
  };
  const std::vector<Case> cases = {{"edited", true, true}, {"not edited", true, false}, {"made since", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("s.txt");
    if (c.existed) WriteFile("s.txt", "mine\n");
    edit::Document document;
    ASSERT_EQ(edit::Load("s.txt", edit::Form::kScreenText, document), "");
    edit::Canvas canvas = document.canvas;
    if (c.edited) canvas.cells[0].character = 'M';
    // Our own saves never look like someone else's change.
    ASSERT_EQ(edit::Save(document, canvas), "");
    ASSERT_EQ(edit::Save(document, canvas), "");
    WriteFile("s.txt", "theirs, longer\n");
    EXPECT_EQ(edit::Save(document, canvas), "s.txt changed since it was opened: Ctrl-S again to overwrite");
    EXPECT_EQ(ReadFile("s.txt"), "theirs, longer\n");
    ASSERT_EQ(edit::Save(document, canvas), "");
    EXPECT_EQ(ReadFile("s.txt"), !c.existed ? "M\n" : c.edited ? "Mine\n" : "mine\n");
    // Changed again after the overwrite: refused again.
    WriteFile("s.txt", "theirs again\n");
    EXPECT_NE(edit::Save(document, canvas), "");
  }
  // A file removed since holds nothing to lose: written at once.
  edit::Document document;
  ASSERT_EQ(edit::Load("s.txt", edit::Form::kScreenText, document), "");
  std::filesystem::remove("s.txt");
  EXPECT_EQ(edit::Save(document, document.canvas), "");
  EXPECT_EQ(ReadFile("s.txt"), "theirs again\n");
}

TEST(Document, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheLink) {
  testing_support::ScratchDirectory scratch;
  std::filesystem::create_directories("art");
  WriteFile("art/real.txt", "old\n");
  chmod("art/real.txt", 0640);
  std::filesystem::create_symlink("art/real.txt", "link.txt");  // relative to the link's directory
  std::filesystem::create_symlink("../link.txt", "art/chain.txt");
  std::filesystem::create_symlink("art/later.txt", "dangling.txt");
  for (const char* name : {"link.txt", "art/chain.txt", "dangling.txt"}) {
    SCOPED_TRACE(name);
    edit::Document document;
    ASSERT_EQ(edit::Load(name, edit::Form::kScreenText, document), "");
    edit::Canvas canvas = document.canvas;
    canvas.cells[0].character = 'N';
    ASSERT_EQ(edit::Save(document, canvas), "");
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    EXPECT_TRUE(DotFiles(".").empty());
    EXPECT_TRUE(DotFiles("art").empty());
  }
  EXPECT_EQ(ReadFile("art/real.txt"), "Nld\n");
  EXPECT_EQ(std::filesystem::status("art/real.txt").permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(ReadFile("art/later.txt"), "N\n");
}

TEST(Document, WorkSavedBesideTakesTheFirstFreeNameAndLeavesEveryFileAsItWas) {
  testing_support::ScratchDirectory scratch;
  WriteFile("s.txt", "old\n");
  WriteFile("s.txt.save", "an older rescue\n");
  edit::Document document;
  ASSERT_EQ(edit::Load("s.txt", edit::Form::kScreenText, document), "");
  edit::Canvas canvas = document.canvas;
  canvas.cells[0].character = 'n';
  for (const char* wanted : {"s.txt.save.1", "s.txt.save.2"}) {
    std::string written;
    ASSERT_EQ(edit::SaveBeside(document, canvas, written), "");
    EXPECT_EQ(written, wanted);
    EXPECT_EQ(ReadFile(wanted), "nld\n");
  }
  EXPECT_EQ(ReadFile("s.txt"), "old\n");
  EXPECT_EQ(ReadFile("s.txt.save"), "an older rescue\n");
  // What the file's form cannot say is kept as cells, every row of them.
  edit::Document art;
  ASSERT_EQ(edit::Load("tall.ans", edit::Form::kAnsi, art), "");
  edit::Canvas tall = edit::BlankCanvas(30);
  tall.cells[size_t{29} * 80] = console::Cell{'\n', 0x1E};
  std::string written;
  ASSERT_EQ(edit::SaveBeside(art, tall, written), "");
  const std::string cells = ReadFile(written);
  ASSERT_EQ(cells.size(), 30u * 160);
  EXPECT_EQ(cells.substr(size_t{29} * 160, 4), std::string("\n\x1E \x07", 4));
  EXPECT_FALSE(testing_support::FileExists("tall.ans"));
}

TEST(Document, ASecondSaveWithNothingChangedWritesWhatTheFirstWrote) {
  testing_support::ScratchDirectory scratch;
  for (const char* name : {"s.txt", "s.img", "s.ans"}) {
    SCOPED_TRACE(name);
    WriteFile(name, std::string(name).ends_with(".img") ? std::string(4000, '\x07') : "old\n");
    edit::Document document;
    ASSERT_EQ(edit::Load(name, edit::FormOfPath(name), document), "");
    edit::Canvas canvas = document.canvas;
    canvas.cells[0] = console::Cell{'n', 0x1E};
    ASSERT_EQ(edit::Save(document, canvas), "");
    const std::string first = ReadFile(name);
    ASSERT_EQ(edit::Save(document, canvas), "");
    EXPECT_EQ(ReadFile(name), first);
    edit::Document again;
    ASSERT_EQ(edit::Load(name, edit::FormOfPath(name), again), "");
    EXPECT_EQ(again.canvas.cells[0], (console::Cell{'n', 0x1E}));
  }
}

// The rows ANSI art is saved with: as many as it had when read (a blank last row included)
// or as far down as the author drew, and the SAUCE record counts those.
TEST(Document, AnsiArtKeepsABlankLastRowAndSauceCountsTheRowsWritten) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    std::string what;
    std::string art;
    int editedRow;  // 0-based
    int rows;
  };
  const std::vector<Case> cases = {
      {"a blank last row", testing_support::Rows(29) + "   ", 0, 30},
      {"short art", testing_support::Rows(10), 0, 10},
      {"drawn on below it", testing_support::Rows(10), 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("art.ans", c.art + "\x1a" + testing_support::Sauce(80, false));
    edit::Document document;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, document), "");
    edit::Canvas canvas = document.canvas;
    canvas.cells[static_cast<size_t>(c.editedRow) * 80] = console::Cell{'!', 0x1E};
    ASSERT_EQ(edit::Save(document, canvas), "");
    const std::string saved = ReadFile("art.ans");
    EXPECT_EQ(pack::ImportAnsi(saved, 1).rows, c.rows);
    EXPECT_EQ(static_cast<uint8_t>(saved[saved.size() - 128 + 98]) |
                  static_cast<uint8_t>(saved[saved.size() - 128 + 99]) << 8,
              c.rows);
  }
}

TEST(Document, AnsiArtKeepsItsCellsItsRowsAndItsSauce) {
  testing_support::ScratchDirectory scratch;
  for (const testing_support::AnsiFixture& fixture : testing_support::kAnsiFixtures) {
    SCOPED_TRACE(fixture.what);
    WriteFile("art.ans", fixture.art);
    edit::Document document;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, document), "");
    const int rows = pack::ImportAnsi(fixture.art, 1).rows;
    // Art shorter than a screen is filled up to 25 rows, while longer art keeps all its rows.
    EXPECT_EQ(document.canvas.rows, std::max(rows, 25));
    // Saved unchanged: the very bytes. Saved changed: every cell and row, and the SAUCE.
    ASSERT_EQ(edit::Save(document, document.canvas), "");
    EXPECT_EQ(ReadFile("art.ans"), fixture.art);
    // One changed cell is enough to make Save write the art anew instead of giving back the bytes
    // it loaded, so this covers the other path.
    edit::Canvas changed = document.canvas;
    changed.cells[0] = console::Cell{'!', 0x1E};
    ASSERT_EQ(edit::Save(document, changed), "");
    const std::string saved = ReadFile("art.ans");
    edit::Document again;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, again), "");
    EXPECT_EQ(again.canvas.rows, changed.rows);
    EXPECT_EQ(again.canvas.cells, changed.cells);
    const bool sauce = fixture.art.find("SAUCE00") != std::string::npos;
    // A record must be neither lost nor added: art that came without one is saved without one.
    ASSERT_EQ(saved.find("SAUCE00") != std::string::npos, sauce);
    if (sauce) {
      // The record as it was, but for the size of the art it follows and its row count.
      std::string before = fixture.art.substr(fixture.art.size() - 128);
      std::string after = saved.substr(saved.size() - 128);
      before.replace(90, 4, 4, '\0');
      after.replace(90, 4, 4, '\0');
      before.replace(98, 2, 2, '\0');
      after.replace(98, 2, 2, '\0');
      EXPECT_EQ(after, before);
    }
  }
}

// iCE art keeps every bright background through an edit of another cell: the canvas holds
// them in bit 7 and the save writes them back (by SAUCE's flag, or ESC[?33h without a
// record). Art that also blinks keeps its blinking and the console's dim backgrounds.
TEST(Document, BrightBackgroundsAreKeptThroughAnEdit) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    const char* what;
    std::string art;
    bool kept;
    uint8_t first;  // the first cell's attribute on the canvas
  };
  const Case cases[] = {
      {"SAUCE's iCE flag", "\x1b[5;44mB\x1b[0mC\x1a" + testing_support::Sauce(80, true), true, 0x97},
      {"ESC[?33h", "\x1b[?33h\x1b[5;44mB\x1b[0mC", true, 0x97},
      {"SGR 104", "\x1b[104mB\x1b[0mC", true, 0x97},
      {"with a blinking cell", "\x1b[104mB\x1b[0mC\x1b[5mD", false, 0x17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("art.ans", c.art);
    edit::Document document;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, document), "");
    EXPECT_EQ(document.brightBackgrounds, c.kept);
    EXPECT_EQ(document.canvas.cells[0].attribute, c.first);
    edit::Canvas changed = document.canvas;
    changed.cells[1] = console::Cell{'!', 0x1E};
    ASSERT_EQ(edit::Save(document, changed), "");
    const pack::AnsiArt saved = pack::ReadAnsiArt(ReadFile("art.ans"));
    const pack::AnsiArt before = pack::ReadAnsiArt(c.art);
    EXPECT_EQ(saved.brightBackgrounds[0], c.kept);
    EXPECT_FALSE(saved.brightBackgrounds[1]);
    EXPECT_EQ(saved.cells[0], before.cells[0]);
    EXPECT_EQ(saved.cells[1], (console::Cell{'!', 0x1E}));
    EXPECT_EQ(saved.cells[2], before.cells[2]);
    edit::Document again;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, again), "");
    EXPECT_EQ(again.canvas.cells, changed.cells);
  }
}

TEST(Document, TallArtIsKeptWholeAndArtPastTheLimitIsNotOpened) {
  testing_support::ScratchDirectory scratch;
  WriteFile("tall.ans", testing_support::Rows(5000));
  edit::Document document;
  ASSERT_EQ(edit::Load("tall.ans", edit::Form::kAnsi, document), "");
  ASSERT_EQ(document.canvas.rows, 5000);
  edit::Canvas changed = document.canvas;
  changed.cells[0].character = 'R';
  ASSERT_EQ(edit::Save(document, changed), "");
  edit::Document again;
  ASSERT_EQ(edit::Load("tall.ans", edit::Form::kAnsi, again), "");
  EXPECT_EQ(again.canvas.rows, 5000);
  EXPECT_TRUE(again.canvas.cells == changed.cells);
  WriteFile("taller.ans", testing_support::Rows(pack::kMostAnsiRows + 1));
  EXPECT_EQ(edit::Load("taller.ans", edit::Form::kAnsi, again),
            "taller.ans: the art goes on past row 10000, the most the editor keeps whole: not opened");
}

// The item a name opens: the last of that name, as the player finds it, in its own form;
// the name typed in either case.
TEST(Document, ManifestScreensOpenInTheirOwnFormTheLastOfANameInEitherCase) {
  testing_support::ScratchDirectory scratch;
  WriteFile("talk.manifest",
            "screen MENU menu.txt\nansi ART old.ans\nscreen ART first.txt\nansi ART art.ans 10\n"
            "image USERSCRN main.img\nentry NOTES menu.txt\nscreen menu lower.txt\n");
  struct Case {
    std::string name;
    std::string path;
    edit::Form form;
    int shown;
  };
  const std::vector<Case> cases = {
      {"MENU", "./menu.txt", edit::Form::kScreenText, 0}, {"menu", "./lower.txt", edit::Form::kScreenText, 0},
      {"ART", "./art.ans", edit::Form::kAnsi, 10},        {"art", "./art.ans", edit::Form::kAnsi, 10},
      {"userscrn", "./main.img", edit::Form::kImage, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    edit::Form form = edit::Form::kImage;
    int shown = -1;
    ASSERT_EQ(edit::FindManifestScreen("talk.manifest", c.name, path, form, shown), "");
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(form, c.form);
    EXPECT_EQ(shown, c.shown);
  }
  std::string path;
  edit::Form form = edit::Form::kImage;
  int shown = 0;
  EXPECT_NE(edit::FindManifestScreen("talk.manifest", "NOTES", path, form, shown).find("not a screen"),
            std::string::npos);
  EXPECT_EQ(edit::FindManifestScreen("talk.manifest", "HELP", path, form, shown),
            "talk.manifest has no item named HELP; its screens: MENU, ART, USERSCRN, menu");
}

TEST(EditCommand, ArgumentsAndWhatItRefuses) {
  testing_support::ScratchDirectory scratch;
  WriteFile("talk.manifest", "screen MENU menu.txt\n");
  WriteFile("bad.ans", std::string(100, 'x') + "\x1a" + testing_support::Sauce(132, false));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"edit", "talk.manifest"}, 2, "wadpack edit: talk.manifest is a manifest: name the screen to edit after it\n"},
      {{"edit", "menu.txt", "MENU"}, 2, "wadpack edit: a NAME is given only after a manifest\n"},
      {{"edit", "talk.manifest", "HELP"}, 1, "wadpack edit: talk.manifest has no item named HELP; its screens: MENU\n"},
      {{"edit", "bad.ans"},
       1,
       "wadpack edit: bad.ans: its SAUCE record says the art is 132 columns wide, and row 1 runs on past a screen's 80 "
       "columns\n"},
      // Found and readable, but no terminal to edit on: nothing is written.
      {{"edit", "talk.manifest", "MENU"},
       1,
       "wadpack edit: the editor needs a terminal on standard input and output\n"},
  };
  for (const Case& c : cases) {
    const testing_support::Output output = testing_support::RunPack(c.arguments);
    EXPECT_EQ(output.status, c.status) << c.arguments.back();
    EXPECT_EQ(output.err, c.err) << c.arguments.back();
  }
  EXPECT_EQ(testing_support::NamesHere(), (std::vector<std::string>{"bad.ans", "talk.manifest"}));
}

// ---- a session ----------------------------------------------------------------------------

// What a terminal shows after the presenter's first frame of the console model.
terminal_model::Terminal Shown() {
  // A new front makes the presenter draw from the beginning, so the terminal's contents owe
  // nothing to an earlier call.
  presenter::Front front;
  presenter::Begin(front, console::Model(), true);
  terminal_model::Terminal terminal = terminal_model::Make(25, 80);
  EXPECT_EQ(terminal_model::Apply(terminal, presenter::Frame(front, console::Model())), "");
  return terminal;
}

TEST(EditSession, EachSampleScreenReachesTheTerminalCellForCellAsThePlayerShowsIt) {
  for (const auto& file : std::filesystem::directory_iterator(WADPLAY_SAMPLE_DIR)) {
    if (file.path().extension() != ".txt" || file.path().filename() == "notes.txt") continue;
    SCOPED_TRACE(file.path().string());
    // The player places the screen's image on its console.
    const std::string image = pack::RenderScreenText(ReadFile(file.path().string())).image;
    console::Reset();
    // The cells begin after the image's 7-byte header, and 2000 cells of two bytes are 4000.
    console::PlaceScreenImage(wad::DecodeImageHeader(image.data()), image.data() + 7, 4000);
    const terminal_model::Terminal played = Shown();
    // The editor draws its view of the file.
    edit::Document document;
    ASSERT_EQ(edit::Load(file.path().string(), edit::Form::kScreenText, document), "");
    // Both drawings go through the same console model. Without this reset, cells the editor failed
    // to draw would still hold the player's picture and pass.
    console::Reset();
    edit::DrawView(edit::Open(document.canvas));
    const terminal_model::Terminal edited = Shown();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(terminal_model::Describe(terminal_model::At(edited, row, column)),
                  terminal_model::Describe(terminal_model::At(played, row, column)))
            << "row " << row << ", column " << column;
      }
    }
  }
  console::Reset();
}

TEST(EditSession, DrawsTheCanvasAsThePlayerShowsItWithTheStatusLineBelow) {
  testing_support::ScratchDirectory scratch;
  const std::string main = ReadFile(std::string(WADPLAY_SAMPLE_DIR) + "/main.txt");
  // The session saves, so it works on a copy and the sample stays as it is.
  WriteFile("main.txt", main);
  edit::Document document;
  ASSERT_EQ(edit::Load("main.txt", edit::Form::kScreenText, document), "");
  scripted::Reset();
  // The save comes before Ctrl-Q, so there is no question to answer and no further key is queued.
  scripted::QueueKeys({"x", Ctrl('S'), Ctrl('Q')});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  EXPECT_TRUE(scripted::MouseReported());
  // The first frame is the file's cells, as the player places them.
  const std::string image = pack::RenderScreenText(main).image;
  // The screen as it stood at the first wait for a key, so before the x was typed.
  const console::Screen& first = scripted::ScreensAtReads().front();
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(first.cells[static_cast<size_t>(cell)].character, static_cast<uint8_t>(image[7 + 2 * cell]));
    ASSERT_EQ(first.cells[static_cast<size_t>(cell)].attribute, static_cast<uint8_t>(image[8 + 2 * cell]));
  }
  EXPECT_EQ(scripted::LineDrawn(26).substr(0, 8), " Saved m");
  const std::string saved = ReadFile("main.txt");
  // Nine bytes are skipped: the 7-byte header and the two of the first cell, the only one the x
  // changed.
  EXPECT_EQ(pack::RenderScreenText(saved).image.substr(9), image.substr(9));
  // The x is typed in the start colours, which need no code, so it is the first byte of the
  // mark-up.
  EXPECT_EQ(saved[0], 'x');
}

TEST(EditSession, OnTwentyFiveRowsTheStatusLineComesOnlyWhenAsked) {
  testing_support::ScratchDirectory scratch;
  edit::Document document;
  ASSERT_EQ(edit::Load("new.txt", edit::Form::kScreenText, document), "");
  scripted::Reset();
  scripted::SetRows(25);
  scripted::QueueKeys({"a", Ctrl('T'), "", "b", Ctrl('Q'), "", "n"});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  EXPECT_EQ(scripted::LineDrawn(26), "");
  EXPECT_EQ(scripted::LineDrawn(25).substr(0, 5), " Save");  // the question, drawn last
  EXPECT_FALSE(testing_support::FileExists("new.txt"));
}

// Keys that arrive together are all taken before one frame shows them; the editor asks for
// the alternate screen, and its status line shows the current colours as a swatch.
TEST(EditSession, KeysTypedAheadMakeOneFrame) {
  testing_support::ScratchDirectory scratch;
  edit::Document document;
  ASSERT_EQ(edit::Load("new.txt", edit::Form::kScreenText, document), "");
  scripted::Reset();
  std::string letters;
  for (int i = 0; i < 100; ++i) letters += static_cast<char>('a' + i % 26);
  scripted::QueueKeys({Ctrl('F'), "e", Ctrl('B'), "1", ""});
  scripted::QueueText(letters);
  scripted::QueueKeys({"", Ctrl('Q'), "", "n"});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  EXPECT_TRUE(scripted::AlternateScreen());
  // The first frame, the colours, the letters, the question.
  EXPECT_EQ(scripted::Presents(), 4);
  const console::Screen& shown = scripted::LastPresented();
  for (int cell = 0; cell < 100; ++cell) {
    ASSERT_EQ(shown.cells[static_cast<size_t>(cell)], (console::Cell{static_cast<uint8_t>(letters[cell]), 0x1E}));
  }
  EXPECT_EQ(shown.cursorRow, 2);
  EXPECT_EQ(shown.cursorColumn, 21);
  EXPECT_EQ(scripted::LineDrawn(26).substr(0, 5), " Save");
}

TEST(EditSession, TheStatusSwatchAndTheKeyListShowTheColours) {
  testing_support::ScratchDirectory scratch;
  edit::Document document;
  ASSERT_EQ(edit::Load("new.txt", edit::Form::kScreenText, document), "");
  scripted::Reset();
  scripted::QueueKeys({Ctrl('F'), "c", Ctrl('B'), "2", "", "\x1b", "?", "", "x", "", Ctrl('Q')});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  // Reads 0-6 take the keys up to "?", read 7 waits with the list drawn, read 9 after "x".
  const std::vector<console::Screen>& screens = scripted::ScreensAtReads();
  const console::Screen& list = screens.at(7);
  const auto text = [&](int row, int column, int count) {
    std::string shown;
    for (int i = 0; i < count; ++i)
      shown += static_cast<char>(list.cells[static_cast<size_t>(row) * 80 + static_cast<size_t>(column + i)].character);
    return shown;
  };
  EXPECT_EQ(text(3, 0, 24), " The keys of the editor ");
  bool foundColours = false;
  for (int row = 0; row < 25; ++row) {
    if (text(row, 0, 12) != " Foreground:") continue;
    foundColours = true;
    for (int colour = 0; colour < 16; ++colour) {
      EXPECT_EQ(text(row, 14 + colour * 4, 1), std::string(1, "0123456789ABCDEF"[colour]));
      if (colour > 0) {
        EXPECT_EQ(list.cells[static_cast<size_t>(row * 80 + 15 + colour * 4)].attribute, colour);
      }
    }
  }
  EXPECT_TRUE(foundColours);
  // The key after closes it and does nothing else; the view is the canvas again.
  EXPECT_EQ(screens.at(9).cells[3 * 80 + 1].character, ' ');
  EXPECT_EQ(screens.at(9).cells[0].character, ' ');
  const std::string attributes = scripted::LineAttributes(26);
  const size_t swatch = scripted::LineDrawn(26).find('\xFE');
  ASSERT_NE(swatch, std::string::npos);
  EXPECT_EQ(attributes.substr(swatch - 1, 3), std::string(3, '\x2C'));
  EXPECT_EQ(attributes[swatch - 2], '\x70');
  EXPECT_EQ(attributes[swatch + 2], '\x70');
}

// A key draws into the console model only the cells it changed: after keys of every kind,
// with frames between them, the model shows exactly the saved cells.
TEST(EditSession, DrawingOnlyTheChangedCellsShowsTheCanvas) {
  testing_support::ScratchDirectory scratch;
  edit::Document document;
  ASSERT_EQ(edit::Load("new.img", edit::Form::kImage, document), "");
  scripted::Reset();
  const std::string kShiftDown{'\0', key_decoder::kShiftDown};
  scripted::QueueText("hello");
  scripted::QueueKeys({"",    kHome,     kShiftRight, "",        kShiftDown, "",        Ctrl('F'), "c",       Ctrl('E'),
                       "",    Ctrl('X'), "",          Ctrl('Z'), "",         Ctrl('Y'), "",        Ctrl('Z'), "",
                       kDown, kDown,     kCtrlSpace,  kRight,    "",         Ctrl('V'), "",        "\x1b",    "\x1b",
                       "",    Ctrl('L'), kRight,      "",        kDown,      "",        Ctrl('L'), Ctrl('A'), kRight,
                       "",    "\r",      "",          "\x1b",    "?",        "",        "q",       "",        "x",
                       "y",   "",        Ctrl('Z'),   "",        Ctrl('S'),  "",        Ctrl('Q')});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  edit::Document saved;
  ASSERT_EQ(edit::Load("new.img", edit::Form::kImage, saved), "");
  const console::Screen& shown = scripted::LastPresented();
  for (size_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(shown.cells[cell], saved.canvas.cells[cell]) << "cell " << cell;
  }
  EXPECT_NE(saved.canvas.cells[0], (console::Cell{' ', 0x07}));  // the keys did change cells
}

// Typing one letter writes its cell and the status line's changed column, and the cursor
// ends on the cell being edited: at most 40 bytes. The status line writes only what changed.
TEST(EditSession, ATypedKeyWritesOnlyWhatItChanged) {
  console::Reset();
  edit::Editor editor = Fresh();
  Type(editor, "abcd");  // the first change puts "*changed" and the undo on the status line
  presenter::Front front;
  front.terminal.rows = 26;
  presenter::Begin(front, console::Model(), true);
  terminal_model::Terminal terminal = terminal_model::Make(26, 80);
  presenter::Line line;
  const auto frame = [&] {
    edit::DrawView(editor);
    console::SetCursor(editor.row - editor.top + 1, editor.column + 1);
    std::string bytes = presenter::Frame(front, console::Model());
    std::string status = edit::StatusLine(editor, "");
    bytes += presenter::LineBytes(line, 26, 80, status, std::string(status.size(), '\x70'), true, false);
    EXPECT_EQ(terminal_model::Apply(terminal, bytes), "");
    return bytes;
  };
  frame();
  edit::HandleKey(editor, "e");
  const std::string typed = frame();
  EXPECT_LE(typed.size(), 40U) << testing::PrintToString(typed);
  EXPECT_EQ(terminal_model::RowText(terminal, 1, 6), "abcde ");
  EXPECT_EQ(terminal_model::RowText(terminal, 26, 9), " 1:6     ");
  EXPECT_EQ(terminal.cursorRow, 1);
  EXPECT_EQ(terminal.cursorColumn, 6);
  // A move of one column: the status line's one changed cell, between a save and a restore of
  // the cursor and the colours.
  edit::HandleKey(editor, kRight);
  const std::string moved = frame();
  const std::string status =
      "\x1b"
      "7\x1b[26;4H\x1b[0;30;47m7\x1b"
      "8";
  EXPECT_TRUE(moved.ends_with(status)) << testing::PrintToString(moved);
  EXPECT_LE(moved.size(), status.size() + 3);  // and the cursor's one step
  EXPECT_EQ(terminal.cursorColumn, 7);
  EXPECT_EQ(terminal.pen, terminal_model::At(terminal, 1, 1).pen);  // the canvas's colours again
  console::Reset();
}

// A save that fails, refused or cut short, leaves the editor open on the work, the file as
// it was and no temporary file beside it.
TEST(EditSession, AFailedSaveKeepsTheEditorTheFileAsItWasAndNothingBeside) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    std::string what;
    bool readOnly;
    rlim_t sizeLimit;  // a write past it fails, as on a full disk
    std::string message;
  };
  const std::vector<Case> cases = {
      {"read-only", true, RLIM_INFINITY, " Not saved: old.img is read-only"},
      {"a write that fails", false, 100, " Not saved: old.img: the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old(4000, '\x07');
    WriteFile("old.img", old);
    chmod("old.img", c.readOnly ? 0444 : 0644);
    edit::Document document;
    ASSERT_EQ(edit::Load("old.img", edit::Form::kImage, document), "");
    scripted::Reset();
    // Quit with a save that fails, then at once again without one: the second answer is read
    // only if the first quit did not end the session.
    scripted::QueueKeys({"x", Ctrl('Q'), "y", Ctrl('Q'), "n"});
    std::ostringstream err;
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto sizeSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = std::min(c.sizeLimit, before.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
    const int status = edit::EditDocument(document, err);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, sizeSignal);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scripted::KeysLeft(), 0);
    EXPECT_FALSE(scripted::Exhausted());
    const auto& lines = scripted::LinesDrawn();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::pair<int, std::string>& line) { return line.second.starts_with(c.message); }),
              lines.end());
    EXPECT_EQ(ReadFile("old.img"), old);
    EXPECT_EQ(testing_support::NamesHere(), std::vector<std::string>{"old.img"});
    chmod("old.img", 0644);
  }
  scripted::Reset();
}

// A status row's text without the blank cells drawn past it.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the status rows showed at each frame that drew row 26, rows 25 and 26 joined.
std::vector<std::string> StatusShown() {
  std::vector<std::string> shown;
  std::string above;
  for (const auto& [row, drawn] : scripted::LinesDrawn()) {
    const std::string text = Trimmed(drawn);
    if (row == 25) above = text;
    if (row == 26) {
      shown.push_back(above.empty() ? text : above + "|" + text);
      above.clear();
    }
  }
  return shown;
}

bool Showed(const std::string& text) {
  const std::vector<std::string> shown = StatusShown();
  return std::any_of(shown.begin(), shown.end(), [&](const std::string& line) { return line == text; });
}

// A save the form refuses says so whole, over two rows, and the way out it names saves
// under another name in the form that name's ending says.
TEST(EditSession, CtrlWSavesUnderANameInTheFormItsEndingSays) {
  testing_support::ScratchDirectory scratch;
  WriteFile("taken.ans", "someone's art");
  edit::Document document;
  ASSERT_EQ(edit::Load("s.txt", edit::Form::kScreenText, document), "");
  scripted::Reset();
  scripted::QueueKeys({Ctrl('K'), "x", Ctrl('S')});
  // A name typed, mistyped and mended, given up with Esc, and then typed again.
  scripted::QueueKeys({Ctrl('W'), "a", "\x1b", Ctrl('W')});
  scripted::QueueText("s.imx");
  // "" lets a frame show the name as mended before the rest is typed.
  scripted::QueueKeys({"\b", "", "g", "\r"});
  // Another name whose file is there: asked, then replaced.
  scripted::QueueKeys({Ctrl('E'), Ctrl('W')});
  scripted::QueueText("taken.ans\r");
  scripted::QueueKeys({Ctrl('W')});
  scripted::QueueText("taken.ans\r");
  scripted::QueueKeys({Ctrl('Q')});
  std::ostringstream err;
  EXPECT_EQ(edit::EditDocument(document, err), 0);
  EXPECT_EQ(scripted::KeysLeft(), 0);
  EXPECT_TRUE(
      Showed(" Not saved: row 1, column 1: no mark-up code reaches colours 7 on 0 blinking;| Ctrl-W saves it "
             "as an image (a name ending in .img), which can"))
      << testing::PrintToString(StatusShown());
  EXPECT_TRUE(Showed(" Save as (.txt mark-up, .ans ANSI art, else an image): s.im"));
  EXPECT_TRUE(Showed(" Saved s.img"));
  EXPECT_TRUE(Showed(" Not saved: taken.ans is there: Ctrl-W and the same name again replace it"));
  EXPECT_TRUE(Showed(" Saved taken.ans"));
  EXPECT_FALSE(testing_support::FileExists("s.txt"));
  edit::Document image;
  ASSERT_EQ(edit::Load("s.img", edit::Form::kImage, image), "");
  EXPECT_EQ(image.canvas.cells[0], (console::Cell{'x', 0x87}));
  // Recoloured after the save as an image, the cell is no longer blinking, and so ANSI art can hold it.
  const std::string art = ReadFile("taken.ans");
  EXPECT_EQ(art.substr(0, 4), "\x1b[0m");
  EXPECT_EQ(pack::ImportAnsi(art, 1).image.substr(7, 2), "x\x87");
}

// Opening art says what its save will change; a save-as into a form that cannot hold the
// art says which form can.
TEST(EditSession, OpeningSaysWhatASaveChangesAndAnImageRefusesTallArt) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    std::string art;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"\x1b[38;2;250;10;10mX\x1b[38;5;200mY\x1b[31mZ",
       " 2 cells are in 256-colour or 24-bit colours: saved as the nearest of the 16"},
      {"\x1b[1;31mX", ""},
  };
  for (const Case& c : cases) {
    WriteFile("art.ans", c.art);
    edit::Document document;
    ASSERT_EQ(edit::Load("art.ans", edit::Form::kAnsi, document), "");
    scripted::Reset();
    scripted::QueueKeys({Ctrl('Q')});
    std::ostringstream err;
    EXPECT_EQ(edit::EditDocument(document, err), 0);
    ASSERT_FALSE(scripted::LinesDrawn().empty());
    EXPECT_EQ(scripted::LinesDrawn().front().second.starts_with(" 1:1 "), c.notice.empty());
    if (!c.notice.empty()) {
      EXPECT_EQ(Trimmed(scripted::LinesDrawn().front().second), c.notice);
    }
  }
  WriteFile("tall.ans", testing_support::Rows(30));
  edit::Document tall;
  ASSERT_EQ(edit::Load("tall.ans", edit::Form::kAnsi, tall), "");
  EXPECT_EQ(edit::SaveAs(tall, tall.canvas, "tall.img"),
            "the art has 30 rows and an image holds 25; Ctrl-W saves it as ANSI art (a name ending in .ans), which "
            "holds them all");
  EXPECT_FALSE(testing_support::FileExists("tall.img"));
  ASSERT_EQ(edit::SaveAs(tall, tall.canvas, "copy.ans"), "");
  EXPECT_EQ(ReadFile("copy.ans"), ReadFile("tall.ans"));
  // Its own name again, or a link to it, is a plain save, asking nothing.
  std::filesystem::create_symlink("copy.ans", "link.ans");
  EXPECT_EQ(edit::SaveAs(tall, tall.canvas, "link.ans"), "");
  EXPECT_TRUE(std::filesystem::is_symlink("link.ans"));
  scripted::Reset();
}

TEST(EditSession, AnEndingSignalKeepsUnsavedWorkBesideTheFile) {
  testing_support::ScratchDirectory scratch;
  struct Case {
    std::vector<std::string> keys;  // typed before the signal
    int signal;
    std::string err;
    std::vector<std::string> names;  // in the directory afterwards
  };
  const std::vector<Case> cases = {
      {{}, 15, "wadpack edit: ended by signal 15\n", {"old.txt"}},
      {{"a", Ctrl('S')}, 1, "wadpack edit: ended by signal 1\n", {"old.txt"}},
      {{"b"},
       1,
       "wadpack edit: ended by signal 1; the changes since the last save are in old.txt.save, old.txt is as it was\n",
       {"old.txt", "old.txt.save"}},
      {{"c"},
       15,
       "wadpack edit: ended by signal 15; the changes since the last save are in old.txt.save.1, old.txt is as it "
       "was\n",
       {"old.txt", "old.txt.save", "old.txt.save.1"}},
      // The input ends (the queue runs dry) with no signal, as a closed terminal under nohup.
      {{"d"},
       0,
       "wadpack edit: the terminal closed; the changes since the last save are in old.txt.save.2, old.txt is as it "
       "was\n",
       {"old.txt", "old.txt.save", "old.txt.save.1", "old.txt.save.2"}},
  };
  WriteFile("old.txt", "old\n");
  for (const Case& c : cases) {
    const std::string before = c.keys.size() == 2 ? "ald\n" : ReadFile("old.txt");
    edit::Document document;
    ASSERT_EQ(edit::Load("old.txt", edit::Form::kScreenText, document), "");
    scripted::Reset();
    scripted::QueueKeys(c.keys);
    if (c.signal != 0) scripted::RaiseSignalAfter(static_cast<int>(c.keys.size()), c.signal);
    std::ostringstream err;
    EXPECT_EQ(edit::EditDocument(document, err), c.signal != 0 ? 128 + c.signal : 1);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(ReadFile("old.txt"), before);
    EXPECT_EQ(testing_support::NamesHere(), c.names);
  }
  EXPECT_EQ(ReadFile("old.txt"), "ald\n");
  EXPECT_EQ(ReadFile("old.txt.save"), "bld\n");
  EXPECT_EQ(ReadFile("old.txt.save.1"), "cld\n");
  EXPECT_EQ(ReadFile("old.txt.save.2"), "dld\n");
  scripted::Reset();
}

}  // namespace
