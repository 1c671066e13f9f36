// One whole run of the player, from the settings to the exit status.
#pragma once

#include "player/settings.h"

namespace player {

// Runs the main sequence and returns the exit status: 0 after a normal end, 1 after a
// start-up failure message, the fault number after an error report, 128 + N after signal N.
int Run(const PlayerSettings& settings);

// The only way out of a run: deletes the TempFiles, closes the files, gives the terminal
// back and unwinds to Run with the exit status.
[[noreturn]] void ShutDown(int status);

}  // namespace player
