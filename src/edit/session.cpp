// The editing session and the packer's `edit` command.
#include "edit/session.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fault.h"
#include "console/console.h"
#include "console/input.h"
#include "console/terminal.h"
#include "pack/cp437_text.h"
#include "pack/source.h"
#include "pack/wadpack.h"

namespace edit {
namespace {

constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
constexpr uint8_t kTableAttribute = 0x1F;   // white on blue
constexpr uint8_t kTablePointer = 0x4F;     // white on red
constexpr int kStatusRow = kViewRows + 1;

uint8_t Reversed(uint8_t attribute) {
  return static_cast<uint8_t>((attribute & 0x80) | ((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07));
}

void PutViewCell(int row, int column, uint8_t character, uint8_t attribute) {
  console::PutCell(row * kColumns + column, character, attribute);
}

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
        character = static_cast<uint8_t>((row - 1) * 16 + (column - 2) / 2);
        if (character == editor.tableCharacter) attribute = kTablePointer;
      }
      PutViewCell(kTableTop + row, kTableLeft + column, character, attribute);
    }
  }
}

// The status line as code page 437 bytes, cut to the console's width.
std::string StatusBytes(const Editor& editor, const std::string& note) {
  std::string line = StatusLine(editor, note);
  if (line.size() > static_cast<size_t>(kColumns)) line.resize(kColumns);
  return line;
}

// Messages come in UTF-8 (paths as the user typed them); the status line takes code page 437.
std::string ForStatus(const std::string& utf8) {
  const pack::Converted converted = pack::ToCp437(utf8);
  return converted.problem.empty() ? converted.bytes : utf8;
}

void Draw(const Editor& editor, const Document& document) {
  DrawView(editor);
  console::SetCursor(editor.row - editor.top + 1, editor.column + 1);
  console::Present();
  const int rows = terminal::Rows();
  const std::string status = StatusBytes(editor, ViewNote(editor, document));
  if (rows > kViewRows) {
    terminal::DrawLine(kStatusRow, status, kStatusAttribute);
  } else if (rows == kViewRows && (editor.showStatus || !editor.message.empty())) {
    // Over the canvas's last row until the next key, which draws that row again.
    terminal::DrawLine(kViewRows, status, kStatusAttribute);
  }
}

// Saves; the status line says how it went.
bool SaveNow(Editor& editor, Document& document) {
  const std::string problem = Save(document, editor.canvas);
  if (!problem.empty()) {
    editor.message = ForStatus("Not saved: " + problem);
    return false;
  }
  MarkSaved(editor);
  editor.message = ForStatus("Saved " + pack::VisibleText(document.path));
  return true;
}

// Gives the terminal back on every way out of the session, a fault or a signal included.
struct TerminalTaken {
  TerminalTaken() {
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
  const bool selecting = editor.selecting;
  const Rectangle selected = Selection(editor);
  for (int row = 0; row < kViewRows; ++row) {
    const int canvasRow = editor.top + row;
    for (int column = 0; column < kColumns; ++column) {
      const console::Cell cell = editor.canvas.cells[CellAt(canvasRow, column)];
      const bool inside = selecting && canvasRow >= selected.top && canvasRow <= selected.bottom &&
                          column >= selected.left && column <= selected.right;
      PutViewCell(row, column, cell.character, inside ? Reversed(cell.attribute) : cell.attribute);
    }
  }
  if (editor.table) DrawTable(editor);
}

std::string ViewNote(const Editor& editor, const Document& document) {
  std::string note;
  if (editor.table) note = "table: " + std::to_string(editor.tableCharacter) + " Enter";
  if (editor.canvas.rows > kViewRows) {
    if (!note.empty()) note += " ";
    note += "rows " + std::to_string(editor.top + 1) + "-" + std::to_string(editor.top + kViewRows) + "/" +
            std::to_string(editor.canvas.rows);
  }
  if (document.shownFirst > 0) {
    const int last = std::min(document.shownFirst + kViewRows - 1, editor.canvas.rows);
    const bool inside = editor.row + 1 >= document.shownFirst && editor.row + 1 <= last;
    note += " shows " + std::to_string(document.shownFirst) + "-" + std::to_string(last) + (inside ? "\x10" : "");
  }
  return note;
}

int EditDocument(Document& document, std::ostream& err) {
  Editor editor = Open(document.canvas);
  if (document.shownFirst > 0) {
    editor.row = std::clamp(document.shownFirst - 1, 0, editor.canvas.rows - 1);
    editor.top = std::clamp(editor.row, 0, editor.canvas.rows - kViewRows);
  }
  try {
    const TerminalTaken taken;
    for (;;) {
      Draw(editor, document);
      const std::string key = terminal::ReadKey(-1);
      console::CheckSignal();
      if (key == terminal::kRefusedKey) {
        console::RefuseKey();
        continue;
      }
      if (!terminal::KeyWaiting()) console::SoundOwedRejectBeep();
      const Action action = HandleKey(editor, key);
      if (action == Action::kQuit) break;
      if (action == Action::kSave) SaveNow(editor, document);
      if (action == Action::kSaveAndQuit && SaveNow(editor, document)) break;
    }
  } catch (const fault::Interrupted& interrupted) {
    err << "wadpack edit: ended by signal " << interrupted.signal
        << (Unsaved(editor) ? "; the changes since the last save are lost\n" : "\n");
    return 128 + interrupted.signal;
  }
  return pack::kSuccess;
}

namespace {

// `wadpack edit FILE [NAME]`: the arguments after `edit`.
int RunEdit(const std::vector<std::string>& arguments, std::ostream& err) {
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
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    err << "wadpack edit: the editor needs a terminal on standard input and output\n";
    return pack::kFailure;
  }
  return EditDocument(document, err);
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (!arguments.empty() && arguments[0] == "edit" && (arguments.size() == 2 || arguments.size() == 3)) {
    return RunEdit(std::vector<std::string>(arguments.begin() + 1, arguments.end()), err);
  }
  return pack::RunWadpack(arguments, out, err);
}

}  // namespace edit
