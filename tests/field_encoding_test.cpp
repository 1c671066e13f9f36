// Stored fields written: their bytes, and the way back through decoding.
#include "wad/field_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "wad/field.h"
#include "wad/format.h"

namespace {

TEST(EncodeField, WritesTheLengthTheTextAndZeroFillerThatDecodesBack) {
  // The length byte, five letters and nine zeros make 15 bytes, so this line also pins the value
  // of kDs1Bytes.
  EXPECT_EQ(wad::EncodeField("HELLO", wad::kDs1Bytes), std::string("\x05HELLO") + std::string(9, '\0'));
  // With no text the length byte is zero too, so the whole field is zeros.
  EXPECT_EQ(wad::EncodeField("", 3), std::string(3, '\0'));
  for (const std::string text : {"A", "ends in a blank ", "exactly fourteen"}) {
    // Texts are cut to the width before encoding, so the decoded text can be compared whole.
    const std::string fitted = text.substr(0, wad::kDs1Width);
    const std::string field = wad::EncodeField(fitted, wad::kDs1Bytes);
    EXPECT_EQ(field.size(), wad::kDs1Bytes) << text;
    EXPECT_EQ(wad::DecodeField(field), fitted) << text;
  }
  const std::string widest(wad::kDs2Width, '~');
  EXPECT_EQ(wad::DecodeField(wad::EncodeField(widest, wad::kDs2Bytes)), widest);
}

}  // namespace
