// The packer's manifest reader on any text, its files read from the sample's directory.
// A manifest it accepts must pack into a container that the packer's own listing reads back
// whole: the same entries in order, every data block inside the file, the same key table,
// and nothing the player would refuse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "finding.h"
#include "pack/container_file.h"
#include "pack/manifest.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Files are named relative to the sample; a path that leaves it could name a device
  // that never ends.
  if (text.find('/') != std::string::npos) return 0;
  const pack::Manifest manifest = pack::ReadManifest(text, WADPLAY_SAMPLE_DIR);

  int lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  for (const pack::Diagnostic& diagnostic : manifest.diagnostics) {
    if (diagnostic.line < 0 || diagnostic.line > lines)
      fuzzing::Finding("a diagnostic names a line the manifest lacks");
    if (diagnostic.message.empty()) fuzzing::Finding("a diagnostic says nothing");
  }
  if (pack::HasErrors(manifest)) return 0;

  const std::string& scratch = fuzzing::WriteScratchFile("");
  if (const std::string problem = pack::WriteContainerFile(manifest, scratch, {}); !problem.empty()) {
    std::fprintf(stderr, "problem: %s\n", problem.c_str());
    fuzzing::Finding("an accepted manifest could not be written");
  }
  pack::ContainerHandle container;
  const pack::Listing listing = pack::ReadListing(scratch, container);
  pack::CloseContainer(container);
  for (const std::string& problem : listing.problems) std::fprintf(stderr, "problem: %s\n", problem.c_str());
  if (!listing.problems.empty()) fuzzing::Finding("an accepted manifest packed into a container with problems");
  if (listing.entries.size() != manifest.items.size() + 1 ||
      listing.entryCount != static_cast<int32_t>(manifest.items.size() + 1)) {
    fuzzing::Finding("the container lists another number of entries");
  }
  if (listing.entries[0].name != "KEYDEF") fuzzing::Finding("KEYDEF is not the first entry");
  for (size_t i = 0; i < manifest.items.size(); ++i) {
    const pack::ListedEntry& entry = listing.entries[i + 1];
    if (entry.name != manifest.items[i].name) fuzzing::Finding("an entry came back under another name");
    if (entry.size != manifest.items[i].size()) fuzzing::Finding("an entry came back with another size");
    if (!entry.dataPresent) fuzzing::Finding("an entry's data lies outside the container");
  }
  if (listing.keys.size() != manifest.keys.size()) fuzzing::Finding("the key table came back with another length");
  for (size_t i = 0; i < manifest.keys.size(); ++i) {
    if (listing.keys[i].keyCode != manifest.keys[i].keyCode ||
        listing.keys[i].behaviour != manifest.keys[i].behaviour) {
      fuzzing::Finding("a key definition came back changed");
    }
  }
  return 0;
}
