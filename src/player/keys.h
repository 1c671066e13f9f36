// The key table: loaded from each KEYDEF entry, run once for the first commands, then
// matched against every keystroke of the key loop.
#pragma once

#include <cstdint>

#include "wad/container.h"

namespace player {

void ResetKeyTable();
void LoadKeyTable(const wad::WadEntry& keydef);
int16_t KeyCount();
void RunFirstCommands();
// Returns after an end key (Ctrl-Q, Ctrl-X, Esc). userScreenTemp 0 means no user screen.
void KeyLoop(int32_t userScreenTemp);

}  // namespace player
