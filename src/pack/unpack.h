// wadpack unpack: a container turned back into a manifest and its sources.
#pragma once

#include <ostream>
#include <string>

namespace pack {

// Writes DIR/STEM.manifest (STEM from the container's file name) and one file per entry,
// so that building the manifest gives the container back. Returns an exit status.
int Unpack(const std::string& containerPath, const std::string& directory, std::ostream& out, std::ostream& err);

}  // namespace pack
