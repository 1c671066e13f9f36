// The code page 437 glyphs: printable for every code, right for the ones people look at.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Decodes one UTF-8 character, -1 if the bytes are not exactly one well-formed character.
long DecodeOne(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (bytes.size() != length) return -1;
  long codePoint = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return -1;
    codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
  }
  return codePoint;
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  for (int c = 0; c < 256; ++c) {
    const auto character = static_cast<uint8_t>(c);
    const long codePoint = DecodeOne(cp437::Utf8Glyph(character));
    EXPECT_EQ(codePoint, static_cast<long>(cp437::ToUnicode(character))) << c;
    EXPECT_TRUE(codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0)) << c;
    const char standIn = cp437::AsciiStandIn(character);
    EXPECT_TRUE(standIn >= 0x20 && standIn < 0x7F) << c;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Known {
    uint8_t character;
    const char* utf8;
    char ascii;
  };
  const Known known[] = {{0x00, " ", ' '},      {0x01, "\u263A", 'o'}, {0x03, "\u2665", '*'}, {0x1B, "\u2190", '<'},
                         {0x7F, "\u2302", '^'}, {0x82, "\u00E9", 'e'}, {0x9E, "\u20A7", 'P'}, {0xB0, "\u2591", '#'},
                         {0xC4, "\u2500", '-'}, {0xC9, "\u2554", '+'}, {0xCD, "\u2550", '='}, {0xDB, "\u2588", '#'},
                         {0xE1, "\u00DF", 'B'}, {0xFE, "\u25A0", '#'}, {0xFF, "\u00A0", ' '}};
  for (const Known& k : known) {
    EXPECT_EQ(cp437::Utf8Glyph(k.character), k.utf8) << int{k.character};
    EXPECT_EQ(cp437::AsciiStandIn(k.character), k.ascii) << int{k.character};
  }
}

// Every glyph a cell is drawn with is typed back as its code, the control symbols included.
TEST(Cp437, EveryDrawnGlyphTypedComesBackAsItsCode) {
  for (int c = 1; c < 256; ++c) {
    const auto character = static_cast<uint8_t>(c);
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(character)), character) << c;
  }
  EXPECT_EQ(cp437::FromUnicode(0x20), 32);               // code 0 is drawn as a blank
  EXPECT_FALSE(cp437::FromUnicode(0x20AC).has_value());  // the euro sign came after the code page
}

}  // namespace

TEST(Cp437, TextForTheHostChangesOnlyTheUpperHalf) {
  std::string lower;
  for (int c = 0; c < 128; ++c) lower += static_cast<char>(c);
  EXPECT_EQ(cp437::HighToUtf8(lower), lower);  // code 0, controls and 127 included
  for (int c = 128; c < 256; ++c) {
    const std::string utf8 = cp437::HighToUtf8(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(DecodeOne(utf8), static_cast<long>(cp437::ToUnicode(static_cast<uint8_t>(c)))) << c;
  }
  EXPECT_EQ(cp437::HighToUtf8("na\x8Bve \x9B"), "na\xC3\xAFve \xC2\xA2");
}

TEST(Cp437, DecodesOneUtf8CharacterOrSaysWhatToDrop) {
  struct Case {
    std::string bytes;
    char32_t codePoint;
    size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", 'A', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE2\x95\x94", 0x2554, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xE2\x95", 0, 0, false},      // ends inside: wait for more
      {"\xC3(", 0, 1, false},         // bad continuation: drop the lead
      {"\xFF", 0, 1, false},          // never a lead byte
      {"\xC0\xAF", 0, 1, false},      // over-long two-byte form
      {"\xE0\x80\xAF", 0, 3, false},  // over-long three-byte form
      {"\xED\xA0\x80", 0, 3, false},  // surrogate
  };
  for (const Case& c : cases) {
    const cp437::Utf8Character decoded = cp437::DecodeUtf8(c.bytes);
    EXPECT_EQ(decoded.valid, c.valid) << c.bytes;
    EXPECT_EQ(decoded.length, c.length) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(decoded.codePoint, c.codePoint) << c.bytes;
    }
  }
}
