// Numbers read from key definition texts, their roundings, and field decoding.
#include "wad/read_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/fault.h"
#include "support/fault_of.h"
#include "wad/field.h"

namespace {

using testing_support::FaultOf;
using wad::DecodeField;
using wad::ReadNumber;
using wad::RoundToInt16;
using wad::RoundToInt32;

struct NumberCase {
  std::string text;
  double value;
};

TEST(ReadNumber, ReadsEachForm) {
  const NumberCase cases[] = {
      {"", 0},
      {"42", 42},
      {" \t\n7", 7},
      {" 1 2", 12},  // blanks inside a decimal are ignored
      {"1\r2", 12},
      {"- 3", -3},
      {"+4", 4},
      {"-2.5", -2.5},
      {".5", 0.5},
      {"0.05", 0.05},
      {"1.2.3", 1.2},  // a second point ends the number
      {"1E1", 10},
      {"1e-1", 0.1},
      {"1D2", 100},
      {"2.5d+1", 25},
      {"1 E 2", 100},
      {"3E", 3},  // an exponent without digits is 0
      {"abc", 0},
      {"12abc", 12},
      {"-", 0},
      {"+-1", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", -1},  // 16 bits: two's complement
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},  // 17 to 32 bits: 32-bit two's complement
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},  // octal stops at 8
      {"&8", 0},
      {"&H 1", 0},  // no blanks after the ampersand
      {"&", 0},
      {"&Hxyz", 0},
      {" &H10zz", 16},
      {"1E400", HUGE_VAL},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadNumber, CountsEighteenSignificantDigits) {
  // The 19th digit only scales: ...069 reads as ...060, which lies below the half-way
  // point between the doubles 1e18 and 1e18 + 128, while the exact value lies above it.
  EXPECT_EQ(ReadNumber("1000000000000000069"), 1e18);
  EXPECT_EQ(ReadNumber("1.000000000000000112"), 1.0);  // so are fraction digits past the 18th
  // Leading zeros are not significant, before the point or after it.
  EXPECT_EQ(ReadNumber("0000000000000000000001"), 1);
  EXPECT_EQ(ReadNumber("0.0000000000000000000001"), 1e-22);
  EXPECT_EQ(ReadNumber("123456789012345678999999"), 123456789012345678e6);
}

TEST(ReadNumber, BasedNumberBeyondThirtyTwoBitsOverflows) {
  EXPECT_EQ(FaultOf([] { ReadNumber("&H100000000"); }), fault::kOverflow);
  EXPECT_EQ(FaultOf([] { ReadNumber("&777777777777"); }), fault::kOverflow);
}

TEST(Rounding, HalvesGoToEvenAndRangeIsChecked) {
  const struct {
    double value;
    int32_t rounded;
  } cases[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2}, {-3.5, -4},       {0.5, 0},
               {1.5, 2}, {2.4999, 2}, {-0.2, 0},  {32767.4, 32767}, {-32768.5, -32768}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt16(c.value), c.rounded) << c.value;
    EXPECT_EQ(RoundToInt32(c.value), c.rounded) << c.value;
  }
  EXPECT_EQ(RoundToInt32(32768), 32768);
  EXPECT_EQ(RoundToInt32(-2147483648.4), INT32_MIN);
  EXPECT_EQ(RoundToInt32(2147483647.5 - 1), 2147483646);
}

TEST(Rounding, OutOfRangeIsOverflow) {
  for (double value : std::initializer_list<double>{32767.5, -32768.6, 40000.0, 1e300, HUGE_VAL, -HUGE_VAL, NAN}) {
    try {
      RoundToInt16(value);
      ADD_FAILURE() << value;
    } catch (const fault::Fault& raised) {
      EXPECT_EQ(raised.number, fault::kOverflow) << value;
    }
  }
  for (double value : std::initializer_list<double>{2147483647.5, -2147483648.6, 1e10, HUGE_VAL, NAN}) {
    try {
      RoundToInt32(value);
      ADD_FAILURE() << value;
    } catch (const fault::Fault& raised) {
      EXPECT_EQ(raised.number, fault::kOverflow) << value;
    }
  }
}

TEST(DecodeField, TakesTheLengthByteAtItsWord) {
  const struct {
    std::string field;
    std::string text;
  } cases[] = {
      {std::string("\x05HELLO", 6), "HELLO"},
      {std::string("\x05HELLO      ", 12), "HELLO"},  // filler is left behind
      {std::string("\x00HELLO", 6), ""},
      {std::string("\x03", 1), ""},                              // nothing follows the length
      {std::string("\xC8") + "ABCDEFGHIJ   ", "ABCDEFGHIJ   "},  // 200: all that follows
      {std::string("\x20") + std::string(14, ' '), std::string(14, ' ')},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeField(c.field), c.text);
  EXPECT_EQ(FaultOf([] { DecodeField(""); }), fault::kIllegalFunctionCall);
}

}  // namespace
