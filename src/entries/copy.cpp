// Copying an entry's bytes out of the container into a file of their own, in the kernel
// where it can: no piece of the entry is held in the player's memory.
#include "base/fault.h"
#include "entries/entries.h"
#include "host/replace.h"

namespace entries {

void CopyEntryInto(host::FileHandle container, int32_t dataPosition, int32_t size, host::FileHandle output) {
  // A negative size describes no data. Otherwise the positions are checked first, an empty
  // entry's too. Where the container ends early the rest of the entry is zeros: the file is
  // extended to its full size instead of written, so a damaged size costs no disk and no time.
  if (size >= 0 && host::CopyAt(container, dataPosition, output, 1, size) < size) host::ExtendTo(output, size);
}

void CopyEntryToFile(host::FileHandle container, int32_t dataPosition, int32_t size, const std::string& fileName) {
  // A TempFile set aside under this very name is gone first, so its removal cannot take the
  // new file.
  host::FinishSetAsideFile();
  // The old file stays as it was until every byte of the new one is written.
  host::Replacement output = host::BeginReplacement(fileName);
  try {
    CopyEntryInto(container, dataPosition, size, output.file);
    host::CommitReplacement(output);
  } catch (...) {
    host::AbandonReplacement(output);
    throw;
  }
}

}  // namespace entries
