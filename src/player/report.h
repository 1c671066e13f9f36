// The fault report line's time and date.
#pragma once

#include <string>

#include "host/clock.h"

namespace player {

struct ReportStamp {
  std::string time;  // hh:mm:ss, seconds rounded from the hundredths
  std::string date;  // mm-dd-yyyy
};

// Rounds to the nearest second; half a second past 23:59:59 is midnight of the next day.
ReportStamp FormatReportStamp(const host::LocalTime& now);

}  // namespace player
