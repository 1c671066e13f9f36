// One whole run of the player, from the settings to the exit status.
#pragma once

#include <cstdint>

#include "player/settings.h"

namespace player {

// Runs the main sequence and returns the exit status: 0 after a normal end, 1 after a
// start-up failure message, the fault number after an error report, 128 + N after signal N.
int Run(const PlayerSettings& settings);

// Loads the presentation again from its sources, between keys, after they changed. A new one
// that does not build or is refused leaves the one playing, with the message on the last row
// until a good one comes. Returns the user screen's TempFile now shown (0 for none).
int32_t Reload(int32_t userScreenTemp);

// The only way out of a run: deletes the TempFiles, closes the files, gives the terminal
// back and unwinds to Run with the exit status.
[[noreturn]] void ShutDown(int status);

}  // namespace player
