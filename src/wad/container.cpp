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
// per entry would, without a system call for each of 2000 entries. The bytes land straight in
// the held records: an entry is decoded only when it is used.
void ReadDirectory(int32_t count) {
  if (count < 1) return;
  if (count > kMaxEntries) count = kMaxEntries;
  const size_t bytes = static_cast<size_t>(kEntryBytes) * static_cast<size_t>(count);
  host::ReadAt(container.file, EntryPosition(1), container.directory.data(), static_cast<int64_t>(bytes));
}

WadEntry DirectoryEntry(int32_t index) {
  return DecodeEntry(container.directory.data() + static_cast<size_t>(kEntryBytes) * static_cast<size_t>(index - 1));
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
