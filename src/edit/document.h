// The file a screen is edited in: a screen text, a screen image or ANSI art, read into a
// canvas and written back in the same form, safely (the old file stays if the write fails).
#pragma once

#include <cstdint>
#include <string>

#include "edit/editor.h"

namespace edit {

enum class Form { kScreenText, kImage, kAnsi };

// Which file a name held and when it last changed: a save compares it with what the name
// holds now, so a change made by someone else since is never written over unasked.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

struct Document {
  std::string path;
  Form form = Form::kImage;
  Canvas canvas;      // as read
  std::string bytes;  // the file as read ("" for a new one)
  bool exists = false;
  bool rawCells = false;  // an image file of 4000 bytes of cells, without a header
  std::string sauce;      // ANSI art: what follows the art (comments, SAUCE record)
  // ANSI art with bright backgrounds (iCE colours) and no blinking: bit 7 of the canvas's
  // cells is a bright background, shown and saved as one.
  bool brightBackgrounds = false;
  int shownFirst = 0;        // a manifest's ansi item shows rows shownFirst to +24 (1-based; 0: none)
  FileStamp stamp;           // the file as read or last saved
  FileStamp refused;         // a change a save was refused over once: the next save overwrites it
  std::string replaceAsked;  // a save-as refused over this existing file: given again, it replaces it
  std::string notice;        // said when the editor opens: what the file has that a save changes
};

// The form a path names by its extension: .txt a screen text, .ans ANSI art, anything else
// a screen image.
Form FormOfPath(const std::string& path);

// Reads the file (a missing one gives a blank 80 x 25 screen); "" or why it cannot be edited.
std::string Load(const std::string& path, Form form, Document& document);

// The bytes that save the canvas in the document's form; "" or why the form cannot say it
// (naming the cell).
std::string Encode(const Document& document, const Canvas& canvas, std::string& bytes);

// Writes the canvas to the document's file through a safe replacement (through a symbolic
// link into the file it names); "" or why not (the old file then stays as it was). A file
// changed by someone else since it was read is refused once, and written over the next time.
std::string Save(Document& document, const Canvas& canvas);

// Saves the canvas under another name, in the form its ending names (FormOfPath); the
// document is that file from then on. A file already there is replaced only when its name is
// given twice in a row. "" or why not.
std::string SaveAs(Document& document, const Canvas& canvas, const std::string& path);

// Writes the canvas beside the document's file as FILE.save, or FILE.save.1 and on where that
// name is taken (never over a file), for work that cannot wait for a save: the file itself
// stays as it was. "" and the name written, or why not.
std::string SaveBeside(const Document& document, const Canvas& canvas, std::string& written);

// The item NAME of a manifest: its file (beside the manifest) and its form; "" or why not.
std::string FindManifestScreen(const std::string& manifestPath, const std::string& name, std::string& path, Form& form,
                               int& shownFirst);

}  // namespace edit
