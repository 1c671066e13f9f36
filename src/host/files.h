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

FileHandle OpenForReading(const std::string& name);
// Replaces whatever stood under the name with a new empty file, created exclusively and
// never through a symbolic link. A read-only file is refused (fault 75) and left as it was.
FileHandle CreateFresh(const std::string& name);
void Close(FileHandle file);
void CloseAllFiles();
void DeleteFile(const std::string& name);

// Reads count bytes at a 1-based position; bytes past the end of the file read as zero.
// A position below 1, or a range past 2147483647, is fault 63.
void ReadAt(FileHandle file, int64_t position, char* buffer, int64_t count);
// Reads at most count bytes at a 1-based position, and stops once at least atLeast of them
// have come or the file has ended. Returns how many came; the buffer past them is left as it
// was. For a caller that learns from the first bytes how many it needs, in one system call.
int64_t ReadSomeAt(FileHandle file, int64_t position, char* buffer, int64_t count, int64_t atLeast);
// Writes count bytes at a 1-based position. A short write (a full disk) is fault 61.
void WriteAt(FileHandle file, int64_t position, const char* buffer, int64_t count);

}  // namespace host
