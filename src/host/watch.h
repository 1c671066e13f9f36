// Watching names while the player waits for a key: the descriptor becomes readable when a
// watched file is written and closed, created, renamed in or away, deleted or changes its
// attributes, so a wait can block without missing a change that must be shown. Two kinds of
// name share the one descriptor: the user screen's file in the current directory, and the
// files a live presentation is built from.
#pragma once

#include <string>
#include <vector>

namespace host {

// Starts watching `name` in the current directory (ending any earlier watch of a name; the
// sources stay watched). False where the system cannot watch (no inotify, no watches left):
// the caller then looks at the file now and then instead.
bool WatchName(const std::string& name);
// True while the name is watched.
bool WatchingName();
// Readable when events wait; -1 when nothing is watched.
int WatchDescriptor();
// Reads every waiting event. True when one concerned the name, or when events were lost or
// the directory itself went (the watch then ends): the file must be looked at again. Events
// about the sources are kept for WatchSawSources.
bool WatchSawName();
// As of the events read last (by WatchSawName or WatchSawSources): false only when nothing
// at all happened to the watched name since the last call (nor since the watch began); a
// write to it still open, events lost, the directory gone or no watch make it true. What was
// read from the file then still holds; an event still unread wakes the wait, and its pass
// reads the file.
bool WatchTouchedName();
void EndWatch();

// Watches these files (ending any earlier watch of sources), each through its directory, so
// that a file an editor saves by renaming a new one over it is seen, and each itself, so that
// a link to a file elsewhere is followed. Names that cannot be watched are passed by.
void WatchSources(const std::vector<std::string>& paths);
// Reads every waiting event. True when one concerned a source (or events were lost) since the
// last call, a write still open included.
bool WatchSawSources();
// As of the events read last: some source was written or made and has not been closed, renamed
// or removed since, so its writer may still be writing.
bool WatchSourceBeingWritten();
void EndSourceWatch();

}  // namespace host
