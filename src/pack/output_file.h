// The packer's policy for the files it writes, on the host's safe replacement: a regular
// file (or a new name) is replaced only when every byte is written, so a failed write leaves
// the old target as it was; a target that is not a regular file (a device, a FIFO) is
// written in place, as cp would; an output that is one of the inputs is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/replace.h"

namespace pack {

using FileIdentity = host::FileIdentity;

struct Output {
  int descriptor = -1;
  std::string target;
  std::string temporary;  // empty when the target is written in place
};

// Opens the output for `target`; "" or why not (messages show outside text visibly).
std::string OpenOutput(const std::string& target, const std::vector<FileIdentity>& inputs, Output& output);
// Puts the complete output in place; "" or why not, the temporary file then removed.
std::string CommitOutput(Output& output, const std::vector<FileIdentity>& inputs);
// Removes the temporary file; the target stays as it was.
void AbandonOutput(Output& output);
// The bytes as the whole of `target`, opened, written and committed as above; "" or why not.
std::string WriteOutput(const std::string& target, const std::string& bytes, const std::vector<FileIdentity>& inputs);

// New files in a directory, for a command that never replaces what is there: each is
// created under its name with O_EXCL and O_NOFOLLOW, relative to the directory opened once,
// so no existing file, and no link planted there, is written through.
struct NewFiles {
  int directory = -1;
  std::string path;               // the directory as given
  std::vector<std::string> made;  // the names created so far
};

// Opens the directory, made first when it does not exist; "" or why not.
std::string OpenNewFiles(const std::string& directory, NewFiles& files);
// Creates the file `name` (no "/" in it) in the directory; "" or why not.
std::string CreateNewFile(NewFiles& files, const std::string& name, int& descriptor);
// Closes a created file; "" or why it was not written whole.
std::string CloseNewFile(const NewFiles& files, const std::string& name, int descriptor);
// The directory and the name as one path, for messages and for opening.
std::string PathOf(const NewFiles& files, const std::string& name);
// Removes every file made (after a failure) when `remove`, and closes the directory.
void CloseNewFiles(NewFiles& files, bool remove);

// Copies `size` bytes of `from`, starting at the 0-based `offset`, to where `to` stands,
// in the kernel where it can (copy_file_range) and through a fixed buffer where it cannot.
struct Copied {
  std::string problem;      // "" when every byte was copied
  bool writing = false;     // the problem is the output's
  bool endedEarly = false;  // `from` ends before `size` bytes
};
Copied CopyRange(int from, int64_t offset, int64_t size, int to);
// Writes all the bytes; "" or what went wrong.
std::string WriteAll(int to, const char* bytes, size_t count);

}  // namespace pack
