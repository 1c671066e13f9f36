// The timed pause: a clock of tenths of a second since midnight and a wait counted on it.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace behaviours {

// Ticks in a day: the reading of 23:59:59.95 and later.
inline constexpr int32_t kTicksPerDay = 864000;

// The reading of a time of day: its seconds as the nearest single-precision value, times
// ten, rounded half to even. 12:00:00.05 reads one tick above 12:00:00.00.
int32_t TicksAt(const host::LocalTime& time);
// The reading of the clock now.
int32_t ClockTicks();

// Ticks counted by a pause from the readings it has taken so far.
struct PauseCount {
  int32_t lastReading;
  int64_t ticks;
};
PauseCount StartCount(int32_t reading);
// Adds the time since the last reading. When the clock falls back (at midnight) counting
// carries on from the new reading, so the pause neither waits for a mark that never comes
// nor ends early.
void CountReading(PauseCount& count, int32_t reading);
// True once a pause of `count` ticks may end: at the first reading at or past the count.
bool CountReached(const PauseCount& counted, int32_t count);

// Milliseconds from a reading taken in this hundredth to the next one that can show a
// new tick: readings change near the hundredths ending in 5.
int MillisecondsToNextTick(int hundredths);

// Returns once `count` tenths of a second have passed; at once (after one more reading)
// for 0 or less. Sleeps between readings; a terminating signal ends the wait.
void PauseTicks(int32_t count);

}  // namespace behaviours
