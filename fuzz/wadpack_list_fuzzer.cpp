// `wadpack list` and `wadpack extract` on any file: they report what is damaged and never
// trust what the file says. An entry the listing says is whole extracts to exactly its size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "finding.h"
#include "pack/container_file.h"
#include "pack/wadpack.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::WriteScratchFile(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  const int status = pack::RunWadpack({"list", path}, out, err);
  if (status != pack::kSuccess && status != pack::kFailure) fuzzing::Finding("list ended with a status it cannot have");
  if (status == pack::kFailure && err.str().empty()) fuzzing::Finding("list failed without saying why");

  pack::ContainerHandle container;
  const pack::Listing listing = pack::ReadListing(path, container);
  if (listing.fileSize != static_cast<int64_t>(size)) fuzzing::Finding("the listing has the file's size wrong");
  // A few entries from the end are enough.
  const size_t first = listing.entries.size() > 8 ? listing.entries.size() - 8 : 0;
  for (size_t i = first; i < listing.entries.size(); ++i) {
    const pack::ListedEntry& entry = listing.entries[i];
    // Only the last entry of a name is extracted; check the size when this is that one.
    bool last = true;
    for (size_t j = i + 1; j < listing.entries.size(); ++j) last = last && listing.entries[j].name != entry.name;
    if (!last) continue;
    const pack::Found found = pack::FindNamedEntry(listing, entry.name);
    if (found.entry && !entry.dataPresent) fuzzing::Finding("an entry whose data is missing was found whole");
    if (!found.entry && entry.dataPresent) fuzzing::Finding("a whole entry could not be found");
    if (!found.entry) continue;
    std::ostringstream bytes;
    if (!pack::ExtractEntry(container, path, *found.entry, "-", bytes).empty())
      fuzzing::Finding("a whole entry could not be extracted");
    if (bytes.str().size() != static_cast<size_t>(entry.size)) fuzzing::Finding("an entry extracted to another size");
  }
  pack::CloseContainer(container);
  return 0;
}
