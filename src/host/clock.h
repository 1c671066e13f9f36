// The local clock, as the report line and the pause read it.
#pragma once

namespace host {

struct LocalTime {
  int year;
  int month;  // 1-12
  int day;    // 1-31
  int hour;
  int minute;
  int second;
  int hundredths;
};

LocalTime Now();

// Sleeps for the given number of milliseconds (interrupted early by a signal).
void SleepMilliseconds(int milliseconds);

}  // namespace host
