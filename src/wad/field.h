// The stored fields of a key definition: a length byte, then the text.
#pragma once

#include <string>

namespace wad {

// The text after the length byte, at most as many characters as it says. Empty is fault 5.
std::string DecodeField(const std::string& field);

// A field as the first-command pass hands it over: the length byte stays, even when it is a
// blank, and the blanks at the end go; a field of blanks alone becomes empty (fault 5 for a
// behaviour that decodes it). Bound to a key, a field is handed over whole.
std::string StartUpField(const std::string& field);

}  // namespace wad
