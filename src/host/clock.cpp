// The local clock with hundredths of a second.
#include "host/clock.h"

#include <sys/time.h>
#include <time.h>

namespace host {

// One clock reading supplies both the calendar fields and the hundredths, so they agree; 987654321
// ns truncates to 98.
LocalTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10000000)};
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  // Split because nanosleep rejects a nanosecond part of a whole second or more: 1500 becomes 1 s
  // and 500000000 ns.
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&wait, nullptr);
}

}  // namespace host
