// The packer's commands: build a container from a manifest, list one, extract an entry.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pack/exit_status.h"

namespace pack {

// `wadpack edit FILE [NAME]`, the screen editor on the terminal. The editor stands on the
// packer (edit/), so its command is declared here for the command table and defined there.
int RunEdit(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Runs one command; `arguments` are those after the program name.
int RunWadpack(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace pack
