// Container bytes in and out: laying out a manifest as a container, and reading one back
// for listing and extraction without trusting anything it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/manifest.h"

namespace pack {

// "UTAV", the entry count, the directory, then the data: KEYDEF first, the items after it
// in manifest order.
std::string ContainerBytes(const Manifest& manifest);

// Writes the file under a temporary name beside it and renames it into place, so a failed
// write leaves nothing behind. "" or what went wrong.
std::string WriteWholeFile(const std::string& path, const std::string& bytes);

// ---- reading ---------------------------------------------------------------------------

struct ListedEntry {
  int32_t index;
  std::string name;  // code page 437, trimmed as the player trims it
  int32_t size;
  int32_t position;
  bool dataPresent;  // the whole block lies inside the file
};

struct ListedKey {
  int16_t keyCode;
  int16_t behaviour;
  std::string ds1;  // the stored fields, whole
  std::string ds2;
};

struct Listing {
  int64_t fileSize = 0;
  int32_t entryCount = 0;  // as the header says
  std::vector<ListedEntry> entries;
  std::vector<ListedKey> keys;
  std::vector<std::string> problems;  // what the player would refuse or miss
};

// Reads as much as the file allows; problems say what is damaged.
Listing ReadListing(const std::string& path);

// The bytes of the last entry of that name, as the player would find it.
struct Extracted {
  std::optional<std::string> data;
  std::string problem;
};
Extracted ExtractNamedEntry(const std::string& path, const std::string& cp437Name);

}  // namespace pack
