// Decoding a stored field, and the first-command pass's trimming of it.
#include "wad/field.h"

#include "base/fault.h"
#include "base/text.h"

namespace wad {

std::string DecodeField(const std::string& field) {
  if (field.empty()) fault::RaiseFault(fault::kIllegalFunctionCall);
  const size_t length = static_cast<unsigned char>(field[0]);
  return field.substr(1, length);
}

// Trimming only the end keeps the length byte, so a text of 32 characters (whose length byte
// is a blank) is read whole.
std::string StartUpField(const std::string& field) {
  if (base::TrimBlanks(field).empty()) return "";
  return field.substr(0, 1) + base::TrimTrailingBlanks(field.substr(1));
}

}  // namespace wad
