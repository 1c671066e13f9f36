// Replacing a file without ever losing what stood there: the new content is written under a
// fresh name in the target's directory and renamed over the target only once it is complete.
// The open container (or the files a live run plays from) is guarded: no replacement and no
// clean-up ever removes it.
// The core returns errno values, for the packer's own messages; the player's wrapper below it
// raises faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"

namespace host {

// ---- the core --------------------------------------------------------------------------

// A file by device and inode: the same file under any name or link.
struct FileIdentity {
  uint64_t device;
  uint64_t inode;
};

// True when the name, or what a link under it points to, is that file. Safe in a signal handler.
bool NamesFile(const char* name, FileIdentity file);

// A fresh file, open for writing, that will become a target once it is complete.
struct StagedFile {
  std::string temporary;
  FileHandle descriptor = -1;
};

// Creates `stem` + 16 unpredictable hexadecimal digits + `suffix` with O_EXCL and O_NOFOLLOW
// (so nothing planted under the name is written through), and gives it the permission bits
// `mode` unless that is -1 (the umask decides). Until it is renamed or abandoned,
// RemoveReplacementOnCrash removes it. 0 or the errno of the failure, nothing then left.
int CreateStaged(const std::string& stem, const std::string& suffix, int mode, StagedFile& staged);
// Closes the file (a network file system may report a failed write only then); 0 or errno.
int CloseStaged(StagedFile& staged);
// Renames the closed file over `target`; 0 or errno (the temporary then stays, to abandon).
int RenameStaged(StagedFile& staged, const std::string& target);
// Closes and removes the temporary file, if any; the target stays as it was.
void AbandonStaged(StagedFile& staged);

// ---- the player's replacement, raising faults --------------------------------------------

// Guards the file open as `file` (its device and inode) until ReleaseGuard.
void GuardFile(FileHandle file);
// Guards these files instead (a live run's manifest and its sources; the first 4096).
void GuardFiles(const std::vector<FileIdentity>& files);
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
