// Text with colour mark-up: "~" and one code character change colours, end the line or
// draw a pair of blinking blocks; everything else is printed as it stands.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace console {

// A colour code sets both colours; a background code (no foreground) keeps the foreground.
// A foreground of 16 or more blinks.
struct ColourCode {
  char code;
  std::optional<int> foreground;
  int background;
};
// Every colour code; "~Z" (two blinking blocks), "~!" (a new line) and the codes not listed,
// which print themselves, are not colours.
extern const std::array<ColourCode, 37> kColourCodes;

// Prints from the cursor in the current colours; the colours last set stay in force.
void PrintMarkup(const std::string& text);

}  // namespace console
