// wadpack unpack: a container turned back into a manifest and its sources.
#pragma once

#include <ostream>
#include <string>

namespace pack {

// The problem unpack reports, as the end of a line, when the manifest it wrote would not
// build the container back: a fault of the packer itself.
inline constexpr char kDoesNotBuildBack[] =
    "the manifest does not build back what the container holds; please report this";

// A text as a manifest writes it in double quotes, for messages that show one.
std::string QuotedValue(const std::string& cp437Text);

// Writes DIR/STEM.manifest (STEM from the container's file name) and one file per entry,
// so that building the manifest gives the container back. Returns an exit status.
int Unpack(const std::string& containerPath, const std::string& directory, std::ostream& out, std::ostream& err);

}  // namespace pack
