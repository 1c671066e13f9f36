// TempFiles and the placing of stored screen images on the console.
#include <algorithm>

#include "base/fault.h"
#include "console/screen_image.h"
#include "entries/entries.h"
#include "host/signals.h"
#include "wad/screen_image.h"

namespace entries {
namespace {

// 32-bit, so that no run, however long, wraps into names with a minus sign.
int32_t counter = 0;

constexpr char kTempFilePrefix[] = "ntem";
constexpr char kTempFileSuffix[] = ".$$W";

struct InputFile {
  host::FileHandle handle;
  ~InputFile() { host::Close(handle); }
};

}  // namespace

std::string TempFileName(int32_t number) {
  char name[host::kNumberedNameBytes];
  host::NumberedName(kTempFilePrefix, number, kTempFileSuffix, name);
  return name;
}

host::NumberedFiles TempFiles() { return host::NumberedFiles{kTempFilePrefix, kTempFileSuffix, &counter}; }

int32_t TempFileCounter() { return counter; }

void ResetTempFiles() { counter = 0; }

int32_t ExtractEntry(host::FileHandle container, const wad::WadEntry& entry, int16_t show) {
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
  static char image[wad::kImageHeaderBytes + wad::kMaxImageData];
  int64_t got = host::ReadSomeAt(file.handle, 1, image, sizeof image, wad::kImageHeaderBytes);
  if (got < wad::kImageHeaderBytes) fault::RaiseFault(fault::kBadFileMode);

  const wad::ImageHeader header = wad::DecodeImageHeader(image);
  const int64_t length = header.length;
  if (const int64_t missing = wad::kImageHeaderBytes + length - got; missing > 0) {
    got += host::ReadSomeAt(file.handle, 1 + got, image + got, missing, missing);
  }
  const int64_t present = std::min(length, got - wad::kImageHeaderBytes);
  console::PlaceScreenImage(header, image + wad::kImageHeaderBytes, present);
  if (present < length) fault::RaiseFault(fault::kBadFileMode);
}

}  // namespace entries
