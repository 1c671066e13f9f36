// UTF-8 decoding and the way back from glyphs to code page 437 bytes.
#include "pack/cp437_text.h"

#include <cstdint>
#include <optional>

#include "console/cp437.h"

namespace pack {
namespace {

// Turns UTF-8 into code page 437 bytes and back, and makes outside text printable. ToCp437 decodes
// one character at a time and stops at the first it cannot store, leaving the bytes converted so
// far beside the problem. Its messages run the offending character through VisibleText.
std::string Hex(char32_t codePoint) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Four digits, or six above U+FFFF: a tab gives U+0009, and 0x1F600 starts at shift 20 and gives
  // U+01F600.
  for (int shift = codePoint > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += kDigits[(codePoint >> shift) & 0xF];
  return "U+" + out;
}

std::string Escaped(char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  // char may be signed; without the cast a byte above 127 would give a negative index.
  const auto byte = static_cast<uint8_t>(c);
  return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

}  // namespace

Converted ToCp437(std::string_view utf8) {
  Converted result;
  // Counts characters, not bytes, so the place in a message stays right after multi-byte
  // characters.
  size_t column = 1;
  for (size_t at = 0; at < utf8.size(); ++column) {
    const cp437::Utf8Character decoded = cp437::DecodeUtf8(utf8.substr(at));
    if (!decoded.valid) {
      result.problem = "character " + std::to_string(column) + " is not valid UTF-8";
      return result;
    }
    const char32_t codePoint = decoded.codePoint;
    if (codePoint < 32 || codePoint == 127) {
      result.problem = "character " + std::to_string(column) + " is a control character (" + Hex(codePoint) +
                       (codePoint == '\t' ? ", a tab: use blanks)" : ")");
      return result;
    }
    const std::optional<uint8_t> byte = cp437::FromUnicode(codePoint);
    if (!byte) {
      result.problem = "character " + std::to_string(column) + " (" + VisibleText(utf8.substr(at, decoded.length)) +
                       ", " + Hex(codePoint) + ") has no code page 437 form";
      return result;
    }
    result.bytes += static_cast<char>(*byte);
    at += decoded.length;
  }
  return result;
}

std::string ToUtf8(std::string_view cp437Bytes) {
  std::string out;
  for (char c : cp437Bytes) out += cp437::Utf8Glyph(static_cast<uint8_t>(c));
  return out;
}

std::string Visible(std::string_view cp437Bytes) {
  std::string out;
  for (char c : cp437Bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      out += Escaped(c);
    } else {
      out += cp437::Utf8Glyph(byte);
    }
  }
  return out;
}

std::string VisibleText(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const cp437::Utf8Character decoded = cp437::DecodeUtf8(bytes.substr(at));
    const char32_t codePoint = decoded.codePoint;
    const bool control = codePoint < 32 || (codePoint >= 127 && codePoint < 160);
    if (!decoded.valid || decoded.length == 0 || control) {
      // A control or a stray byte: escape this byte only, so the rest still reads as text.
      const size_t length = decoded.valid && control ? decoded.length : 1;
      // A valid U+009B is two bytes and comes out as \xC2\x9B. An invalid byte moves on by one, so
      // the loop advances even where the decoder reports length 0.
      for (size_t i = 0; i < length; ++i) out += Escaped(bytes[at + i]);
      at += length;
    } else {
      out += bytes.substr(at, decoded.length);
      at += decoded.length;
    }
  }
  return out;
}

}  // namespace pack
