// The editing session and the packer's `edit` command.
#include "edit/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/fault.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/input.h"
#include "console/terminal.h"
#include "host/locale.h"
#include "host/signals.h"
#include "pack/cp437_text.h"
#include "pack/source.h"
#include "pack/wadpack.h"

namespace edit {
namespace {

constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
constexpr uint8_t kTableAttribute = 0x1F;   // white on blue
constexpr uint8_t kTablePointer = 0x4F;     // white on red
constexpr uint8_t kListAttribute = 0x70;    // the key list: black on light grey
constexpr int kStatusRow = kViewRows + 1;
constexpr int kListTop = 3;  // 0-based view row of the key list's first line
// More cells changed than this are drawn as a whole view.
constexpr size_t kMostTouched = 400;

// Swaps the two three-bit colours and leaves bit 7 where it is. Bit 3, the bright bit of the
// foreground, is dropped: 0x1F gives 0x71, and so does 0x17.
uint8_t Reversed(uint8_t attribute) {
  return static_cast<uint8_t>((attribute & 0x80) | ((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07));
}

// Row and column are 0-based on the view, not on the canvas: row 1, column 2 is cell 82. Nothing
// is checked here, so callers must stay within the view.
void PutViewCell(int row, int column, uint8_t character, uint8_t attribute) {
  console::PutCell(row * kColumns + column, character, attribute);
}

// The canvas's cell into the view, its colours reversed inside the selection.
void PutCanvasCell(const Editor& editor, const Rectangle& selected, int canvasRow, int column) {
  const console::Cell cell = editor.canvas.cells[CellAt(canvasRow, column)];
  const bool inside = editor.selecting && canvasRow >= selected.top && canvasRow <= selected.bottom &&
                      column >= selected.left && column <= selected.right;
  PutViewCell(canvasRow - editor.top, column, cell.character, inside ? Reversed(cell.attribute) : cell.attribute);
}

// Sixteen rows of sixteen characters inside a one-cell frame. Characters stand at the even columns
// 2 to 32, and the blanks between them keep neighbouring glyphs apart.
void DrawTable(const Editor& editor) {
  for (int row = 0; row < kTableRows; ++row) {
    for (int column = 0; column < kTableColumns; ++column) {
      const bool topOrBottom = row == 0 || row == kTableRows - 1;
      const bool side = column == 0 || column == kTableColumns - 1;
      uint8_t character = ' ';
      uint8_t attribute = kTableAttribute;
      if (topOrBottom && side) {
        character = row == 0 ? (column == 0 ? 0xDA : 0xBF) : (column == 0 ? 0xC0 : 0xD9);
      } else if (topOrBottom) {
        character = 0xC4;
      } else if (side) {
        character = 0xB3;
      } else if (column >= 2 && column % 2 == 0 && column <= 32) {
        // Inverts the layout: row 5, column 12 holds 4 * 16 + 5 = 69. The frame takes rows 0 and
        // 17, so the result stays within 0 to 255.
        character = static_cast<uint8_t>((row - 1) * 16 + (column - 2) / 2);
        if (character == editor.tableCharacter) attribute = kTablePointer;
      }
      PutViewCell(kTableTop + row, kTableLeft + column, character, attribute);
    }
  }
}

// The key list over the view, its colour lines followed by a swatch for each colour with
// its digit.
void DrawKeyList(const Editor& editor) {
  const std::vector<std::string> lines = KeyList(editor);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int row = kListTop + static_cast<int>(i);
    for (int column = 0; column < kColumns; ++column) {
      const uint8_t character = column < static_cast<int>(lines[i].size())
                                    ? static_cast<uint8_t>(lines[i][static_cast<size_t>(column)])
                                    : ' ';
      PutViewCell(row, column, character, kListAttribute);
    }
    if (lines[i].empty() || lines[i].back() != ':') continue;
    const bool background = lines[i].find("Background") != std::string::npos;
    const int colours = background ? 8 : 16;
    for (int colour = 0; colour < colours; ++colour) {
      // A digit on its colour (foregrounds on black, backgrounds under white), then the block.
      const int at = 14 + colour * 4;
      const char digit = "0123456789ABCDEF"[colour];
      const auto attribute = static_cast<uint8_t>(background ? (colour << 4) | 0x0F : colour == 0 ? 0x70 : colour);
      PutViewCell(row, at, static_cast<uint8_t>(digit), kListAttribute);
      PutViewCell(row, at + 1, background ? ' ' : 0xDB, attribute);
      PutViewCell(row, at + 2, background ? ' ' : 0xDB, attribute);
    }
  }
}

// The status line as rows of code page 437 bytes the console's width, with each cell's
// colours: the status cut to one row, a message on as many rows as it needs (broken after a
// blank where one is near), so no message loses the end that says what to do. The swatch on
// the first row is in the current colours; past its text a row is blank in the status
// line's colours.
struct StatusRow {
  std::string text;
  std::string attributes;
};

std::vector<StatusRow> StatusRows(const Editor& editor, const std::string& note) {
  size_t swatch = std::string::npos;
  std::string line = StatusLine(editor, note, &swatch);
  const auto width = static_cast<size_t>(kColumns);
  std::vector<std::string> texts;
  while (!editor.message.empty() && line.size() > width) {
    size_t cut = line.rfind(' ', width);
    if (cut == std::string::npos || cut < width / 2) cut = width;
    texts.push_back(line.substr(0, cut));
    // The next row starts with a blank, as the status line does.
    std::string rest(1, ' ');
    rest.append(line, line[cut] == ' ' ? cut + 1 : cut);
    line = std::move(rest);
  }
  if (line.size() > width) line.resize(width);
  texts.push_back(line);
  std::vector<StatusRow> rows;
  for (std::string& text : texts) {
    StatusRow row{std::move(text), {}};
    row.attributes.assign(row.text.size(), static_cast<char>(kStatusAttribute));
    if (rows.empty()) {
      for (size_t i = swatch; i < swatch + 3 && i < row.text.size(); ++i) {
        row.attributes[i] = static_cast<char>(editor.attribute);
      }
    }
    row.attributes.push_back(static_cast<char>(kStatusAttribute));
    row.text.push_back(' ');
    rows.push_back(std::move(row));
  }
  return rows;
}

// Messages come in UTF-8 (paths as the user typed them); the status line takes code page 437.
std::string ForStatus(const std::string& utf8) {
  const pack::Converted converted = pack::ToCp437(utf8);
  // Text that does not convert passes through unchanged, so a message is still shown.
  return converted.problem.empty() ? converted.bytes : utf8;
}

// What the console model shows of the editor, so that a key draws into it only what it changed.
struct Drawn {
  bool valid = false;
  int top = 0;
  bool selecting = false;
  Rectangle selection{};
  bool table = false;
  uint8_t tableCharacter = 0;
  bool keyList = false;
};

bool SameView(const Drawn& drawn, const Editor& editor) {
  if (!drawn.valid || drawn.top != editor.top || drawn.table != editor.table || drawn.keyList != editor.keyList ||
      drawn.selecting != editor.selecting || editor.touched.size() > kMostTouched) {
    return false;
  }
  if (editor.table && drawn.tableCharacter != editor.tableCharacter) return false;
  const Rectangle now = Selection(editor);
  const Rectangle& then = drawn.selection;
  return !editor.selecting ||
         (now.top == then.top && now.left == then.left && now.bottom == then.bottom && now.right == then.right);
}

// The view into the console model: whole when it moved, or a selection, the table or the key
// list changed; otherwise only the cells the keys changed.
void DrawChanges(Editor& editor, Drawn& drawn) {
  if (!SameView(drawn, editor)) {
    DrawView(editor);
    drawn = Drawn{true,          editor.top, editor.selecting, Selection(editor), editor.table, editor.tableCharacter,
                  editor.keyList};
  } else if (!editor.table && !editor.keyList) {
    const Rectangle area = Selection(editor);
    for (const int32_t cell : editor.touched) {
      const int canvasRow = cell / kColumns;
      const int column = cell % kColumns;
      if (canvasRow < editor.top || canvasRow >= editor.top + kViewRows) continue;
      PutCanvasCell(editor, area, canvasRow, column);
    }
  }
  editor.touched.clear();
}

void Draw(Editor& editor, const Document& document, Drawn& drawn) {
  console::ShowBrightBackgrounds(document.brightBackgrounds);
  DrawChanges(editor, drawn);
  console::SetCursor(editor.row - editor.top + 1, editor.column + 1);
  console::Present();
  const int rows = terminal::Rows();
  const std::vector<StatusRow> status = StatusRows(editor, ViewNote(editor, document));
  int last = 0;
  if (rows > kViewRows) {
    last = kStatusRow;
  } else if (rows == kViewRows && (editor.showStatus || !editor.message.empty())) {
    last = kViewRows;
  }
  // A message of more rows goes over the canvas's last rows until the next key, which draws
  // them again; so does the status line on a terminal of 25 rows.
  const int first = std::max(1, last - static_cast<int>(status.size()) + 1);
  if (last > 0 && first <= kViewRows) drawn.valid = false;
  for (int row = first; last > 0 && row <= last; ++row) {
    const StatusRow& line = status[static_cast<size_t>(row - first)];
    terminal::DrawLine(row, line.text, line.attributes);
  }
}

// Saves; the status line says how it went.
bool SaveNow(Editor& editor, Document& document) {
  const std::string problem = Save(document, editor.canvas);
  if (!problem.empty()) {
    editor.message = ForStatus("Not saved: " + problem);
    return false;
  }
  // Reached only after a successful save. A failed one leaves the changes counted as unsaved.
  MarkSaved(editor);
  editor.message = ForStatus("Saved " + pack::VisibleText(document.path));
  return true;
}

// Saves under the name typed after Ctrl-W; the status line says how it went.
void SaveAsNow(Editor& editor, Document& document) {
  const std::string name = host::LocaleIsUtf8() ? cp437::HighToUtf8(editor.prompt) : editor.prompt;
  editor.prompt.clear();
  if (const std::string problem = SaveAs(document, editor.canvas, name); !problem.empty()) {
    editor.message = ForStatus("Not saved: " + problem);
    return;
  }
  MarkSaved(editor);
  editor.message = ForStatus("Saved " + pack::VisibleText(document.path));
}

// Gives the terminal back on every way out of the session, a fault or a signal included.
struct TerminalTaken {
  TerminalTaken() {
    terminal::UseAlternateScreen("wadpack edit");
    console::Open(true);
    terminal::EditorKeys(true);
  }
  ~TerminalTaken() { console::Close(); }
  TerminalTaken(const TerminalTaken&) = delete;
  TerminalTaken& operator=(const TerminalTaken&) = delete;
};

}  // namespace

void DrawView(const Editor& editor) {
  console::ResetPrintWindow();
  const Rectangle selected = Selection(editor);
  for (int row = 0; row < kViewRows; ++row) {
    for (int column = 0; column < kColumns; ++column) PutCanvasCell(editor, selected, editor.top + row, column);
  }
  if (editor.table) DrawTable(editor);
  if (editor.keyList) DrawKeyList(editor);
}

std::string ViewNote(const Editor& editor, const Document& document) {
  std::string note;
  if (editor.table) note = "table: " + std::to_string(editor.tableCharacter) + " Enter";
  if (editor.canvas.rows > kViewRows) {
    if (!note.empty()) note += " ";
    // Shown 1-based: top 10 in a canvas of 60 rows reads "rows 11-35/60".
    note += "rows " + std::to_string(editor.top + 1) + "-" + std::to_string(editor.top + kViewRows) + "/" +
            std::to_string(editor.canvas.rows);
  }
  if (document.shownFirst > 0) {
    // shownFirst is 1-based, and 0 means no such range. The end stops at the canvas: from 50 in 60
    // rows it is 60, not 74.
    const int last = std::min(document.shownFirst + kViewRows - 1, editor.canvas.rows);
    const bool inside = editor.row + 1 >= document.shownFirst && editor.row + 1 <= last;
    // Byte 0x10 is a right-pointing triangle in code page 437; it marks that the cursor is within
    // the shown rows.
    note += " shows " + std::to_string(document.shownFirst) + "-" + std::to_string(last) + (inside ? "\x10" : "");
  }
  return note;
}

namespace {

using SessionClock = std::chrono::steady_clock;

// One key as the editor takes it. A character the editor cannot hold beeps; those that came
// together beep once.
Action TakeKey(Editor& editor, const std::string& key, SessionClock::time_point started) {
  console::CheckSignal();
  if (key == terminal::kRefusedKey) {
    console::RefuseKey();
    return Action::kNone;
  }
  console::SoundOwedRejectBeep();
  editor.now = std::chrono::duration_cast<std::chrono::milliseconds>(SessionClock::now() - started).count();
  return HandleKey(editor, key);
}

// The end of a session that a signal (0: the terminal closing) brought: the changes since the
// last save are kept beside the file, which is left as it was. The status it ends with.
int EndedFromOutside(const Editor& editor, const Document& document, int signal, std::ostream& err) {
  if (signal != 0) {
    err << "wadpack edit: ended by signal " << signal;
  } else {
    err << "wadpack edit: the terminal closed";
  }
  if (Unsaved(editor)) {
    std::string written;
    if (const std::string problem = SaveBeside(document, editor.canvas, written); problem.empty()) {
      err << "; the changes since the last save are in " << pack::VisibleText(written) << ", "
          << pack::VisibleText(document.path) << " is as it was\n";
    } else {
      err << "; the changes since the last save are lost: " << problem << "\n";
    }
  } else {
    err << "\n";
  }
  return signal != 0 ? 128 + signal : pack::kFailure;
}

}  // namespace

int EditDocument(Document& document, std::ostream& err) {
  Editor editor = Open(document.canvas);
  if (document.shownFirst > 0) {
    editor.row = std::clamp(document.shownFirst - 1, 0, editor.canvas.rows - 1);
    editor.top = std::clamp(editor.row, 0, editor.canvas.rows - kViewRows);
  }
  editor.message = ForStatus(document.notice);
  int signal = 0;
  bool inputEnded = false;
  sigset_t maskBefore{};
  // Held from the end of the session until the work is kept: once the terminal is given
  // back, an ending signal ends the process at once, and a hang-up brings
  // a second one (the shell passes its own on).
  const sigset_t ending = host::EndingSignalSet();
  const SessionClock::time_point started = SessionClock::now();
  {
    const TerminalTaken taken;
    try {
      Drawn drawn;
      bool quit = false;
      while (!quit) {
        // A closed terminal whose SIGHUP is ignored (nohup) ends the input all the same.
        if (terminal::InputEnded()) {
          inputEnded = true;
          sigprocmask(SIG_BLOCK, &ending, &maskBefore);
          break;
        }
        Draw(editor, document, drawn);
        // Every key typed ahead (a paste, keys that came in one read) is taken before the next
        // frame, which shows them all at once; a save is shown before the keys after it.
        Action action = TakeKey(editor, terminal::ReadKey(-1), started);
        for (;;) {
          if (action == Action::kQuit) quit = true;
          if (action == Action::kSave) SaveNow(editor, document);
          if (action == Action::kSaveAs) SaveAsNow(editor, document);
          if (action == Action::kSaveAndQuit && SaveNow(editor, document)) quit = true;
          if (quit || action != Action::kNone || !terminal::KeyWaiting()) break;
          action = TakeKey(editor, terminal::ReadKey(0), started);
        }
      }
    } catch (const fault::Interrupted& interrupted) {
      signal = interrupted.signal;
      sigprocmask(SIG_BLOCK, &ending, &maskBefore);
    }
  }
  if (signal == 0 && !inputEnded) return pack::kSuccess;
  const int status = EndedFromOutside(editor, document, signal, err);
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  return status;
}

namespace {

// `wadpack edit FILE [NAME]`: the arguments after `edit`.
int RunEdit(const std::vector<std::string>& arguments, std::ostream& err) {
  // RunCommand passes one or two arguments, so the first one exists.
  const std::string& file = arguments[0];
  std::string path = file;
  Form form = FormOfPath(file);
  int shownFirst = 0;
  if (pack::IsManifestPath(file)) {
    if (arguments.size() < 2) {
      err << "wadpack edit: " << pack::VisibleText(file) << " is a manifest: name the screen to edit after it\n";
      return pack::kUsage;
    }
    if (std::string problem = FindManifestScreen(file, arguments[1], path, form, shownFirst); !problem.empty()) {
      // The problem may already end its own line, so a newline is added only where it is missing.
      err << "wadpack edit: " << problem << (problem.back() == '\n' ? "" : "\n");
      return pack::kFailure;
    }
  } else if (arguments.size() > 1) {
    err << "wadpack edit: a NAME is given only after a manifest\n";
    return pack::kUsage;
  }
  Document document;
  if (std::string problem = Load(path, form, document); !problem.empty()) {
    err << "wadpack edit: " << problem << "\n";
    return pack::kFailure;
  }
  document.shownFirst = shownFirst;
  // Checked after loading, so a bad file is reported even without a terminal.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    err << "wadpack edit: the editor needs a terminal on standard input and output\n";
    return pack::kFailure;
  }
  return EditDocument(document, err);
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // With any other number of arguments, `edit` goes to the packer like every other command, its
  // name still in front.
  if (!arguments.empty() && arguments[0] == "edit" && (arguments.size() == 2 || arguments.size() == 3)) {
    return RunEdit(std::vector<std::string>(arguments.begin() + 1, arguments.end()), err);
  }
  return pack::RunWadpack(arguments, out, err);
}

}  // namespace edit
