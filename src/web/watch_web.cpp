// Watching the user screen's file in the page. Only the player itself writes the module's
// memory file system, and never while it waits for a key: a wait sees no change, so it needs
// no look at the file (an idle page sleeps), and what a key's definitions wrote is read again
// by the pass after that key, since the file is always taken as touched.
#include <string>

#include "host/watch.h"

namespace host {
namespace {

bool watching = false;

}  // namespace

bool WatchName(const std::string&) {
  watching = true;
  return true;
}

bool WatchingName() { return watching; }

// Nothing outside the run changes the file, so there is nothing to wake a wait for.
int WatchDescriptor() { return -1; }
bool WatchSawName() { return false; }
bool WatchTouchedName() { return true; }

void EndWatch() { watching = false; }

}  // namespace host
