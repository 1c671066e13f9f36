// Files no one else may see, for a presentation the player makes itself: written by name in a
// directory of the player's own under $TMPDIR (or /tmp), then opened and unnamed at once, so
// that it lives only as long as it is open and nothing is ever left behind by the player.
#pragma once

#include <string>

#include "host/files.h"

namespace host {

// Makes the private directory (mode 0700) and returns the name a file is to be written under
// in it. While the directory exists, the signals that end a run wait (they arrive once it is
// gone) and the crash handler empties and removes it. "" and errno set where it cannot be
// made.
std::string BeginPrivateFile();
// Opens the file written under that name for reading, then removes it and the directory.
FileHandle OpenPrivateFile(const std::string& path);
// Removes whatever was written in the directory, and the directory. Never raises a fault;
// safe in a signal handler.
void EndPrivateFile();

}  // namespace host
