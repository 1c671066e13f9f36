// The clock of the whole-run fuzzer: time passes only when the player sleeps, so a pause of
// any length costs no real time and every run is the same for the same input.
#pragma once

#include <cstdint>

namespace fuzzing {

// Starts the clock shortly before midnight, so long pauses also cross into the next day.
void ResetVirtualClock();
int64_t VirtualMilliseconds();

// Once the player has slept this long in one run, the scripted terminal reports a
// terminating signal, which ends any wait and so the run.
inline constexpr int64_t kSleepBudgetMilliseconds = 5 * 60 * 1000;

}  // namespace fuzzing
