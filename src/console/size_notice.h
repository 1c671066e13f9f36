// The notice a terminal smaller than the console gets on its last row: what size the screen
// needs and what size there is, in reverse video, until the terminal is large enough.
#pragma once

#include <string>

namespace size_notice {

// True when a terminal of this size cuts part of the 80 x 25 console off.
bool Needed(int rows, int columns);

// The text for a terminal of this size, cut to its width, naming the program that needs it.
std::string Text(int rows, int columns, const char* program = "wadplay");

// The bytes that draw the notice on the terminal's last row, and those that take it away
// again (the row left blank in default colours, for the console's cells to be drawn over).
std::string Draw(int rows, int columns, const char* program = "wadplay");
std::string Erase(int rows);

}  // namespace size_notice
