// Replacing a file without ever losing what stood there: the new content is written under a
// fresh name in the target's directory and renamed over the target only once it is complete.
// One file (the open container) is guarded: no replacement and no clean-up ever removes it.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.h"

namespace host {

// Guards the file open as `file` (its device and inode) until ReleaseGuard.
void GuardFile(FileHandle file);
void ReleaseGuard();
// True when the name, or what a link under it points to, is the guarded file. Safe in a
// signal handler.
bool IsGuarded(const char* name);

// A replacement in progress: the temporary file, open for writing, and the target it will become.
struct Replacement {
  std::string target;
  std::string temporary;
  FileHandle file = -1;
  int keptMode = -1;  // permission bits of the regular file it replaces, -1 for a new one
};

// Starts replacing the named file. A target that exists and is neither a regular file nor a
// symbolic link, or is a read-only file, is fault 75; the guarded file is fault 55. The
// temporary file is removed by RemoveReplacementOnCrash until it is committed or abandoned.
Replacement BeginReplacement(const std::string& name);
// Gives the temporary file its final name, after checking the target again.
void CommitReplacement(Replacement& replacement);
// Removes the temporary file; the target stays as it was. Never raises a fault.
void AbandonReplacement(Replacement& replacement);
// Removes a temporary file still in progress. Safe in a signal handler.
void RemoveReplacementOnCrash();

}  // namespace host
