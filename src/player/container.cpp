// Reading the container: little-endian fields, entry names and directory records.
#include "player/container.h"

#include <cstring>

namespace player {
namespace {

// Decodes the container's integers, directory entries and key records, and holds the program-wide
// state that Container hands out. The Decode functions work on bytes they are given, while
// ReadDirectoryEntry and ReadDirectory read through container.file, which must be open by then,
// and fill the directory slots.
ContainerState container;

}  // namespace

ContainerState& Container() { return container; }

uint16_t ReadUint16(const char* bytes) {
  // Each byte is made unsigned first, or one from 0x80 up could be sign-extended over the other:
  // FF 01 gives 0x01FF, 511.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
}

int16_t ReadInt16(const char* bytes) { return static_cast<int16_t>(ReadUint16(bytes)); }

int32_t ReadInt32(const char* bytes) {
  uint32_t value = 0;
  // Runs from the last byte, the highest, down to the first: 00 01 00 00 gives 256.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(value);
}

std::string TrimTrailingBlanks(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : TrimTrailingBlanks(text.substr(first));
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string EntryName(const WadEntry& entry) { return TrimBlanks(std::string(entry.name.data(), entry.name.size())); }

// Entry 1 starts at position 9, just after the first 8 bytes, and entry 2 at 29.
int32_t EntryPosition(int32_t index) { return 20 * index - 11; }

namespace {

constexpr int kEntryBytes = 20;

}  // namespace

WadEntry DecodeEntry(const char* record) {
  WadEntry entry{};
  std::memcpy(entry.name.data(), record, 8);
  entry.size = ReadInt32(record + 12);
  entry.dataPosition = ReadInt32(record + 16);
  return entry;
}

const WadEntry& ReadDirectoryEntry(int32_t index) {
  char record[kEntryBytes];
  host::ReadAt(container.file, EntryPosition(index), record, sizeof record);
  // The index must be from 1 to kMaxEntries; it is not checked here. The returned reference is to
  // the slot itself, so reading the entry again changes what it shows.
  WadEntry& entry = container.directory[static_cast<size_t>(index)];
  entry = DecodeEntry(record);
  return entry;
}

// The entries lie one after the other, so a single read brings the same bytes as one read
// per entry would, without a system call for each of 2000 entries.
void ReadDirectory(int32_t count) {
  if (count < 1) return;
  // Keeps a larger count from running past both `records` and the directory.
  if (count > kMaxEntries) count = kMaxEntries;
  static char records[kEntryBytes * kMaxEntries];
  host::ReadAt(container.file, EntryPosition(1), records, int64_t{kEntryBytes} * count);
  for (int32_t i = 1; i <= count; ++i) {
    container.directory[static_cast<size_t>(i)] = DecodeEntry(records + static_cast<size_t>(kEntryBytes) * (i - 1));
  }
}

KeyDef DecodeKeyDef(const char* record) {
  KeyDef key{};
  key.keyCode = ReadInt16(record);
  key.behaviorCode = ReadInt16(record + 2);
  std::memcpy(key.ds1.data(), record + 4, key.ds1.size());
  // DS1 fills bytes 4 to 18 and DS2 bytes 19 to 59, the end of the 60-byte record.
  std::memcpy(key.ds2.data(), record + 19, key.ds2.size());
  return key;
}

}  // namespace player
