// The terminal seam of the packer: it renders screens into the console model and never
// shows them, so every terminal operation is inert.
#include "console/terminal.h"

namespace terminal {

Position Open(bool) { return Position{1, 1}; }
void Close() {}
void Present() {}
// Esc, so that anything waiting for a key ends at once.
std::string ReadKey(int, int) { return "\x1b"; }
bool KeyWaiting() { return false; }
void Tone(int, int) {}
void HandOver() {}
Position TakeBack() { return Position{1, 1}; }
void Scrolled(int, int) {}
void Wrote(int, int) {}
int Rows() { return 25; }
void UseAlternateScreen(const char*) {}
void DrawLine(int, const std::string&, const std::string&) {}
void EditorKeys(bool) {}
bool InputEnded() { return true; }

}  // namespace terminal
