// The SAUCE record: where its fields lie, and the comment block ("COMNT" and 64 bytes per
// line) that may stand before it.
#include "pack/sauce.h"

#include <cstdint>

#include "base/bytes.h"

namespace pack {
namespace {

// Finds, rewrites and makes the 128-byte record that ends a file; the field offsets count from the
// record's first byte. ReadSauce splits the bytes into art and trailer, and UpdateSauce changes a
// trailer in place once the art is known. SauceRecord leaves the file size and height as blanks,
// which UpdateSauce then fills in.
constexpr size_t kFileSize = 90;
constexpr size_t kDataType = 94;
constexpr size_t kFileType = 95;
constexpr size_t kWidth = 96;
constexpr size_t kLines = 98;
constexpr size_t kComments = 104;
constexpr size_t kFlags = 105;
constexpr uint8_t kCharacterData = 1;
constexpr uint8_t kAnsiFile = 1;
constexpr uint8_t kIceColourFlag = 0x01;
constexpr size_t kCommentLineBytes = 64;
constexpr char kEndOfText = '\x1A';

// Lowest byte first: 4000 (0x0FA0) in 2 bytes becomes A0 0F. The string is not grown, so the bytes
// must already be there.
void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

Sauce ReadSauce(const std::string& bytes) {
  Sauce sauce;
  // Without a record the whole file is art and its trailer is empty.
  sauce.artEnd = bytes.size();
  sauce.trailerAt = bytes.size();
  if (bytes.size() < kSauceBytes) return sauce;
  const size_t at = bytes.size() - kSauceBytes;
  if (bytes.compare(at, 7, "SAUCE00") != 0) return sauce;
  sauce.present = true;
  sauce.artEnd = at;
  if (static_cast<uint8_t>(bytes[at + kDataType]) == kCharacterData) {
    sauce.width = base::ReadUint16(bytes.data() + at + kWidth);
  }
  sauce.iceColours = (static_cast<uint8_t>(bytes[at + kFlags]) & kIceColourFlag) != 0;
  // Two comment lines give 2 * 64 + 5 = 133 bytes before the record.
  const size_t comments = static_cast<uint8_t>(bytes[at + kComments]) * kCommentLineBytes + 5;
  // The size test comes first, as `at - comments` would wrap round in a short file.
  if (comments <= at && bytes.compare(at - comments, 5, "COMNT") == 0) sauce.artEnd = at - comments;
  sauce.trailerAt = sauce.artEnd;
  while (sauce.trailerAt > 0 && bytes[sauce.trailerAt - 1] == kEndOfText) --sauce.trailerAt;
  return sauce;
}

void UpdateSauce(std::string& trailer, size_t artBytes, int rows, IceFlag ice) {
  if (trailer.size() < kSauceBytes) return;
  // Counted from the end, since end-of-text bytes and comments may stand before the record.
  const size_t record = trailer.size() - kSauceBytes;
  PutLittleEndian(trailer, record + kFileSize, static_cast<uint32_t>(artBytes), 4);
  if (static_cast<uint8_t>(trailer[record + kDataType]) == kCharacterData) {
    PutLittleEndian(trailer, record + kLines, static_cast<uint32_t>(rows), 2);
  }
  const auto flags = static_cast<uint8_t>(trailer[record + kFlags]);
  // Only the one bit changes; kKeep matches neither test.
  if (ice == IceFlag::kSet) trailer[record + kFlags] = static_cast<char>(flags | kIceColourFlag);
  if (ice == IceFlag::kClear) trailer[record + kFlags] = static_cast<char>(flags & ~kIceColourFlag);
}

std::string SauceRecord(int width, bool iceColours) {
  std::string record = "SAUCE00";
  record.resize(kSauceBytes, ' ');
  record[kDataType] = static_cast<char>(kCharacterData);
  record[kFileType] = static_cast<char>(kAnsiFile);
  PutLittleEndian(record, kWidth, static_cast<uint32_t>(width), 2);
  // Left as a blank (32), this would announce 32 comment lines.
  record[kComments] = 0;
  record[kFlags] = static_cast<char>(iceColours ? kIceColourFlag : 0);
  return record;
}

}  // namespace pack
