// The key table: loaded from each KEYDEF entry, run once for the first commands, then
// matched against every keystroke of the key loop.
#pragma once

#include <array>
#include <cstdint>

#include "wad/container.h"

namespace player {

struct KeyTable {
  std::array<wad::KeyDef, wad::kMaxKeys + 1> slots{};  // slots 1 to 99
  int16_t count = 0;
};

void ResetKeyTable();
// The table in force, and putting back one taken before (a reload that was refused).
const KeyTable& CurrentKeyTable();
void RestoreKeyTable(const KeyTable& saved);
void LoadKeyTable(const wad::WadEntry& keydef);
void RunFirstCommands();
// Runs every definition of the key `code`, in the table's order.
void RunKey(int code);

}  // namespace player
