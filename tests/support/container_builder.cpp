/*
 * Turns test descriptions into the exact bytes of a container, its key records and its screen
 * images. Numbers go out low byte first and text fields are cut or filled to a fixed width, so
 * later offsets stay fixed. The override arguments replace only the stored count, size, position
 * or length, never the data, which lets a test build headers that disagree with their contents.
 */
#include "support/container_builder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {
namespace {

// The unsigned cast makes a negative value come out as two's complement: -1 in 2 bytes is FF FF.
// Bytes above the requested count are dropped.
void PutLittleEndian(std::string& out, int64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
  }
}

std::string Padded(const std::string& text, size_t width, char filler) {
  std::string out = text.substr(0, width);
  out.resize(width, filler);
  return out;
}

}  // namespace

// The length byte counts the whole text even when the padding step cuts it to width - 1
// characters.
std::string Field(const std::string& text, int width) {
  std::string out(1, static_cast<char>(text.size()));
  out += text;
  return Padded(out, static_cast<size_t>(width), ' ');
}

std::string KeyDefData(const std::vector<KeyRecord>& records, int16_t countOverride) {
  std::string out;
  // -32768 stands for "use the real count", so that value cannot itself be forced.
  PutLittleEndian(out, countOverride == -32768 ? static_cast<int64_t>(records.size()) : countOverride, 2);
  out.resize(60, '\0');
  for (const KeyRecord& record : records) {
    PutLittleEndian(out, record.keyCode, 2);
    PutLittleEndian(out, record.behaviorCode, 2);
    out += record.rawDs1.empty() ? Field(record.ds1, 15) : Padded(record.rawDs1, 15, ' ');
    out += record.rawDs2.empty() ? Field(record.ds2, 41) : Padded(record.rawDs2, 41, ' ');
  }
  return out;
}

std::string Container(const std::vector<Entry>& entries, int64_t countOverride, const std::string& magic) {
  std::string out = magic;
  PutLittleEndian(out, countOverride == INT64_MIN ? static_cast<int64_t>(entries.size()) : countOverride, 4);
  // Positions count from 1: 4 bytes of magic, 4 of count and 20 per directory entry come first, so
  // with two entries the data starts at 49.
  int64_t position = 9 + 20 * static_cast<int64_t>(entries.size());
  std::string data;
  for (const Entry& entry : entries) {
    out += entry.name.size() == 8 ? entry.name : Padded(entry.name, 8, ' ');
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, entry.sizeOverride == INT64_MIN ? static_cast<int64_t>(entry.data.size()) : entry.sizeOverride,
                    4);
    PutLittleEndian(out, entry.positionOverride == INT64_MIN ? position : entry.positionOverride, 4);
    position += static_cast<int64_t>(entry.data.size());
    data += entry.data;
  }
  return out + data;
}

std::string ScreenImage(const std::string& data, uint16_t segment, uint16_t offset, int64_t lengthOverride) {
  std::string out(1, static_cast<char>(0xFD));
  PutLittleEndian(out, segment, 2);
  PutLittleEndian(out, offset, 2);
  PutLittleEndian(out, lengthOverride < 0 ? static_cast<int64_t>(data.size()) : lengthOverride, 2);
  return out + data;
}

std::string FullScreen(uint8_t character, uint8_t attribute, const std::vector<std::string>& rows) {
  std::string cells;
  for (int i = 0; i < 2000; ++i) {
    cells.push_back(static_cast<char>(character));
    cells.push_back(static_cast<char>(attribute));
  }
  for (size_t r = 0; r < rows.size() && r < 25; ++r) {
    for (size_t c = 0; c < rows[r].size() && c < 80; ++c) {
      // Each cell is a character then its attribute, so row index 1, column index 2 lands at byte
      // 164 and the attribute stays.
      cells[2 * (r * 80 + c)] = rows[r][c];
    }
  }
  return ScreenImage(cells);
}

}  // namespace testing_support
