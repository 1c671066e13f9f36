// Screen images: a 7-byte header (a tag, then segment, offset and length as 16-bit numbers)
// and the bytes it places into text memory from that address on.
#pragma once

#include <cstdint>
#include <string>

namespace wad {

inline constexpr int kImageHeaderBytes = 7;
inline constexpr uint8_t kImageTag = 0xFD;
// Text memory starts at segment 0xB800, offset 0.
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr int64_t kTextMemoryBase = int64_t{kTextSegment} * 16;
// The most data bytes a header can describe.
inline constexpr int64_t kMaxImageData = 65535;

struct ImageHeader {
  int64_t segment;
  int64_t offset;
  int64_t length;  // data bytes
};

// The header held in the first 7 bytes.
ImageHeader DecodeImageHeader(const char* bytes);
// Where data byte 0 lands, counted from the start of text memory; may be outside it.
int64_t ImageStart(const ImageHeader& header);

// The header that places 4000 bytes of cells over the whole text screen, and the cells.
std::string FullScreenImage(const std::string& cells);

}  // namespace wad
