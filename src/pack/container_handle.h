// A container opened once for reading: its descriptor, size and identity. The listing and
// every byte read after it come from this one file, so a file swapped in under the name
// meanwhile is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

struct ContainerHandle {
  int descriptor = -1;
  int64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Opens the container; "" or what is wrong ("cannot open: ...", "not a regular file"). A
// device or a pipe is refused: it has no end to read up to.
std::string OpenContainer(const std::string& path, ContainerHandle& handle);
void CloseContainer(ContainerHandle& handle);

// Reads exactly `count` bytes from the 0-based `offset`, through interrupted and short reads.
// False where the file ends first (errno 0) or a read fails (errno says why).
bool ReadExact(int descriptor, int64_t offset, char* bytes, size_t count);
// The same, appended to `bytes`; on failure `bytes` is as it was.
bool ReadExact(int descriptor, int64_t offset, std::string& bytes, size_t count);

}  // namespace pack
