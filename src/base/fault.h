// Numbered faults: any room raises one; the player reports it once, at the top of its run.
#pragma once

#include <cstdint>

namespace fault {

inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// The value thrown by RaiseFault. The player's run catches it at its top and reports it;
// below that, only these catch it: an entry's copy into a file (a TempFile or an export), to
// remove its half-written file and throw it on; a reload, to keep what was playing; and the
// shut-down, to end with its number. The packer turns one from the console model or the
// field decoding into its own message where it calls them, and any other at its top; the
// editor turns one from its save's writes into the message on its status line.
struct Fault {
  int number;
};

// Thrown out of a wait when a terminating signal arrived; the run ends with 128 + signal.
struct Interrupted {
  int signal;
};

[[noreturn]] inline void RaiseFault(int number) { throw Fault{number}; }

}  // namespace fault
