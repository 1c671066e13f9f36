// The container's records and the program-wide state read from it: the open file,
// the entry count and the in-memory directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/files.h"
#include "wad/format.h"

namespace wad {

struct WadEntry {
  std::array<char, kNameBytes> name;
  int32_t size;
  int32_t dataPosition;
};

struct KeyDef {
  int16_t keyCode;
  int16_t behaviorCode;
  std::array<char, kDs1Bytes> ds1;
  std::array<char, kDs2Bytes> ds2;
};

// The entry's 8 name bytes with blanks removed at both ends.
std::string EntryName(const WadEntry& entry);
// 1-based position of directory entry i: 20 * i - 11.
int32_t EntryPosition(int32_t index);

// The open container and what the directory scan read from it.
struct ContainerState {
  host::FileHandle file = -1;
  int32_t entryCount = 0;
  // The Directory: the 2000 slots as their 20-byte records last read. They are searched as
  // they stand (decoding all 2000 on every show costs more than the read) and an entry is
  // decoded when it is used (DirectoryEntry).
  std::array<char, size_t{kEntryBytes} * kMaxEntries> directory{};
};
ContainerState& Container();

// Reads the records of entries 1 to count (at most 2000), in one read, as the container
// holds them now.
void ReadDirectory(int32_t count);
// Directory entry index (1 to the count last read) as last read, decoded.
WadEntry DirectoryEntry(int32_t index);
// The directory entry held in 20 bytes.
WadEntry DecodeEntry(const char* record);
// The key record held in 60 bytes.
KeyDef DecodeKeyDef(const char* record);

}  // namespace wad
