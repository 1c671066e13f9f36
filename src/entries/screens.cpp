// TempFiles and the placing of stored screen images on the console.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "console/screen_image.h"
#include "entries/entries.h"
#include "host/directory.h"
#include "host/replace.h"
#include "host/signals.h"
#include "wad/screen_image.h"

namespace entries {
namespace {

// 32-bit, so that no run, however long, wraps into names with a minus sign.
int32_t counter = 0;
int32_t base = 0;
bool nested = false;
std::optional<std::string> foundVariable;

// The numbers of the TempFiles that may exist now, 0 for none: the one kept for the key loop,
// and the one of a screen shown once, from its creation until it is removed.
enum Slot : size_t { kKeptSlot, kShownSlot, kSlots };
int32_t live[kSlots] = {};

constexpr char kTempFilePrefix[] = "ntem";
constexpr char kTempFileSuffix[] = ".$$W";

struct InputFile {
  host::FileHandle handle;
  ~InputFile() { host::Close(handle); }
};

// Removes a TempFile by name unless it is the container itself (a TempFile name chosen as
// the container's, never replaced).
void RemoveTempFile(const std::string& name) {
  if (host::NameExists(name) && !host::IsGuarded(name.c_str())) host::DeleteFile(name);
}

// The header and the largest image it can describe.
using ImageBytes = std::array<char, wad::kImageHeaderBytes + wad::kMaxImageData>;

// Places the image of which `got` bytes were read, header first.
void PlaceScreenImageBytes(const ImageBytes& image, int64_t got) {
  const wad::ImageHeader header = wad::DecodeImageHeader(image.data());
  const int64_t length = header.length;
  const int64_t present = std::min(length, got - wad::kImageHeaderBytes);
  console::PlaceScreenImage(header, image.data() + wad::kImageHeaderBytes, present);
  if (present < length) fault::RaiseFault(fault::kBadFileMode);
}

// One read brings the whole file when it is no longer than the buffer, and a second is made
// only when the image is not all there yet. Only the bytes the file holds are used, so the
// buffer is never cleared. The bytes read.
int64_t ReadScreenImage(host::FileHandle file, ImageBytes& image) {
  int64_t got = host::ReadSomeAt(file, 1, image.data(), image.size(), wad::kImageHeaderBytes);
  if (got < wad::kImageHeaderBytes) fault::RaiseFault(fault::kBadFileMode);
  const wad::ImageHeader header = wad::DecodeImageHeader(image.data());
  if (const int64_t missing = wad::kImageHeaderBytes + header.length - got; missing > 0) {
    got += host::ReadSomeAt(file, 1 + got, image.data() + got, missing, missing);
  }
  return got;
}

void PlaceScreenImageFrom(host::FileHandle file) {
  static ImageBytes image;
  PlaceScreenImageBytes(image, ReadScreenImage(file, image));
}

// The screen file last shown by ShowScreenFileAgain, as it was read then.
struct KeptScreen {
  std::string name;  // empty: nothing kept
  ImageBytes image;
  int64_t got = 0;
};
KeptScreen kept;

// A screen shown once goes through a file made new under its name, which only this run can
// have made (the directory is locked), so it is written, read back and removed with one call
// each; it is closed and removed once the frame is out, and listed until then. A file already
// standing under the name (left by another run, planted) is replaced the careful way instead,
// shown by name like any other and removed at once.
void ExtractShownOnce(host::FileHandle container, const wad::WadEntry& entry, const std::string& name, bool show) {
  const host::FileHandle fresh = host::CreateNewFile(name);
  if (fresh < 0) {
    CopyEntryToFile(container, entry.dataPosition, entry.size, name);
    if (show) ShowScreenFile(name);
    RemoveTempFile(name);
    live[kShownSlot] = 0;
    return;
  }
  InputFile file{fresh};
  CopyEntryInto(container, entry.dataPosition, entry.size, file.handle);
  if (show) PlaceScreenImageFrom(file.handle);
  host::SetAsideFile(std::exchange(file.handle, -1), name, &live[kShownSlot]);
}

}  // namespace

std::string TempFileName(int32_t number) {
  char name[host::kNumberedNameBytes];
  host::NumberedName(kTempFilePrefix, number, kTempFileSuffix, name);
  return name;
}

host::NumberedFiles TempFiles() { return host::NumberedFiles{kTempFilePrefix, kTempFileSuffix, live, kSlots}; }

void DeleteTempFiles() {
  host::FinishSetAsideFile();
  // Every name of this run's numbers goes, whatever wrote it last (a show, an export, a
  // command): found with one read of the directory, so that the end of a run of a million
  // shows costs no more than a look at the files there are. Where the directory cannot be
  // read, those the run knows of go.
  if (const std::optional<std::vector<int32_t>> found =
          host::NumberedNamesHere(kTempFilePrefix, kTempFileSuffix, base + 1, counter)) {
    for (const int32_t number : *found) RemoveTempFile(TempFileName(number));
  }
  for (int32_t& number : live) {
    if (number > 0) RemoveTempFile(TempFileName(number));
    number = 0;
  }
}

int32_t TempFileCounter() { return counter; }
int32_t TempFileBase() { return base; }
bool NestedInAnotherPlayer() { return nested; }

void ResetTempFiles() {
  const char* text = std::getenv(kTempFileBaseVariable);
  foundVariable = text == nullptr ? std::nullopt : std::optional<std::string>(text);
  base = 0;
  nested = false;
  // Only a plain decimal number counts; anything else is treated as no outer player at all.
  if (foundVariable && !foundVariable->empty() && foundVariable->size() <= 10 &&
      foundVariable->find_first_not_of("0123456789") == std::string::npos) {
    const long long value = std::stoll(*foundVariable);
    if (value < INT32_MAX) {
      base = static_cast<int32_t>(value);
      nested = true;
    }
  }
  counter = base;
  std::fill(std::begin(live), std::end(live), 0);
}

void PassCounterToCommand() { setenv(kTempFileBaseVariable, std::to_string(counter).c_str(), 1); }

void RestoreCounterVariable() {
  if (foundVariable) {
    setenv(kTempFileBaseVariable, foundVariable->c_str(), 1);
  } else {
    unsetenv(kTempFileBaseVariable);
  }
}

void RemoveTempFile(int32_t number) {
  RemoveTempFile(TempFileName(number));
  for (int32_t& slot : live) {
    if (slot == number) slot = 0;
  }
}

void KeepTempFile(int32_t number) { live[kKeptSlot] = number; }

int32_t ExtractEntry(host::FileHandle container, const wad::WadEntry& entry, int16_t show, TempFileUse use) {
  // The screen shown before is gone before this one is made: one is shown once at a time.
  host::FinishSetAsideFile();
  if (counter == INT32_MAX) fault::RaiseFault(fault::kOverflow);
  ++counter;
  const int32_t result = counter;
  const std::string name = TempFileName(result);
  if (use == TempFileUse::kShownAgain) {
    live[kKeptSlot] = result;
    CopyEntryToFile(container, entry.dataPosition, entry.size, name);
    if (show == -1) ShowScreenFile(name);
    return result;
  }
  // Listed before it is made, so that a fault or a signal on the way removes it too.
  live[kShownSlot] = result;
  ExtractShownOnce(container, entry, name, show == -1);
  return result;
}

void ShowScreenFile(const std::string& fileName) {
  const InputFile file{host::OpenOwnFileForReading(fileName)};
  PlaceScreenImageFrom(file.handle);
}

void ShowScreenFileAgain(const std::string& fileName, bool unchanged) {
  if (unchanged && !kept.name.empty() && kept.name == fileName) {
    PlaceScreenImageBytes(kept.image, kept.got);
    return;
  }
  kept.name.clear();
  {
    const InputFile file{host::OpenOwnFileForReading(fileName)};
    kept.got = ReadScreenImage(file.handle, kept.image);
  }
  PlaceScreenImageBytes(kept.image, kept.got);
  kept.name = fileName;
}

}  // namespace entries
