// Runs one command line through the shell and waits for it to end.
#pragma once

#include <string>

namespace host {

// Runs `/bin/sh -c line` with the player's environment and waits; the exit status is ignored.
// A shell that cannot be started raises fault 7 (no memory) or fault 5 (anything else).
void RunShellCommand(const std::string& line);

// For a kiosk: from now on every command's environment has LESSSECURE=1, a SHELL, VISUAL
// and EDITOR that refuse to run anything, less as PAGER and MANPAGER, and no HISTFILE, so that
// the escapes of the interactive programs a menu runs (a pager's "!" or "v", an editor's
// shell) lead nowhere. false gives the commands the player's environment as it is.
void RestrictCommands(bool restricted);

// True while processes that earlier commands left running live, and once more at the first
// look that finds them all gone: they may have written to the terminal behind the player's
// back. The player is their subreaper, so every one of them is its child; those that ended
// are reaped here. Free of system calls while none lives.
bool CommandProcessesMayHaveWritten();

}  // namespace host
