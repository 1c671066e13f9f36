// Writing a key definition's stored field, the inverse of decoding one.
#pragma once

#include <cstddef>
#include <string>

namespace wad {

// The stored field of `bytes` bytes for a text: its length byte, the text, then zero bytes.
// Zero filler, unlike blanks, survives the trimming of start-up fields, so a text ending in a
// blank keeps it. The text must fit: at most `bytes` - 1 characters.
std::string EncodeField(const std::string& text, size_t bytes);

}  // namespace wad
