// UTF-8 decoding and the way back from glyphs to code page 437 bytes.
#include "tools/cp437_text.h"

#include <cstdint>
#include <optional>

#include "console/cp437.h"

namespace pack {
namespace {

struct Decoded {
  char32_t codePoint;
  size_t length;  // 0: not valid UTF-8
};

// Needs at < text.size(), since the lead byte is read unchecked. The returned length is also how
// far the caller advances. E2 96 88 gives 2, then 0x96, then 0x2588, with length 3.
Decoded DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t value = 0;
  // C0 and C1 are left out because they could only spell values below 0x80, so two-byte forms need
  // no over-long test later.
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
    return {0, 0};
  }
  // A sequence cut off by the end of the text fails here, before the loop can read past it.
  if (at + length > text.size()) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Over-long forms and surrogates are not characters.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  // E0 80 80 decodes to 0 and is refused as over-long. The upper limit matters because lead F4 can
  // still reach 0x13FFFF.
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {0, 0};
  return {value, length};
}

// The cell symbols of the control codes count as characters in screens and texts; the
// console's own mapping leaves them out because a typed symbol must not become a control key.
std::optional<uint8_t> SymbolCode(char32_t codePoint) {
  // Searches the byte-to-glyph mapping backwards. Code 0 is not tried, so no symbol ever yields a
  // NUL byte.
  for (int c = 1; c < 32; ++c) {
    if (cp437::ToUnicode(static_cast<uint8_t>(c)) == codePoint) return static_cast<uint8_t>(c);
  }
  if (cp437::ToUnicode(127) == codePoint) return static_cast<uint8_t>(127);
  return std::nullopt;
}

std::string Hex(char32_t codePoint) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Starts at the top digit: four digits up to U+FFFF, six above, so a tab gives U+0009 and
  // 0x1F600 gives U+01F600.
  for (int shift = codePoint > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += kDigits[(codePoint >> shift) & 0xF];
  return "U+" + out;
}

}  // namespace

// Stops at the first problem, leaving the bytes converted so far in the result. Positions in
// messages count code points from 1, not bytes.
Converted ToCp437(std::string_view utf8) {
  Converted result;
  size_t column = 1;
  for (size_t at = 0; at < utf8.size(); ++column) {
    const Decoded decoded = DecodeUtf8(utf8, at);
    if (decoded.length == 0) {
      result.problem = "character " + std::to_string(column) + " is not valid UTF-8";
      return result;
    }
    const char32_t codePoint = decoded.codePoint;
    // Raw control codes are refused before any lookup; bytes 1 to 31 and 127 can still be produced
    // from their symbols through SymbolCode.
    if (codePoint < 32 || codePoint == 127) {
      result.problem = "character " + std::to_string(column) + " is a control character (" + Hex(codePoint) +
                       (codePoint == '\t' ? ", a tab: use blanks)" : ")");
      return result;
    }
    std::optional<uint8_t> byte = cp437::FromUnicode(codePoint);
    if (!byte) byte = SymbolCode(codePoint);
    if (!byte) {
      result.problem = "character " + std::to_string(column) + " (" + std::string(utf8.substr(at, decoded.length)) +
                       ", " + Hex(codePoint) + ") has no code page 437 form";
      return result;
    }
    result.bytes += static_cast<char>(*byte);
    at += decoded.length;
  }
  return result;
}

// Control bytes come out as their glyphs here, whereas Visible escapes them.
std::string ToUtf8(std::string_view cp437Bytes) {
  std::string out;
  for (char c : cp437Bytes) out += cp437::Utf8Glyph(static_cast<uint8_t>(c));
  return out;
}

std::string Visible(std::string_view cp437Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : cp437Bytes) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the < 32 test and index
    // kDigits out of range.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      // Always two digits: 0x1B becomes \x1B, from 1 and 0xB.
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    } else {
      out += cp437::Utf8Glyph(byte);
    }
  }
  return out;
}

}  // namespace pack
