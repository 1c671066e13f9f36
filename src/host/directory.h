// The directory a run works in: where it was started, or the one its command line names; the
// lock that keeps a second player out of it, and what stands in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The absolute path of the current directory, or "" when it has none (it was removed).
std::string CurrentDirectory();

// Makes `path` the current directory when it is one that files can be made in and that no one
// but the player's user (or root) can write into: a directory another user owns, or that its
// group or others may write (sticky or not), would let them swap a file the player made
// before it is used. Returns "" then, or why it is not, in words (the directory is left as
// it was).
std::string WorkIn(const std::string& path);

// The lock is a file of the player's own in the directory, made 0600 and removed at the end,
// so that a user who can only read the directory cannot take it and keep every player out.
inline constexpr char kLockFileName[] = ".wadplay.lock";

enum class DirectoryLock { kHeld, kHeldByAncestor, kHeldByAnother, kNotOwn, kUnsupported };
// Takes the lock of the current directory, held until UnlockDirectory. A holder that started
// this process (through any chain of parents; this process too) gives kHeldByAncestor, any
// other holder kHeldByAnother; a lock file that is not a regular file of the player's user,
// and that no player holds, kNotOwn. Where files cannot be locked the run goes on without.
DirectoryLock LockCurrentDirectory();
// Removes the lock file while it is still held, then lets the lock go; nothing when not held.
void UnlockDirectory();
// The same from a signal handler: removes the lock file when this process holds it.
void RemoveLockOnCrash();

// The numbers n with first <= n <= last for which prefix + n + suffix (n in decimal, with no
// leading zero) stands in the current directory, found with one read of the directory however
// wide the range; nullopt when the directory cannot be read.
std::optional<std::vector<int32_t>> NumberedNamesHere(const char* prefix, const char* suffix, int32_t first,
                                                      int32_t last);

}  // namespace host
