// The timed pause.
#include "behaviours/pause.h"

#include <cmath>
#include <initializer_list>

#include "console/console.h"

namespace behaviours {
namespace {

// The single-precision value nearest to hundredths / 100, found exactly: a float times 100
// is exact in double, so the candidates' distances compare without error.
float NearestSeconds(int64_t hundredths) {
  const float guess = static_cast<float>(static_cast<double>(hundredths) / 100.0);
  float best = guess;
  double bestDistance = std::fabs(static_cast<double>(guess) * 100.0 - static_cast<double>(hundredths));
  for (float candidate : {std::nextafter(guess, -INFINITY), std::nextafter(guess, INFINITY)}) {
    const double distance = std::fabs(static_cast<double>(candidate) * 100.0 - static_cast<double>(hundredths));
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

int32_t TicksAt(const host::LocalTime& time) {
  const int64_t hundredths =
      ((static_cast<int64_t>(time.hour) * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
  // A float times ten is exact in double; nearbyint rounds its halves to even.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(NearestSeconds(hundredths)) * 10.0));
}

int32_t ClockTicks() { return TicksAt(host::Now()); }

PauseCount StartCount(int32_t reading) { return PauseCount{reading, 0}; }

void CountReading(PauseCount& count, int32_t reading) {
  if (reading > count.lastReading) count.ticks += reading - count.lastReading;
  count.lastReading = reading;
}

bool CountReached(const PauseCount& counted, int32_t count) { return counted.ticks >= count; }

int MillisecondsToNextTick(int hundredths) {
  const int steps = (15 - hundredths % 10) % 10;
  return steps == 0 ? 10 : steps * 10;
}

void PauseTicks(int32_t count) {
  PauseCount counted = StartCount(ClockTicks());
  for (;;) {
    const host::LocalTime now = host::Now();
    CountReading(counted, TicksAt(now));
    if (CountReached(counted, count)) return;
    console::CheckSignal();
    host::SleepMilliseconds(MillisecondsToNextTick(now.hundredths));
    console::CheckSignal();
  }
}

}  // namespace behaviours
