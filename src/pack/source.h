// What the author's tools read a presentation from: a container file, or a manifest built
// in memory. Either way the result is the directory's entries in order and the key table,
// with the problems reported as build (manifest lines) or list (a damaged container) does.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pack/container_file.h"
#include "pack/manifest.h"
#include "pack/output_file.h"

namespace pack {

// A manifest file read and checked, its diagnostics written to `err` as "PATH:LINE: ...".
struct ManifestFile {
  bool readable = false;  // false: the file itself could not be read (said on err)
  int errors = 0;
  Manifest manifest;
  FileIdentity identity{};  // the manifest file itself
};
ManifestFile ReadManifestFile(const std::string& path, std::ostream& err,
                              const std::optional<std::string>& onlyItemsNamed = std::nullopt,
                              EntryBytes entryBytes = EntryBytes::kHead);

struct SourceEntry {
  int32_t index;     // 1-based place in the directory; KEYDEF is 1 in a built container
  std::string name;  // code page 437, as the player trims it
  // The entry's first bytes: all of them, or, for a larger entry whose first bytes are a
  // screen image header, as many as that image places.
  std::string data;
  bool present;      // the data was read: false for damaged entries and those not asked for
  int64_t size = 0;  // the bytes the entry stores, where `present`
};

// A key definition with its fields as the player decodes them: whole in the key loop,
// trimmed for a FIRSTCMD; nullopt where decoding faults (a field empty after trimming).
struct PresentedKey {
  int16_t keyCode;
  int16_t behaviour;
  std::optional<std::string> ds1;  // code page 437
  std::optional<std::string> ds2;
};

struct Presentation {
  std::vector<SourceEntry> entries;  // KEYDEF included
  std::vector<PresentedKey> keys;
  bool complete = false;             // nothing was damaged or in error (problems were said on err)
  bool usable = false;               // there is something to show: the source was read at all
  std::vector<FileIdentity> inputs;  // the files read: an output must be none of them
};

// Whether the path names a manifest (by its ".manifest" ending) rather than a container.
bool IsManifestPath(const std::string& path);

// Which entries of a container keep their first bytes in `data`: every one, or just those
// that are whole screen images (the others are still read, so `present` and `size` hold,
// but a page that draws only screens need not keep thousands of small heads).
enum class HeadsKept { kAll, kWholeScreenImages };

// Reads the source. With `only`, just the data of the entries of that name is read: of a
// container, their first bytes; of a manifest, the files of those items.
Presentation ReadPresentation(const std::string& path, std::ostream& err,
                              const std::optional<std::string>& only = std::nullopt, HeadsKept kept = HeadsKept::kAll);

}  // namespace pack
