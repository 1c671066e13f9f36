// Files no one else may see, for a presentation the player makes itself: made in $TMPDIR (or
// /tmp) without ever having a name (O_TMPFILE), or in memory where that file system cannot
// make such a file, so that it lives only as long as it is open and no way of ending the
// player, SIGKILL included, leaves anything behind.
#pragma once

#include "host/files.h"

namespace host {

// A new file with no name, mode 0600, open for reading and writing and remembered as the
// player's open files are (CloseAllFiles ends it). -1 and errno set where none can be made.
FileHandle CreatePrivateFile();

}  // namespace host
