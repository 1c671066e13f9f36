// The packer's commands: build a container from a manifest, list one, extract an entry.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pack/exit_status.h"

namespace pack {

// Runs one command; `arguments` are those after the program name. `edit` is the editor's,
// which stands on the packer (edit::RunCommand): here it only has its place in the usage.
int RunWadpack(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace pack
