// The tick clock and the pause, from readings given by the test and briefly on the real clock.
#include "behaviours/pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "base/fault.h"
#include "support/scripted_terminal.h"

namespace {

using behaviours::CountReading;
using behaviours::kTicksPerDay;
using behaviours::PauseCount;
using behaviours::StartCount;
using behaviours::TicksAt;

host::LocalTime At(int hour, int minute, int second, int hundredths) {
  return host::LocalTime{2024, 1, 1, hour, minute, second, hundredths};
}

TEST(ClockTicks, ReadsSinglePrecisionSecondsTimesTen) {
  const struct {
    host::LocalTime time;
    int32_t ticks;
  } cases[] = {
      {At(0, 0, 0, 0), 0},          {At(0, 0, 0, 4), 0},
      {At(0, 0, 0, 25), 2},                               // exact halves go to the even reading
      {At(0, 0, 0, 75), 8},         {At(0, 0, 0, 5), 1},  // 0.05 as a float is a little above 0.05
      {At(0, 0, 0, 6), 1},          {At(10, 0, 0, 0), 360000},
      {At(12, 0, 0, 0), 432000},    {At(12, 0, 0, 5), 432001},           // its float lies just above the half-way point
      {At(23, 59, 59, 94), 863999}, {At(23, 59, 59, 99), kTicksPerDay},  // the day's highest reading
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TicksAt(c.time), c.ticks) << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "."
                                        << c.time.hundredths;
  }
}

// Feeds readings to a pause of `count` ticks and returns how many it took to end, or -1.
int ReadingsToEnd(int32_t count, const std::vector<int32_t>& readings) {
  PauseCount counted = StartCount(readings.front());
  for (size_t i = 1; i < readings.size(); ++i) {
    CountReading(counted, readings[i]);
    if (behaviours::CountReached(counted, count)) return static_cast<int>(i);
  }
  return -1;
}

TEST(PauseCount, EndsAtTheFirstReadingAtOrPastTheCount) {
  EXPECT_EQ(ReadingsToEnd(50, {360000, 360010, 360049, 360050, 360051}), 3);
  EXPECT_EQ(ReadingsToEnd(50, {360000, 360049, 360080}), 2);
  EXPECT_EQ(ReadingsToEnd(0, {5, 5}), 1);  // one more reading, even for nothing to wait
  EXPECT_EQ(ReadingsToEnd(-7, {5, 5}), 1);
  EXPECT_EQ(ReadingsToEnd(INT32_MIN, {5, 5}), 1);
  EXPECT_EQ(ReadingsToEnd(3, {5, 5, 5, 6, 7}), -1);  // still waiting
}

TEST(PauseCount, CarriesOnAcrossMidnight) {
  // Started a second before midnight for three seconds: the mark lies beyond any reading
  // of the day, yet the count goes on from the reading after the fall back to 0.
  EXPECT_EQ(ReadingsToEnd(30, {863990, 863999, kTicksPerDay, 0, 1, 10, 19, 20, 21}), 7);
  // Two midnights in one long pause; the steps across each fall back count for nothing.
  std::vector<int32_t> readings = {kTicksPerDay - 5};
  for (int day = 0; day < 2; ++day) {
    for (int32_t r = 0; r <= kTicksPerDay; r += 100000) readings.push_back(r);
    readings.push_back(kTicksPerDay);
  }
  PauseCount counted = StartCount(readings.front());
  for (size_t i = 1; i < readings.size(); ++i) CountReading(counted, readings[i]);
  EXPECT_EQ(counted.ticks, 2 * static_cast<int64_t>(kTicksPerDay));
}

TEST(PauseCount, CountsBeyondTheThirtyTwoBitMarkStillEnd) {
  // From the day's highest reading, start + count would overflow a 32-bit mark.
  PauseCount counted = StartCount(kTicksPerDay);
  const int32_t count = INT32_MAX;
  int64_t readings = 0;
  while (counted.ticks < count) {
    for (int32_t r = 0; r <= kTicksPerDay && counted.ticks < count; r += 1000) {
      CountReading(counted, r);
      ++readings;
    }
  }
  EXPECT_GE(counted.ticks, count);
  EXPECT_LT(readings, 3000000);
}

TEST(PauseCount, SleepsToTheNextTick) {
  // Readings change near the hundredths ending in 5 (or 6, where the float falls short).
  const struct {
    int hundredths;
    int milliseconds;
  } cases[] = {{0, 50}, {4, 10}, {5, 10}, {6, 90}, {9, 60}, {99, 60}, {45, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(behaviours::MillisecondsToNextTick(c.hundredths), c.milliseconds) << c.hundredths;
}

TEST(PauseTicks, WaitsOnTheRealClock) {
  scripted::Reset();
  using Clock = std::chrono::steady_clock;
  for (int32_t count : {0, -5, INT32_MIN}) {
    const auto start = Clock::now();
    behaviours::PauseTicks(count);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(90)) << count;  // under a tick
  }
  // Starts right after the reading changed, so that three ticks are three whole ticks: the
  // change came after `before`, and ticks last 90 to 110 ms as the readings fall.
  Clock::time_point before{};
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int32_t first = behaviours::ClockTicks();
    for (;;) {
      const Clock::time_point asked = Clock::now();
      if (behaviours::ClockTicks() != first) break;
      before = asked;  // this reading still showed the old tick: the change came later
    }
    if (Clock::now() - before < std::chrono::milliseconds(2)) break;  // not held up in between
  }
  behaviours::PauseTicks(3);
  const auto waited = Clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(290));  // the full three ticks
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST(PauseTicks, ASignalEndsTheWait) {
  scripted::Reset();
  scripted::RaiseSignal(SIGTERM);
  try {
    behaviours::PauseTicks(100000);
    ADD_FAILURE();
  } catch (const fault::Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal, SIGTERM);
  }
  scripted::Reset();
}

}  // namespace
