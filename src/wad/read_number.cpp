// Number reading as the key definition texts need it.
#include "wad/read_number.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/fault.h"

namespace wad {
namespace {

// Digits beyond these only scale the value; they do not change its digits.
constexpr int kSignificantDigits = 18;
// Far beyond any double, small enough never to overflow while digits are added.
constexpr int64_t kExponentLimit = 100000;

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsInnerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// After the "&": H for hexadecimal, O for octal, and anything else starts octal digits.
// Past 32 bits it stops and says so in `overflow`.
double ReadBased(const std::string& text, size_t& at, bool& digits, bool& overflow) {
  int base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
    ++at;
  }
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) break;
    digits = true;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      return 0;
    }
  }
  // Up to 16 bits the value is a 16-bit two's complement, up to 32 bits a 32-bit one.
  if (value <= 0xFFFFu) return static_cast<int16_t>(static_cast<uint16_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

size_t SkipInnerBlanks(const std::string& text, size_t at) {
  while (at < text.size() && IsInnerBlank(text[at])) ++at;
  return at;
}

double ReadDecimal(const std::string& text, size_t& at, bool& anyDigit) {
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') {
    negative = text[at] == '-';
    ++at;
  }
  // The value is digits x 10^exponent; only the first significant digits are kept.
  std::string digits;
  int64_t exponent = 0;
  bool seenPoint = false;
  for (at = SkipInnerBlanks(text, at); at < text.size(); at = SkipInnerBlanks(text, at + 1)) {
    const char c = text[at];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (IsDigit(c)) {
      anyDigit = true;
      if (digits.empty() && c == '0') {
        if (seenPoint) --exponent;
      } else if (static_cast<int>(digits.size()) < kSignificantDigits) {
        digits.push_back(c);
        if (seenPoint) --exponent;
      } else if (!seenPoint) {
        ++exponent;
      }
    } else {
      break;
    }
  }
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    at = SkipInnerBlanks(text, at + 1);
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at] == '-';
      at = SkipInnerBlanks(text, at + 1);
    }
    int64_t written = 0;
    for (; at < text.size() && IsDigit(text[at]); at = SkipInnerBlanks(text, at + 1)) {
      if (written < kExponentLimit) written = written * 10 + (text[at] - '0');
    }
    exponent += negativeExponent ? -written : written;
  }
  if (digits.empty()) return 0.0;
  // strtod rounds the decimal digits correctly; the text holds no locale-dependent point.
  const std::string literal = digits + "e" + std::to_string(exponent);
  const double magnitude = std::strtod(literal.c_str(), nullptr);
  return negative ? -magnitude : magnitude;
}

// Half-way values go to the even neighbour, as the default rounding mode does.
double RoundHalfEven(double value) { return std::nearbyint(value); }

}  // namespace

std::optional<NumberRead> TryReadNumber(const std::string& text) {
  NumberRead read{0.0, 0, false};
  size_t& at = read.end;
  while (at < text.size() && IsLeadingBlank(text[at])) ++at;
  if (at == text.size()) return read;
  if (text[at] == '&') {
    ++at;
    bool overflow = false;
    read.value = ReadBased(text, at, read.digits, overflow);
    if (overflow) return std::nullopt;
  } else {
    read.value = ReadDecimal(text, at, read.digits);
  }
  return read;
}

NumberRead ReadNumberText(const std::string& text) {
  const std::optional<NumberRead> read = TryReadNumber(text);
  if (!read) fault::RaiseFault(fault::kOverflow);
  return *read;
}

double ReadNumber(const std::string& text) { return ReadNumberText(text).value; }

template <typename Integer>
std::optional<Integer> TryRound(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= std::numeric_limits<Integer>::min() && rounded <= std::numeric_limits<Integer>::max())) {
    return std::nullopt;
  }
  return static_cast<Integer>(rounded);
}

std::optional<int16_t> TryRoundToInt16(double value) { return TryRound<int16_t>(value); }
std::optional<int32_t> TryRoundToInt32(double value) { return TryRound<int32_t>(value); }

int16_t RoundToInt16(double value) {
  const std::optional<int16_t> rounded = TryRoundToInt16(value);
  if (!rounded) fault::RaiseFault(fault::kOverflow);
  return *rounded;
}

int32_t RoundToInt32(double value) {
  const std::optional<int32_t> rounded = TryRoundToInt32(value);
  if (!rounded) fault::RaiseFault(fault::kOverflow);
  return *rounded;
}

}  // namespace wad
