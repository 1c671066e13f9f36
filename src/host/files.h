// Binary files addressed by 1-based positions, and the one table that turns a refusal
// of the operating system into a fault number.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Open files are plain descriptors; every open one is remembered so CloseAllFiles can end them.
using FileHandle = int;

// Which fault a failed call becomes depends on what was asked: a missing name means
// "file not found" when reading, "path not found" when creating.
enum class Access { kRead, kCreate };

[[noreturn]] void RaiseErrno(int error, Access access);

// True when the name is a regular file of more than 0 bytes. Never creates or deletes.
bool FileHasData(const std::string& name);
// True when anything (a file of any length, a link) stands under the name.
bool NameExists(const std::string& name);

// An empty name is fault 52, one holding a zero byte fault 64.
void CheckFileName(const std::string& name);

FileHandle OpenForReading(const std::string& name);
// Opens a file the player made itself, which something else may have replaced meanwhile: it
// must still be a regular file under that very name (no link, FIFO or device; fault 75), and
// opening it never waits.
FileHandle OpenOwnFileForReading(const std::string& name);
// Creates a new file for reading and writing, never one that stands under the name already
// (nor through a link): returns -1 when something does.
FileHandle CreateNewFile(const std::string& name);
// Takes a descriptor opened in another way into the open files (as CloseAllFiles ends them).
FileHandle Adopt(int descriptor);
void Close(FileHandle file);
// Closes every open file, a file set aside first (below).
void CloseAllFiles();
void DeleteFile(const std::string& name);

// A file the player made and is done with, to be closed and removed once the frame that a key
// asked for has reached the terminal, so that the key's answer does not wait for them. One at
// a time: setting another aside finishes the one before. `listed` (the number under which its
// owner lists it for a crash to remove) is set to 0 once the file is gone.
void SetAsideFile(FileHandle file, const std::string& name, int32_t* listed);
// Closes and removes the file set aside, if any; a failed removal is the fault it means. The
// terminal calls it once a wait for a key has gone on a little, and whatever writes a file by
// name, runs a command or shows the next screen calls it first.
void FinishSetAsideFile();
bool SetAsideFilePending();

// Reads count bytes at a 1-based position; bytes past the end of the file read as zero.
// A position below 1, or a range past 2147483647, is fault 63.
void ReadAt(FileHandle file, int64_t position, char* buffer, int64_t count);
// Reads at most count bytes at a 1-based position, and stops once at least atLeast of them
// have come or the file has ended. Returns how many came; the buffer past them is left as it
// was. For a caller that learns from the first bytes how many it needs, in one system call.
int64_t ReadSomeAt(FileHandle file, int64_t position, char* buffer, int64_t count, int64_t atLeast);
// Writes count bytes at a 1-based position. A short write (a full disk) is fault 61.
void WriteAt(FileHandle file, int64_t position, const char* buffer, int64_t count);
// Copies count bytes from one file to another at 1-based positions, in the kernel where it
// can and otherwise in pieces of kCopyPiece bytes; stops early only where the source ends.
// Returns how many were copied. Positions are checked as by ReadAt and WriteAt, and a
// failure is the fault it means there.
inline constexpr int64_t kCopyPiece = int64_t{1} << 20;
// Whether the kernel's copy (copy_file_range) is the fast way for `count` bytes from the
// 0-based offset `fromAt` of one file to `toAt` of another: the offsets alike within a page,
// or the copy short (kSmallCopy bytes or fewer).
inline constexpr int64_t kSmallCopy = int64_t{64} << 10;
bool KernelCopyPays(int64_t fromAt, int64_t toAt, int64_t count);
int64_t CopyAt(FileHandle from, int64_t fromPosition, FileHandle to, int64_t toPosition, int64_t count);
// Makes the file `length` bytes long; bytes past its old end read as zero and take no disk.
void ExtendTo(FileHandle file, int64_t length);

// Descriptors 0 to 2 that are closed get /dev/null, so that nothing opened later takes their
// place and is read as the keyboard or written as the screen.
void OpenStandardDescriptors();

}  // namespace host
