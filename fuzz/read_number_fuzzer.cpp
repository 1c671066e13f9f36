// ReadNumber and its two roundings on any text. The reader may refuse only with fault 6
// (an &-number beyond 32 bits); a rounding returns the nearest integer, halves to the even
// one, or refuses with fault 6 exactly when that integer does not fit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/fault.h"
#include "wad/read_number.h"

namespace {

[[noreturn]] void Finding(const char* what, double value) {
  std::fprintf(stderr, "finding: %s (value %.17g)\n", what, value);
  std::abort();
}

template <typename Integer>
void CheckRounding(double value, Integer (*round)(double)) {
  const double nearest = std::nearbyint(value);
  const bool fits = nearest >= std::numeric_limits<Integer>::min() && nearest <= std::numeric_limits<Integer>::max();
  try {
    const Integer rounded = round(value);
    if (!fits) Finding("a value out of range was rounded", value);
    const double distance = std::fabs(static_cast<double>(rounded) - value);
    if (distance > 0.5) Finding("the rounding is not the nearest integer", value);
    if (distance == 0.5 && rounded % 2 != 0) Finding("a half went to the odd neighbour", value);
  } catch (const fault::Fault& failure) {
    if (failure.number != fault::kOverflow) Finding("the rounding raised a fault other than 6", value);
    if (fits) Finding("a value in range was refused", value);
  }
}

// Plain decimal integers of up to 15 digits are exact in a double: they must read as themselves.
void CheckPlainInteger(const std::string& text, double value) {
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool sign = i == 0 && (text[i] == '-' || text[i] == '+');
    if (!sign && (text[i] < '0' || text[i] > '9')) return;
    if (!sign) ++digits;
  }
  if (digits == 0 || digits > 15) return;
  if (value != static_cast<double>(std::strtoll(text.c_str(), nullptr, 10))) Finding("a plain integer misread", value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  try {
    value = wad::ReadNumber(text);
  } catch (const fault::Fault& failure) {
    if (failure.number != fault::kOverflow) Finding("the reader raised a fault other than 6", 0);
    return 0;
  }
  CheckPlainInteger(text, value);
  CheckRounding<int16_t>(value, wad::RoundToInt16);
  CheckRounding<int32_t>(value, wad::RoundToInt32);
  return 0;
}
