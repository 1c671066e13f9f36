// Text with colour mark-up: "~" and one code character change colours, end the line or
// draw a pair of blinking blocks; everything else is printed as it stands.
#pragma once

#include <string>

namespace console {

// Prints from the cursor in the current colours; the colours last set stay in force.
void PrintMarkup(const std::string& text);

}  // namespace console
