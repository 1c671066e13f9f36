# Unit tests that measure how long a wait on the real clock took: run alone, so that other
# tests of the same run do not stretch what they measure.
set_tests_properties(PauseTicks.WaitsOnTheRealClock Behaviours.PauseWaitsItsTicksAndZeroOrLessDoesNot
                     PROPERTIES RUN_SERIAL TRUE)
