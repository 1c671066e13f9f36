// Stored fields written.
#include "wad/field_encoding.h"

namespace wad {

std::string EncodeField(const std::string& text, size_t bytes) {
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.resize(bytes, '\0');
  return field;
}

}  // namespace wad
