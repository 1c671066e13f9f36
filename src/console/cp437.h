// Code page 437, the character set of every cell and key, against Unicode: the glyph a cell
// is drawn with (UTF-8, or a close ASCII stand-in), and the character a typed one becomes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

// The glyph of the character; code 0 draws as a blank, codes 1-31 and 127 as their symbols.
char32_t ToUnicode(uint8_t character);
// The same glyph encoded as UTF-8 (one to three bytes, never a control character).
std::string_view Utf8Glyph(uint8_t character);
// Every glyph's UTF-8 bytes in place, for drawing many cells at once: the first `size` of
// `bytes` are the glyph's.
struct Utf8Bytes {
  std::array<char, 3> bytes;
  uint8_t size;
};
const std::array<Utf8Bytes, 256>& Utf8Glyphs();
// Text for a host that reads UTF-8: characters 128-255 become their glyphs, every other byte
// (controls and code 0 included) stays as it is, so the text means to a shell what it did.
std::string HighToUtf8(std::string_view text);
// A printable ASCII character that looks like the glyph, for terminals without UTF-8.
char AsciiStandIn(uint8_t character);

// The character a typed code point stands for: every glyph a cell is drawn with comes back as
// its code, the symbols of codes 1-31 and 127 included (a typed heart is code 3, as the
// player draws it); nothing for a code point the code page has no glyph for.
std::optional<uint8_t> FromUnicode(char32_t codePoint);

// One UTF-8 character from the start of bytes (which is not empty).
struct Utf8Character {
  char32_t codePoint;
  size_t length;  // bytes it takes; 0 when the bytes end inside it, so more may follow
  bool valid;     // false: not a character (bad or over-long form, surrogate); drop length bytes
};
Utf8Character DecodeUtf8(std::string_view bytes);
// UTF-8 text (a message, a command line) as the bytes a cell shows: "?" for a character the
// code page lacks, a control character and bytes that are not UTF-8.
std::string FromUtf8(std::string_view utf8);

}  // namespace cp437
