// The packer's commands: build a container from a manifest, list one, extract an entry.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pack/exit_status.h"

namespace pack {

// Runs one command; `arguments` are those after the program name.
int RunWadpack(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace pack
