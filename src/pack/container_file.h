// Container bytes in and out: laying out a manifest as a container, and reading one back
// for listing and extraction without trusting anything it says.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pack/container_handle.h"
#include "pack/manifest.h"
#include "pack/output_file.h"

namespace pack {

// "UTAV", the entry count, the directory, then KEYDEF's data: all that comes before the
// items' data, which follows in manifest order where ContainerLayout puts it.
std::string ContainerHead(const Manifest& manifest);

// Writes the container: the head, then each item, entry files copied as they stand on disk,
// zeros before each one the layout starts on a page.
// A file whose size changed since the manifest was read stops it, and nothing is written.
// The output is refused where it is the manifest, a listed file or one of `inputs`.
// "" or what went wrong.
std::string WriteContainerFile(const Manifest& manifest, const std::string& outPath, std::vector<FileIdentity> inputs);
// The same written into a new, empty file open as `into` (left open), named `shownName` in
// messages.
std::string WriteContainerInto(const Manifest& manifest, int into, const std::string& shownName);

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
Listing ReadListing(const ContainerHandle& container);
// Opens the container into `handle` and lists it; a container that cannot be opened is the
// listing's one problem, the handle left closed.
Listing ReadListing(const std::string& path, ContainerHandle& handle);

// The last entry of that name, as the player would find it, when its data is whole.
struct Found {
  std::optional<ListedEntry> entry;
  std::string problem;
};
Found FindNamedEntry(const Listing& listing, const std::string& cp437Name);

// Copies the entry's bytes to a file, or to `out` when `outPath` is "-"; `path` names the
// container in messages. "" or what went wrong.
std::string ExtractEntry(const ContainerHandle& container, const std::string& path, const ListedEntry& entry,
                         const std::string& outPath, std::ostream& out);

}  // namespace pack
