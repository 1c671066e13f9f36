// Little-endian two's complement integers, as every integer in the container is stored.
#pragma once

#include <cstdint>

namespace base {

uint16_t ReadUint16(const char* bytes);
int16_t ReadInt16(const char* bytes);
int32_t ReadInt32(const char* bytes);

}  // namespace base
