// Copying an entry's bytes out of the container, one piece of at most 32000 bytes at a time.
#include <memory>
#include <new>

#include "base/fault.h"
#include "entries/entries.h"

namespace entries {
namespace {

// Closes the output on every way out, so a fault leaves the part written so far on disk.
struct OutputFile {
  host::FileHandle handle;
  ~OutputFile() { host::Close(handle); }
};

}  // namespace

void CopyEntryToFile(host::FileHandle container, int32_t dataPosition, int32_t size, const std::string& fileName) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) fault::RaiseFault(fault::kOutOfMemory);

  const OutputFile output{host::CreateFresh(fileName)};
  if (size < 0) return;  // describes no data: the empty file stays

  const int32_t whole = size / kChunk;
  const int32_t rest = size - whole * kChunk;
  if (size == 0) host::ReadAt(container, dataPosition, buffer.get(), 0);
  for (int32_t k = 0; k < whole; ++k) {
    const int64_t offset = static_cast<int64_t>(k) * kChunk;
    host::ReadAt(container, dataPosition + offset, buffer.get(), kChunk);
    host::WriteAt(output.handle, 1 + offset, buffer.get(), kChunk);
  }
  if (rest > 0) {
    const int64_t offset = static_cast<int64_t>(whole) * kChunk;
    host::ReadAt(container, dataPosition + offset, buffer.get(), rest);
    host::WriteAt(output.handle, 1 + offset, buffer.get(), rest);
  }
}

}  // namespace entries
