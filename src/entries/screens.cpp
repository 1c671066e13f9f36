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
  // The header and the largest image it can describe: one read brings the whole file when it
  // is no longer than that, and a second is made only when the image is not all there yet.
  // Only the bytes the file holds are used, so the buffer is never cleared.
  static char image[kHeaderBytes + 65535];
  int64_t got = host::ReadSomeAt(file.handle, 1, image, sizeof image, kHeaderBytes);
  if (got < kHeaderBytes) fault::RaiseFault(fault::kBadFileMode);

  const int64_t segment = player::ReadUint16(image + 1);
  const int64_t offset = player::ReadUint16(image + 3);
  const int64_t length = player::ReadUint16(image + 5);
  if (const int64_t missing = kHeaderBytes + length - got; missing > 0) {
    got += host::ReadSomeAt(file.handle, 1 + got, image + got, missing, missing);
  }
  const int64_t present = std::min(length, got - kHeaderBytes);

  // Data byte i lands on screen byte start + i; only screen bytes 0-3999 exist.
  const int64_t start = segment * 16 + offset - kScreenBase;
  const int64_t first = std::max<int64_t>(0, -start);
  const int64_t last = std::min<int64_t>(present, kScreenBytes - start);
  if (first < last) {
    console::PutScreenBytes(static_cast<int>(start + first),
                            reinterpret_cast<const uint8_t*>(image + kHeaderBytes + first),
                            static_cast<int>(last - first));
  }
  if (present < length) fault::RaiseFault(fault::kBadFileMode);
}

}  // namespace entries
