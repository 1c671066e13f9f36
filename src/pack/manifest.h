// The manifest: a plain-text list of what goes into a container, read line by line into
// items and key definitions, with every error and warning tied to its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/replace.h"
#include "pack/names.h"

namespace pack {

enum class ItemKind { kEntry, kScreen, kImage, kAnsi };

// A file the manifest names, as it was when the manifest was read.
struct Source {
  std::string path;  // as it is opened: the manifest's directory prefixed
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
};

struct Item {
  int line;
  ItemKind kind;
  std::string name;  // code page 437, 1 to 8 bytes
  std::string path;  // as the manifest gives it
  Source source;
  // What the entry stores: the rendered image of a screen, image or ansi item. An entry item
  // is copied from its file when the container is written; `data` then holds only the file's
  // first bytes, up to a screen image header, for the checks that read it (or, read for
  // viewing, the bytes a screen image of it places).
  std::string data;
  bool copied;         // stored from the file, `source.size` bytes
  bool raw = false;    // the name was given in the escape form: stored unchecked
  bool loaded = true;  // false: its file was not opened (see ReadManifest); no data, no size
  int firstRow = 0;    // an ansi item: the row of the art its screen starts on (1-based)
  int64_t size() const { return copied ? source.size : static_cast<int64_t>(data.size()); }
};

struct KeyDefinition {
  int line;
  int16_t keyCode;  // 0 for a FIRSTCMD
  int16_t behaviour;
  std::string ds1;  // code page 437 texts, at most 14 and 40 bytes
  std::string ds2;
  // Fields given in the escape form: the whole stored field (15 or 41 bytes), written as it
  // is; ds1 and ds2 then hold the text the player decodes from it.
  std::string rawDs1 = {};
  std::string rawDs2 = {};
  bool raw = false;  // some value was given in the escape form: stored unchecked
};

struct Diagnostic {
  int line;  // 0: about the manifest as a whole
  bool error;
  std::string message;
};

struct Manifest {
  std::vector<Item> items;
  std::vector<KeyDefinition> keys;
  std::vector<Diagnostic> diagnostics;  // in line order
  // Every file an item line names, as it is opened, whether it could be read or not.
  std::vector<std::string> named;
};

// Where the data of each entry starts (1-based), KEYDEF first and the items after it in
// manifest order, and where the container ends; positions are 32-bit in the container.
struct Layout {
  std::vector<int64_t> positions;
  int64_t size;
};
Layout ContainerLayout(const Manifest& manifest);
// Stored files of kAlignedFileBytes or more start at an offset that is a multiple of
// kDataAlignment (a 1-based position one past it), those of kLargeFileBytes or more at a
// multiple of kLargeDataAlignment; screens and KEYDEF stay packed.
inline constexpr int64_t kDataAlignment = 4096;
inline constexpr int64_t kAlignedFileBytes = int64_t{64} << 10;
inline constexpr int64_t kLargeDataAlignment = int64_t{64} << 10;
inline constexpr int64_t kLargeFileBytes = int64_t{1} << 20;
inline constexpr int64_t kLastPosition = INT32_MAX;
// Screens, images and ANSI art are read whole to be rendered or checked; no screen text or
// image needs more. ANSI art may: animations redraw the screen again and again through
// cursor moves and run to several MiB, so art is read up to 16 times as much.
inline constexpr int64_t kLargestScreenFile = int64_t{1} << 20;
inline constexpr int64_t kLargestArtFile = int64_t{16} << 20;  // the messages say "16 MiB"
// A manifest is read whole: far more than the lines of the largest container it can describe.
inline constexpr int64_t kLargestManifestFile = int64_t{16} << 20;

// How much of an entry item's file `data` keeps.
enum class EntryBytes {
  kHead,         // the screen image header: what the build's checks read
  kScreenImage,  // what a screen image of it places: to the header's length, for viewing
};

// Reads the manifest text; files named in it are read relative to `directory`. With
// `onlyItemsNamed`, only the files of items of that name are opened; the others are listed
// unloaded and the checks that need their bytes or sizes pass them by. Such a manifest is
// for viewing only: it cannot be built.
Manifest ReadManifest(const std::string& text, const std::string& directory,
                      const std::optional<std::string>& onlyItemsNamed = std::nullopt,
                      EntryBytes entryBytes = EntryBytes::kHead);
bool HasErrors(const Manifest& manifest);
// Warns of each export whose file, for a player run in `directory`, is the manifest itself or
// one of its sources.
void CheckExportTargets(Manifest& manifest, const std::string& directory, const std::string& manifestPath,
                        const host::FileIdentity& manifestItself);

// What the player's number reading makes of a field text; wide reads 32 bits rather than 16.
// nullopt when it overflows.
std::optional<int32_t> FieldNumber(const std::string& text, bool wide);

}  // namespace pack
