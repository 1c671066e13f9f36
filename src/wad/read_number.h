// Numbers in key definition texts: the reader and its two roundings to integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wad {

// Reads the number at the start of the text (after blanks): decimal with sign, point and
// E/D exponent, or &H hexadecimal, &O or & octal. Reading stops at the first character that
// cannot continue it; a text without digits reads 0. An &-number beyond 32 bits is fault 6.
double ReadNumber(const std::string& text);

// The same reading, and how far it went: a text is wholly a number when the reading took
// digits and stopped only at its end.
struct NumberRead {
  double value;
  size_t end;   // where the reading stopped; the rest of the text is ignored
  bool digits;  // some digit was read
};
NumberRead ReadNumberText(const std::string& text);
// The same reading for a caller that checks texts rather than runs them: nullopt where it
// would be fault 6.
std::optional<NumberRead> TryReadNumber(const std::string& text);

// To the nearest integer, halves to the even one; outside the type's range is fault 6.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);
// The same roundings, nullopt where they would be fault 6.
std::optional<int16_t> TryRoundToInt16(double value);
std::optional<int32_t> TryRoundToInt32(double value);

}  // namespace wad
