// The host clock, replaced for the whole-run fuzzer by a counter that sleeping advances.
#include "clock_virtual.h"

#include <csignal>

#include "host/clock.h"
#include "support/scripted_terminal.h"

namespace fuzzing {
namespace {

// 23:59:30.00 on a fixed date.
constexpr int64_t kStartMilliseconds = ((23 * 60 + 59) * 60 + 30) * 1000LL;
int64_t slept = 0;

}  // namespace

void ResetVirtualClock() { slept = 0; }
int64_t VirtualMilliseconds() { return slept; }

}  // namespace fuzzing

namespace host {

LocalTime Now() {
  const int64_t now = fuzzing::kStartMilliseconds + fuzzing::slept;
  const int64_t day = now / 86400000;
  const int64_t inDay = now % 86400000;
  return LocalTime{2026,
                   12,
                   static_cast<int>(23 + day % 8),
                   static_cast<int>(inDay / 3600000),
                   static_cast<int>(inDay / 60000 % 60),
                   static_cast<int>(inDay / 1000 % 60),
                   static_cast<int>(inDay / 10 % 100)};
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) fuzzing::slept += milliseconds;
  if (fuzzing::slept > fuzzing::kSleepBudgetMilliseconds) scripted::RaiseSignal(SIGTERM);
}

}  // namespace host
