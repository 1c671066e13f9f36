// What the drivers that time a screen switch share: two full screens and the reference that
// answers each key with one write of a frame.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Two full screens that differ in every cell, so a switch redraws all 2000 cells.
std::string Screen(int variant);

// The reference of a screen switch (`--echo-frame BYTES`): each key read is answered with
// one frame of `bytes` bytes, until Ctrl-X.
int EchoFrames(size_t bytes);

}  // namespace bench
