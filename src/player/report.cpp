/*
 * Turns a local clock reading into the fault report's two strings, rounding first so that a carry
 * past midnight reaches the date before either is formatted.
 */
#include "player/report.h"

#include <chrono>
#include <cstdio>

namespace player {

ReportStamp FormatReportStamp(const host::LocalTime& now) {
  using namespace std::chrono;
  sys_days day = year{now.year} / month{static_cast<unsigned>(now.month)} / static_cast<unsigned>(now.day);
  int seconds = (now.hour * 60 + now.minute) * 60 + now.second + (now.hundredths >= 50 ? 1 : 0);
  // 23:59:59 with 50 hundredths gives 86400, which becomes 0 here.
  if (seconds >= 24 * 3600) {
    seconds -= 24 * 3600;
    // A serial day count carries across month and year ends: 12-31 becomes 01-01 of the next year.
    day += days{1};
  }
  const year_month_day date{day};
  char time[16];
  char calendar[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::snprintf(calendar, sizeof calendar, "%02u-%02u-%04d", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
  return ReportStamp{time, calendar};
}

}  // namespace player
