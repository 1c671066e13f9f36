// The seam between the console model and a terminal. Two translation units define it,
// chosen at link time: the real terminal for the player, a scripted one for the tests.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

struct Position {
  int row;     // 1-based
  int column;  // 1-based
};

// Takes the terminal (raw keys, saved settings). With clearFirst false the console starts at
// the terminal's own cursor, which is returned; otherwise the returned position is (1, 1).
Position Open(bool clearFirst);
// Gives the terminal back as it was found: saved settings, default colours, visible cursor.
void Close();

// Draws whatever of the console model changed since the last call.
void Present();
// Waits at most waitMilliseconds for a key (negative: without limit), or until the descriptor
// `wake` becomes readable (-1: none). Returns "" for none, one character, code 0 plus the
// scan code for an extended key, or kRefusedKey for a typed character the console has no
// code for (which the console answers).
std::string ReadKey(int waitMilliseconds, int wake = -1);
// Code 0 and a scan code no key has.
inline constexpr std::string_view kRefusedKey{"\0\xFF", 2};
// True when a key was typed ahead and is waiting to be read (a refused one too): the frame can
// wait for it.
bool KeyWaiting();
// Sounds one tone of `duration` ticks and returns while it sounds; waits for the one before.
void Tone(int frequency, int duration);

// Around a command that shares the terminal. TakeBack returns where the command left the cursor.
void HandOver();
Position TakeBack();

// The window rows of the model scrolled up by one; the terminal scrolls the same rows.
void Scrolled(int top, int bottom);
// The model wrote `count` cells from cell `first` (0-1999), whether or not their values
// changed. Where the terminal shows text the player did not draw (a command's output, what
// was there at start), only written cells are drawn over it.
void Wrote(int first, int count);

// For the screen editor, which draws below the console and takes the mouse:
// From the next Open to Close, the run draws on the terminal's alternate screen where the
// terminal has one (the terminal shows what it showed before once it is given back), and the
// notice of a terminal too small names `program`.
void UseAlternateScreen(const char* program);
// The terminal's rows (25 when the output is no terminal).
int Rows();
// Draws code page 437 text on terminal row `row` (1-based) from column 1, each character in
// its attribute of `attributes`, blank to the terminal's width in the last one: below the
// console (only the cells that changed since the last call), or over one of its rows until
// the next frame draws that row again. The terminal's cursor stays where the frame put it.
// Nothing when the terminal has no such row.
void DrawLine(int row, const std::string& text, const std::string& attributes);
// Clicks and drags of the left button come as keys (SGR reports) from now on, or no more.
// Close and every way out of the run turn them off again.
void EditorKeys(bool on);
// True once the input has ended (a closed terminal, whether or not a SIGHUP came): every read
// then answers Esc at once.
bool InputEnded();

}  // namespace terminal
