// Decoding a stored field.
#include "wad/field.h"

#include "base/fault.h"

namespace wad {

std::string DecodeField(const std::string& field) {
  if (field.empty()) fault::RaiseFault(fault::kIllegalFunctionCall);
  const size_t length = static_cast<unsigned char>(field[0]);
  return field.substr(1, length);
}

}  // namespace wad
