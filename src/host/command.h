// Runs one command line through the shell and waits for it to end.
#pragma once

#include <string>

namespace host {

// Runs `/bin/sh -c line` with the player's environment and waits; the exit status is ignored.
// A shell that cannot be started raises fault 7 (no memory) or fault 5 (anything else).
void RunShellCommand(const std::string& line);

// True while processes that earlier commands left running live, and once more at the first
// look that finds them all gone: they may have written to the terminal behind the player's
// back. The player is their subreaper, so every one of them is its child; those that ended
// are reaped here. Free of system calls while none lives.
bool CommandProcessesMayHaveWritten();

}  // namespace host
