// Reading a presentation from a manifest or a container for the author's tools.
#include "pack/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/fault.h"
#include "base/text.h"
#include "wad/field.h"
#include "wad/format.h"

namespace pack {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> Decoded(const std::string& field, bool first) {
  try {
    return wad::DecodeField(first ? base::TrimBlanks(field) : field);
  } catch (const fault::Fault&) {
    return std::nullopt;
  }
}

Presentation FromManifest(const std::string& path, std::ostream& err, const std::optional<std::string>& only) {
  Presentation presentation;
  const ManifestFile file = ReadManifestFile(path, err, only);
  if (!file.readable) return presentation;
  if (file.errors > 0) {
    err << "wadpack: " << file.errors << (file.errors == 1 ? " error" : " errors") << " in " << path << "\n";
    return presentation;
  }
  // Laid out as build lays it out: KEYDEF first, the items after it in manifest order.
  presentation.entries.push_back({1, wad::kKeyDefName, "", false});
  int32_t index = 1;
  for (const Item& item : file.manifest.items)
    presentation.entries.push_back({++index, item.name, item.data, item.loaded});
  for (const KeyDefinition& key : file.manifest.keys) {
    presentation.keys.push_back({key.keyCode, key.behaviour, key.ds1, key.ds2});
  }
  presentation.complete = true;
  presentation.usable = true;
  return presentation;
}

Presentation FromContainer(const std::string& path, std::ostream& err,
                           const std::function<bool(const std::string&)>& wanted) {
  Presentation presentation;
  const Listing listing = ReadListing(path);
  for (const std::string& problem : listing.problems) err << path << ": " << problem << "\n";
  presentation.complete = listing.problems.empty();
  presentation.usable = !listing.entries.empty();
  std::ifstream in(path, std::ios::binary);
  for (const ListedEntry& entry : listing.entries) {
    SourceEntry read{entry.index, entry.name, "", false};
    if (entry.dataPresent && (!wanted || wanted(entry.name))) {
      read.data.resize(static_cast<size_t>(entry.size));
      in.clear();
      in.seekg(static_cast<std::streamoff>(entry.position) - 1);
      in.read(read.data.data(), static_cast<std::streamsize>(entry.size));
      read.present = in.gcount() == static_cast<std::streamsize>(entry.size);
      if (!read.present) {
        err << path << ": cannot read the data of entry " << entry.index << "\n";
        read.data.clear();
        presentation.complete = false;
      }
    }
    presentation.entries.push_back(std::move(read));
  }
  for (const ListedKey& key : listing.keys) {
    const bool first = key.keyCode == 0;
    presentation.keys.push_back({key.keyCode, key.behaviour, Decoded(key.ds1, first), Decoded(key.ds2, first)});
  }
  return presentation;
}

}  // namespace

ManifestFile ReadManifestFile(const std::string& path, std::ostream& err,
                              const std::optional<std::string>& onlyItemsNamed) {
  ManifestFile file;
  struct stat status {};
  const bool directory = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  std::ifstream in(path, std::ios::binary);
  if (!in || directory) {
    err << "wadpack: cannot read " << path << ": " << (directory ? "a directory" : std::strerror(errno)) << "\n";
    return file;
  }
  std::ostringstream text;
  text << in.rdbuf();
  file.readable = true;
  file.manifest = ReadManifest(text.str(), DirectoryOf(path), onlyItemsNamed);
  for (const Diagnostic& diagnostic : file.manifest.diagnostics) {
    err << path;
    if (diagnostic.line > 0) err << ":" << diagnostic.line;
    err << (diagnostic.error ? ": error: " : ": warning: ") << diagnostic.message << "\n";
    file.errors += diagnostic.error;
  }
  return file;
}

bool IsManifestPath(const std::string& path) { return path.ends_with(".manifest"); }

Presentation ReadPresentation(const std::string& path, std::ostream& err,
                              const std::function<bool(const std::string&)>& wanted,
                              const std::optional<std::string>& onlyItemsNamed) {
  return IsManifestPath(path) ? FromManifest(path, err, onlyItemsNamed) : FromContainer(path, err, wanted);
}

}  // namespace pack
