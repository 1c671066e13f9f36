// Copying an entry's bytes out of the container, one piece of at most 32000 bytes at a time.
#include <memory>
#include <new>

#include "base/fault.h"
#include "entries/entries.h"
#include "host/replace.h"

namespace entries {
namespace {

// Copies the pieces into the new file. Once the container has ended, the rest of the entry is
// zeros: the file is extended to its full size instead of written, so a damaged size costs no
// disk and no time. The last piece is still read, so a range past the last position fails.
void CopyPieces(host::FileHandle container, int32_t dataPosition, int32_t size, host::FileHandle output, char* buffer) {
  const int32_t whole = size / kChunk;
  const int32_t rest = size - whole * kChunk;
  const int32_t pieces = whole + (rest > 0 ? 1 : 0);
  if (size == 0) host::ReadAt(container, dataPosition, buffer, 0);
  for (int32_t k = 0; k < pieces; ++k) {
    const int64_t offset = static_cast<int64_t>(k) * kChunk;
    const int64_t length = k < whole ? kChunk : rest;
    const int64_t got = host::ReadSomeAt(container, dataPosition + offset, buffer, length, length);
    if (got > 0) host::WriteAt(output, 1 + offset, buffer, got);
    if (got < length) {
      const int64_t last = static_cast<int64_t>(pieces - 1) * kChunk;
      if (k + 1 < pieces) host::ReadSomeAt(container, dataPosition + last, buffer, size - last, 0);
      host::ExtendTo(output, size);
      return;
    }
  }
}

std::unique_ptr<char[]> PieceBuffer() {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) fault::RaiseFault(fault::kOutOfMemory);
  return buffer;
}

}  // namespace

void CopyEntryInto(host::FileHandle container, int32_t dataPosition, int32_t size, host::FileHandle output) {
  const std::unique_ptr<char[]> buffer = PieceBuffer();
  if (size >= 0) CopyPieces(container, dataPosition, size, output, buffer.get());
}

void CopyEntryToFile(host::FileHandle container, int32_t dataPosition, int32_t size, const std::string& fileName) {
  const std::unique_ptr<char[]> buffer = PieceBuffer();

  // The old file stays as it was until every byte of the new one is written.
  host::Replacement output = host::BeginReplacement(fileName);
  try {
    // A negative size describes no data: the file is replaced by an empty one.
    if (size >= 0) CopyPieces(container, dataPosition, size, output.file, buffer.get());
    host::CommitReplacement(output);
  } catch (...) {
    host::AbandonReplacement(output);
    throw;
  }
}

}  // namespace entries
