// Numbered faults: any room raises one, only the top of the run catches it and reports it.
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
// below that, only an export catches it, to remove its half-written file and throw it on, a
// reload, to keep what was playing, and the shut-down, to end with its number. The packer and
// the editor use the console model and the field decoding, and turn a fault there into their
// own message where they call them.
struct Fault {
  int number;
};

// Thrown out of a wait when a terminating signal arrived; the run ends with 128 + signal.
struct Interrupted {
  int signal;
};

[[noreturn]] inline void RaiseFault(int number) { throw Fault{number}; }

}  // namespace fault
