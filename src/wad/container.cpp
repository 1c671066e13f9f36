// Reading the container: entry names and directory records.
#include "wad/container.h"

#include <cstring>

#include "base/bytes.h"
#include "base/text.h"

namespace wad {
namespace {

ContainerState container;

}  // namespace

ContainerState& Container() { return container; }

std::string EntryName(const WadEntry& entry) {
  return base::TrimBlanks(std::string(entry.name.data(), entry.name.size()));
}

int32_t EntryPosition(int32_t index) { return kEntryBytes * index - 11; }

WadEntry DecodeEntry(const char* record) {
  WadEntry entry{};
  std::memcpy(entry.name.data(), record, kNameBytes);
  entry.size = base::ReadInt32(record + 12);
  entry.dataPosition = base::ReadInt32(record + 16);
  return entry;
}

// The entries lie one after the other, so a single read brings the same bytes as one read
// per entry would, without a system call for each of 2000 entries.
void ReadDirectory(int32_t count) {
  if (count < 1) return;
  if (count > kMaxEntries) count = kMaxEntries;
  static char records[kEntryBytes * kMaxEntries];
  host::ReadAt(container.file, EntryPosition(1), records, int64_t{kEntryBytes} * count);
  for (int32_t i = 1; i <= count; ++i) {
    container.directory[static_cast<size_t>(i)] = DecodeEntry(records + static_cast<size_t>(kEntryBytes) * (i - 1));
  }
}

KeyDef DecodeKeyDef(const char* record) {
  KeyDef key{};
  key.keyCode = base::ReadInt16(record);
  key.behaviorCode = base::ReadInt16(record + 2);
  std::memcpy(key.ds1.data(), record + kDs1Offset, key.ds1.size());
  std::memcpy(key.ds2.data(), record + kDs2Offset, key.ds2.size());
  return key;
}

}  // namespace wad
