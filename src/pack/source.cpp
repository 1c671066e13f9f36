// Reading a presentation from a manifest or a container for the author's tools.
#include "pack/source.h"

#include <algorithm>
#include <ostream>

#include "base/fault.h"
#include "base/text.h"
#include "host/read_file.h"
#include "pack/cp437_text.h"
#include "wad/field.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> Decoded(const std::string& field, bool first) {
  try {
    return wad::DecodeField(first ? wad::StartUpField(field) : field);
  } catch (const fault::Fault&) {
    return std::nullopt;
  }
}

Presentation FromManifest(const std::string& path, std::ostream& err, const std::optional<std::string>& only) {
  Presentation presentation;
  const ManifestFile file = ReadManifestFile(path, err, only, EntryBytes::kScreenImage);
  if (!file.readable) return presentation;
  if (file.errors > 0) {
    err << "wadpack: " << file.errors << (file.errors == 1 ? " error" : " errors") << " in " << VisibleText(path)
        << "\n";
    return presentation;
  }
  presentation.inputs.push_back(file.identity);
  // Laid out as build lays it out: KEYDEF first, the items after it in manifest order.
  presentation.entries.push_back({1, wad::kKeyDefName, "", false});
  int32_t index = 1;
  for (const Item& item : file.manifest.items) {
    presentation.entries.push_back({++index, item.name, item.data, item.loaded, item.loaded ? item.size() : 0});
    if (item.loaded) presentation.inputs.push_back({item.source.device, item.source.inode});
  }
  for (const KeyDefinition& key : file.manifest.keys) {
    presentation.keys.push_back({key.keyCode, key.behaviour, key.ds1, key.ds2});
  }
  presentation.complete = true;
  presentation.usable = true;
  return presentation;
}

// The container's bytes read a window at a time: entries lie one after another, so the
// small ones a listing reads all come from a few reads rather than two each.
struct Window {
  int descriptor;
  int64_t fileSize;
  int64_t start = 0;
  std::string bytes;
};

constexpr int64_t kWindowBytes = int64_t{1} << 16;

// The `count` bytes from the 0-based `offset`, in the window; nullptr where the file ends
// first or fails.
const char* ReadThrough(Window& window, int64_t offset, size_t count) {
  const auto end = offset + static_cast<int64_t>(count);
  if (offset < window.start || end > window.start + static_cast<int64_t>(window.bytes.size())) {
    window.start = offset;
    window.bytes.clear();
    const int64_t wanted =
        std::max<int64_t>(static_cast<int64_t>(count), std::min<int64_t>(kWindowBytes, window.fileSize - offset));
    if (!ReadExact(window.descriptor, offset, window.bytes, static_cast<size_t>(wanted))) return nullptr;
  }
  return window.bytes.data() + (offset - window.start);
}

// The entry's first bytes as SourceEntry keeps them: the header, and as much as a screen
// image with that header places, never more than the entry holds. Of an entry that is no
// whole screen image, none are kept with HeadsKept::kWholeScreenImages.
bool ReadEntryHead(Window& window, const ListedEntry& entry, HeadsKept heads, std::string& data) {
  const int64_t offset = static_cast<int64_t>(entry.position) - 1;
  int64_t kept = std::min<int64_t>(entry.size, wad::kImageHeaderBytes);
  const char* header = ReadThrough(window, offset, static_cast<size_t>(kept));
  if (!header) return false;
  bool whole = false;
  if (kept == wad::kImageHeaderBytes) {
    const int64_t image = wad::kImageHeaderBytes + wad::DecodeImageHeader(header).length;
    whole = entry.size >= image;
    kept = std::min<int64_t>(entry.size, image);
  }
  // Read either way, so that an entry that cannot be read is said to be damaged all the same.
  const char* bytes = ReadThrough(window, offset, static_cast<size_t>(kept));
  if (!bytes) return false;
  if (!whole && heads == HeadsKept::kWholeScreenImages) return true;
  data.assign(bytes, static_cast<size_t>(kept));
  return true;
}

Presentation FromContainer(const std::string& path, std::ostream& err, const std::optional<std::string>& only,
                           HeadsKept heads) {
  Presentation presentation;
  const std::string shownPath = VisibleText(path);
  ContainerHandle container;
  const Listing listing = ReadListing(path, container);
  for (const std::string& problem : listing.problems) err << shownPath << ": " << problem << "\n";
  presentation.complete = listing.problems.empty();
  presentation.usable = !listing.entries.empty();
  if (container.descriptor >= 0) presentation.inputs.push_back({container.device, container.inode});
  Window window{container.descriptor, container.size, 0, ""};
  presentation.entries.reserve(listing.entries.size());
  for (const ListedEntry& entry : listing.entries) {
    SourceEntry read{entry.index, entry.name, "", false, entry.size};
    if (entry.dataPresent && (!only || entry.name == *only)) {
      read.present = ReadEntryHead(window, entry, heads, read.data);
      if (!read.present) {
        err << shownPath << ": cannot read the data of entry " << entry.index << "\n";
        read.data.clear();
        presentation.complete = false;
      }
    }
    presentation.entries.push_back(std::move(read));
  }
  CloseContainer(container);
  for (const ListedKey& key : listing.keys) {
    const bool first = key.keyCode == 0;
    presentation.keys.push_back({key.keyCode, key.behaviour, Decoded(key.ds1, first), Decoded(key.ds2, first)});
  }
  return presentation;
}

}  // namespace

ManifestFile ReadManifestFile(const std::string& path, std::ostream& err,
                              const std::optional<std::string>& onlyItemsNamed, EntryBytes entryBytes) {
  ManifestFile file;
  const std::string shownPath = VisibleText(path);
  const host::FileRead read = host::ReadRegularFile(path, kLargestManifestFile);
  if (!read.read()) {
    err << "wadpack: cannot read " << shownPath << ": "
        << (read.tooLarge ? std::to_string(read.size) + " bytes, more than a manifest may hold (" +
                                std::to_string(kLargestManifestFile >> 20) + " MiB)"
                          : read.Problem(kLargestManifestFile))
        << "\n";
    return file;
  }
  file.readable = true;
  file.identity = {read.device, read.inode};
  file.manifest = ReadManifest(read.bytes, DirectoryOf(path), onlyItemsNamed, entryBytes);
  CheckExportTargets(file.manifest, DirectoryOf(path), path, {read.device, read.inode});
  for (const Diagnostic& diagnostic : file.manifest.diagnostics) {
    err << shownPath;
    if (diagnostic.line > 0) err << ":" << diagnostic.line;
    err << (diagnostic.error ? ": error: " : ": warning: ") << diagnostic.message << "\n";
    file.errors += diagnostic.error;
  }
  return file;
}

bool IsManifestPath(const std::string& path) { return path.ends_with(".manifest"); }

Presentation ReadPresentation(const std::string& path, std::ostream& err, const std::optional<std::string>& only,
                              HeadsKept kept) {
  return IsManifestPath(path) ? FromManifest(path, err, only) : FromContainer(path, err, only, kept);
}

}  // namespace pack
