// The file a screen is edited in: a screen text, a screen image or ANSI art, read into a
// canvas and written back in the same form, safely (the old file stays if the write fails).
#pragma once

#include <string>

#include "edit/editor.h"

namespace edit {

enum class Form { kScreenText, kImage, kAnsi };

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
  int shownFirst = 0;  // a manifest's ansi item shows rows shownFirst to +24 (1-based; 0: none)
};

// The form a path names by its extension: .txt a screen text, .ans ANSI art, anything else
// a screen image.
Form FormOfPath(const std::string& path);

// Reads the file (a missing one gives a blank 80 x 25 screen); "" or why it cannot be edited.
std::string Load(const std::string& path, Form form, Document& document);

// The bytes that save the canvas in the document's form; "" or why the form cannot say it
// (naming the cell).
std::string Encode(const Document& document, const Canvas& canvas, std::string& bytes);

// Writes the canvas to the document's file through a safe replacement; "" or why not (the
// old file then stays as it was).
std::string Save(Document& document, const Canvas& canvas);

// The item NAME of a manifest: its file (beside the manifest) and its form; "" or why not.
std::string FindManifestScreen(const std::string& manifestPath, const std::string& name, std::string& path, Form& form,
                               int& shownFirst);

}  // namespace edit
