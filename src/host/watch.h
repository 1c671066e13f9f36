// Watching one name in the current directory while the player waits for a key: the
// descriptor becomes readable when a file of that name is written and closed, created,
// renamed in or away, deleted or changes its attributes, so a wait can block without
// missing a change that must be shown.
#pragma once

#include <string>

namespace host {

// Starts watching `name` (ending any earlier watch). False where the system cannot watch
// (no inotify, no watches left): the caller then looks at the file now and then instead.
bool WatchName(const std::string& name);
// Readable when events wait; -1 when nothing is watched (or the watch was lost).
int WatchDescriptor();
// Reads every waiting event. True when one concerned the name, or when events were lost or
// the directory itself went (the watch then ends): the file must be looked at again.
bool WatchSawName();
void EndWatch();

}  // namespace host
