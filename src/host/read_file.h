// Reading a file named from outside (a manifest, a source it names, a screen to edit): only a
// regular file of a size the caller can hold, opened so that nothing ever waits on it.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// What ReadRegularFile found under a name.
struct FileRead {
  int error = 0;          // errno of a failed open, fstat or read (ENOENT: no such file); 0 otherwise
  const char* kind = "";  // with error 0 and nothing read: what stands there instead of a regular file
  bool tooLarge = false;  // a regular file of more than the limit: nothing read
  uint64_t device = 0;    // of the file opened
  uint64_t inode = 0;
  int64_t size = 0;      // as fstat gave it
  int64_t modified = 0;  // its modification time, in nanoseconds
  std::string bytes;     // its first bytes, at most `keep`
  bool read() const { return error == 0 && kind[0] == '\0' && !tooLarge; }
  // Why it was not read, as a message ends: "No such file or directory", "not a regular
  // file (a FIFO)", "N bytes, more than LIMIT".
  std::string Problem(int64_t limit) const;
};

// Opens the name for reading without waiting (a FIFO with no writer, or a device, would hold
// the open or every read for ever): a directory, FIFO, device or socket is refused before a
// byte is read, as is a regular file of more than `limit` bytes. Of a regular file, at most
// `keep` bytes from its start are read, all of them where `keep` is negative.
FileRead ReadRegularFile(const std::string& path, int64_t limit, int64_t keep = -1);

}  // namespace host
