// Runs one command line through the shell and waits for it to end.
#pragma once

#include <string>

namespace host {

// Runs `/bin/sh -c line` with the player's environment and waits; the exit status is ignored.
// A shell that cannot be started raises fault 7 (no memory) or fault 5 (anything else).
void RunShellCommand(const std::string& line);

}  // namespace host
