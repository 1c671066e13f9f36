// The key loop: each keystroke run through the key table, the user screen shown again, and in
// a live run the presentation loaded again between keys.
#pragma once

#include <cstdint>

namespace player {

// Returns after an end key (Ctrl-Q, Ctrl-X, Esc). userScreenTemp 0 means no user screen.
void KeyLoop(int32_t userScreenTemp);

}  // namespace player
