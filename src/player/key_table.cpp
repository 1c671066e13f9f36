// Key table loading, the first-command pass and the matching of a key.
#include "player/key_table.h"

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "base/fault.h"
#include "behaviours/behaviours.h"
#include "host/files.h"
#include "wad/field.h"
#include "wad/format.h"

namespace player {
namespace {

KeyTable table;

std::string Text(const auto& field) { return std::string(field.data(), field.size()); }

}  // namespace

void ResetKeyTable() { table = KeyTable{}; }

const KeyTable& CurrentKeyTable() { return table; }

void RestoreKeyTable(const KeyTable& saved) { table = saved; }

// The records follow the header one after the other: they come in one read, which holds the
// same bytes as a read per record. Records 1 to 99 are stored before a longer table fails.
void LoadKeyTable(const wad::WadEntry& keydef) {
  char header[wad::kKeyBytes];
  host::ReadAt(wad::Container().file, keydef.dataPosition, header, sizeof header);
  table.count = base::ReadInt16(header);
  const int stored = std::min<int>(table.count, wad::kMaxKeys);
  if (stored >= 1) {
    static char records[wad::kKeyBytes * wad::kMaxKeys];
    host::ReadAt(wad::Container().file, int64_t{keydef.dataPosition} + wad::kKeyBytes, records,
                 int64_t{wad::kKeyBytes} * stored);
    for (int n = 1; n <= stored; ++n) {
      table.slots[static_cast<size_t>(n)] = wad::DecodeKeyDef(records + static_cast<size_t>(wad::kKeyBytes) * (n - 1));
    }
  }
  if (table.count > wad::kMaxKeys) fault::RaiseFault(fault::kSubscriptOutOfRange);
}

void RunFirstCommands() {
  for (int n = 1; n <= table.count; ++n) {
    const wad::KeyDef key = table.slots[static_cast<size_t>(n)];
    if (key.keyCode != 0) continue;
    behaviours::RunBehavior(key.behaviorCode, wad::StartUpField(Text(key.ds1)), wad::StartUpField(Text(key.ds2)));
  }
}

void RunKey(int code) {
  for (int n = 1; n <= table.count; ++n) {
    const wad::KeyDef slot = table.slots[static_cast<size_t>(n)];
    if (slot.keyCode == code) behaviours::RunBehavior(slot.behaviorCode, Text(slot.ds1), Text(slot.ds2));
  }
}

}  // namespace player
