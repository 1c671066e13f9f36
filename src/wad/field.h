// The stored fields of a key definition: a length byte, then the text.
#pragma once

#include <string>

namespace wad {

// The text after the length byte, at most as many characters as it says. Empty is fault 5.
std::string DecodeField(const std::string& field);

}  // namespace wad
