// The editing session on the terminal: the canvas drawn by the player's presenter into the
// console model, a status line below it, keys read until the editor quits.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "edit/document.h"

namespace edit {

// wadpack's commands: `edit FILE [NAME]` here, every other one by the packer.
int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Edits the document on the terminal until Ctrl-Q; the terminal is given back on every way
// out. Returns the exit status: 0, or 128 + the signal that ended the session.
int EditDocument(Document& document, std::ostream& err);

// The view as the session draws it into the console model: the canvas rows from the view's
// top, the selection in reverse colours, the character table over them when it is open.
void DrawView(const Editor& editor);

// The note the status line ends with: where the view stands in tall art, and the rows a
// manifest's ansi item shows.
std::string ViewNote(const Editor& editor, const Document& document);

}  // namespace edit
