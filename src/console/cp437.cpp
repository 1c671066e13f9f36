// The code page 437 tables.
#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <string>

namespace cp437 {
namespace {

// Unicode glyphs of codes 0-31 (0 is a blank), 127 and 128-255; 32-126 are ASCII.
constexpr std::array<char16_t, 32> kLow = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                           0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                           0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                           0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kHouse = 0x2302;
// Indexed by code minus 128, so the first entry, 0x00C7, is code 128 and the last is code 255.
// FromUnicode searches the same table backwards, so each glyph may stand here only once.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII look-alikes of codes 0-31 and 128-255, in the same order as the glyphs above.
constexpr std::string_view kLowStandIns = " oO*****#o#mfdd*><|!PS_|^v><L-^v";
// Sixteen characters to a row: the second row starts at code 144.
constexpr std::string_view kHighStandIns =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8one"
    "=+><()/~o..vn2# ";
static_assert(kLowStandIns.size() == 32 && kHighStandIns.size() == 128);

// Typed characters that stand for the same letter as a glyph above (Greek beta for the sharp
// s that the code page uses for it, the micro sign's Greek twin, and so on).
struct Alias {
  char32_t codePoint;
  uint8_t character;
};
// FromUnicode reads these only after the glyph tables have failed, so an alias cannot displace a
// real glyph.
constexpr std::array<Alias, 6> kAliases = {
    {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x2211, 0xE4}, {0x2208, 0xEE}, {0x03D5, 0xED}}};

// Handles code points up to 0xFFFF, which the char16_t tables guarantee. 0x263A takes the last
// branch and gives E2 98 BA.
std::string EncodeUtf8(char32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

const std::array<Utf8Bytes, 256>& Utf8Table() {
  // Built once, on first use, and never changed afterwards, so the views Utf8Glyph hands out stay
  // valid while the program runs.
  static const std::array<Utf8Bytes, 256> table = [] {
    std::array<Utf8Bytes, 256> glyphs{};
    for (int c = 0; c < 256; ++c) {
      const std::string encoded = EncodeUtf8(ToUnicode(static_cast<uint8_t>(c)));
      std::copy(encoded.begin(), encoded.end(), glyphs[c].bytes.begin());
      glyphs[c].size = static_cast<uint8_t>(encoded.size());
    }
    return glyphs;
  }();
  return table;
}

}  // namespace

char32_t ToUnicode(uint8_t character) {
  if (character < 32) return kLow[character];
  if (character == 127) return kHouse;
  if (character < 127) return character;
  // Only 128-255 get this far, which keeps the index within 0-127.
  return kHigh[character - 128];
}

const std::array<Utf8Bytes, 256>& Utf8Glyphs() { return Utf8Table(); }

std::string_view Utf8Glyph(uint8_t character) {
  const Utf8Bytes& glyph = Utf8Table()[character];
  // The view covers `size` bytes with no terminating zero after them.
  return {glyph.bytes.data(), glyph.size};
}

std::string HighToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, codes from 128 up are negative and would pass the test below as ASCII
    // without this cast.
    const auto character = static_cast<uint8_t>(c);
    if (character < 128) {
      out += c;
    } else {
      out += Utf8Glyph(character);
    }
  }
  return out;
}

char AsciiStandIn(uint8_t character) {
  if (character < 32) return kLowStandIns[character];
  if (character == 127) return '^';
  if (character < 127) return static_cast<char>(character);
  return kHighStandIns[character - 128];
}

std::optional<uint8_t> FromUnicode(char32_t codePoint) {
  if (codePoint >= 32 && codePoint < 127) return static_cast<uint8_t>(codePoint);
  for (int c = 128; c < 256; ++c) {
    if (kHigh[c - 128] == codePoint) return static_cast<uint8_t>(c);
  }
  // Code 0 is drawn as a blank, which is code 32.
  for (int c = 1; c < 32; ++c) {
    if (kLow[c] == codePoint) return static_cast<uint8_t>(c);
  }
  if (codePoint == kHouse) return 127;
  for (const Alias& alias : kAliases) {
    if (alias.codePoint == codePoint) return alias.character;
  }
  // Control code points end here too: the tables hold nothing below 0x20, and 127 is reached only
  // through its glyph.
  return std::nullopt;
}

Utf8Character DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t value = 0;
  // C0 and C1 could only start over-long forms of ASCII, 80 to BF are continuation bytes, and F5
  // and up would exceed 0x10FFFF; all of them are dropped singly below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {0, 1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {0, 0, false};
    const auto continuation = static_cast<uint8_t>(bytes[i]);
    // Length i leaves the offending byte unread: for C3 41 only C3 is dropped, and 41 is then
    // decoded as "A".
    if ((continuation & 0xC0) != 0x80) return {0, i, false};
    value = (value << 6) | (continuation & 0x3F);
  }
  // Two-byte forms need no check, as their lead starts at C2. E0 80 AF gives 0x2F, below 0x800,
  // and is refused.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {0, length, false};
  return {value, length, true};
}

std::string FromUtf8(std::string_view utf8) {
  std::string text;
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    const std::optional<uint8_t> shown =
        character.valid && character.length > 0 ? FromUnicode(character.codePoint) : std::nullopt;
    // Glyphs of codes 1-31 also become "?", so the result never holds a byte below 32.
    text += shown && *shown >= 32 ? static_cast<char>(*shown) : '?';
    // A character cut off by the end of the text has length 0; taking at least one byte keeps the
    // loop moving. A final E2 98 therefore gives two question marks.
    utf8.remove_prefix(std::min(std::max<size_t>(character.length, 1), utf8.size()));
  }
  return text;
}

}  // namespace cp437
