// TempFiles and the placing of stored screen images on the console.
#include <algorithm>

#include "console/console.h"
#include "entries/entries.h"
#include "player/fault.h"

namespace entries {
namespace {

// 32-bit, so that no run, however long, wraps into names with a minus sign.
int32_t counter = 0;

constexpr int kHeaderBytes = 7;
constexpr int kScreenBytes = 2 * console::kCells;
constexpr int64_t kScreenBase = 0xB800 * 16;

struct InputFile {
  host::FileHandle handle;
  ~InputFile() { host::Close(handle); }
};

}  // namespace

std::string TempFileName(int32_t number) { return "ntem" + std::to_string(number) + ".$$W"; }

int32_t TempFileCounter() { return counter; }

void ResetTempFiles() { counter = 0; }

int32_t ExtractEntry(host::FileHandle container, const player::WadEntry& entry, int16_t show) {
  if (counter == INT32_MAX) fault::RaiseFault(fault::kOverflow);
  ++counter;
  CopyEntryToFile(container, entry.dataPosition, entry.size, TempFileName(counter));
  const int32_t result = counter;
  if (show == -1) ShowScreenFile(TempFileName(counter));
  return result;
}

void ShowScreenFile(const std::string& fileName) {
  const InputFile file{host::OpenForReading(fileName)};
  // The header and the largest image it can describe, read in one go.
  static char image[kHeaderBytes + 65535];
  const int64_t got = host::ReadAvailableAt(file.handle, 1, image, sizeof image);
  if (got < kHeaderBytes) fault::RaiseFault(fault::kBadFileMode);

  const int64_t segment = player::ReadUint16(image + 1);
  const int64_t offset = player::ReadUint16(image + 3);
  const int64_t length = player::ReadUint16(image + 5);
  const int64_t present = std::min(length, got - kHeaderBytes);

  // Data byte i lands on screen byte start + i; only screen bytes 0-3999 exist.
  const int64_t start = segment * 16 + offset - kScreenBase;
  const int64_t first = std::max<int64_t>(0, -start);
  const int64_t last = std::min<int64_t>(present, kScreenBytes - start);
  for (int64_t i = first; i < last; ++i) {
    const int64_t p = start + i;
    const auto byte = static_cast<uint8_t>(image[kHeaderBytes + i]);
    if (p % 2 == 0) {
      console::PutCell(static_cast<int>(p / 2), byte, std::nullopt);
    } else {
      console::PutCell(static_cast<int>(p / 2), std::nullopt, byte);
    }
  }
  if (present < length) fault::RaiseFault(fault::kBadFileMode);
}

}  // namespace entries
