// Reading little-endian integers from raw bytes.
#include "base/bytes.h"

namespace base {

uint16_t ReadUint16(const char* bytes) {
  // Each byte passes through uint8_t first, because a negative char would sign-extend over the
  // other byte: 34 12 in hex gives 0x1234.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
}

int16_t ReadInt16(const char* bytes) { return static_cast<int16_t>(ReadUint16(bytes)); }

int32_t ReadInt32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(value);
}

}  // namespace base
