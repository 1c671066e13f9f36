// Screen image headers, read and written.
#include "wad/screen_image.h"

#include "base/bytes.h"

namespace wad {
namespace {

// Low byte first: 0xB800 is appended as 00, then B8.
void PutUint16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

}  // namespace

ImageHeader DecodeImageHeader(const char* bytes) {
  return ImageHeader{base::ReadUint16(bytes + 1), base::ReadUint16(bytes + 3), base::ReadUint16(bytes + 5)};
}

// Signed 64-bit arithmetic lets an address below text memory come out negative. Segment 0xB80A,
// offset 0 gives 0xB80A0 - 0xB8000 = 160, the first cell of row 2.
int64_t ImageStart(const ImageHeader& header) { return header.segment * 16 + header.offset - kTextMemoryBase; }

std::string FullScreenImage(const std::string& cells) {
  std::string image(1, static_cast<char>(kImageTag));
  PutUint16(image, kTextSegment);
  PutUint16(image, 0);
  // The length field is 16 bits wide, so cells must stay within kMaxImageData.
  PutUint16(image, static_cast<uint16_t>(cells.size()));
  return image + cells;
}

}  // namespace wad
