// Code page 437, the character set of every cell and key, against Unicode: the glyph a cell
// is drawn with (UTF-8, or a close ASCII stand-in), and the character a typed one becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cp437 {

// The glyph of the character; code 0 draws as a blank, codes 1-31 and 127 as their symbols.
char32_t ToUnicode(uint8_t character);
// The same glyph encoded as UTF-8 (one to three bytes, never a control character).
std::string_view Utf8Glyph(uint8_t character);
// A printable ASCII character that looks like the glyph, for terminals without UTF-8.
char AsciiStandIn(uint8_t character);

// The character a typed code point stands for. The symbols of codes 1-31 and 127 are not
// mapped back: a typed arrow or heart must not arrive as a control key.
std::optional<uint8_t> FromUnicode(char32_t codePoint);

}  // namespace cp437
