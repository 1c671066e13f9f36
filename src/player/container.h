// The container's records and the program-wide state read from it: the open file,
// the entry count and the in-memory directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/files.h"

namespace player {

inline constexpr int32_t kMaxEntries = 2000;
inline constexpr int kMaxKeys = 99;
inline constexpr int kKeyBytes = 60;  // a KeyDefHeader or a KeyDef record

struct WadEntry {
  std::array<char, 8> name;
  int32_t size;
  int32_t dataPosition;
};

struct KeyDef {
  int16_t keyCode;
  int16_t behaviorCode;
  std::array<char, 15> ds1;
  std::array<char, 41> ds2;
};

// Little-endian two's complement, as every integer in the container is stored.
int16_t ReadInt16(const char* bytes);
int32_t ReadInt32(const char* bytes);
uint16_t ReadUint16(const char* bytes);

// Removes blanks (byte 32 only) at both ends.
std::string TrimBlanks(const std::string& text);
// Removes blanks at the end only.
std::string TrimTrailingBlanks(const std::string& text);
// Letters a-z only become A-Z.
std::string UpperCase(std::string text);

// The entry's 8 name bytes with blanks removed at both ends.
std::string EntryName(const WadEntry& entry);
// 1-based position of directory entry i: 20 * i - 11.
int32_t EntryPosition(int32_t index);

// The open container and what the directory scan read from it.
struct ContainerState {
  host::FileHandle file = -1;
  int32_t entryCount = 0;
  std::array<WadEntry, kMaxEntries + 1> directory{};  // slots 1 to 2000
};
ContainerState& Container();

// Reads directory entry i afresh from the container into Directory slot i and returns it.
const WadEntry& ReadDirectoryEntry(int32_t index);
// Reads entries 1 to count (at most 2000) into their Directory slots, in one read.
void ReadDirectory(int32_t count);
// The directory entry held in 20 bytes.
WadEntry DecodeEntry(const char* record);
// The key record held in 60 bytes.
KeyDef DecodeKeyDef(const char* record);

}  // namespace player
