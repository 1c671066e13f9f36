# Tests that measure time on the real clock or the processor the player used: run alone, so
# that other tests of the same run do not stretch what they measure. Everything else runs
# side by side.
# A pause of no ticks ends within a tick, and one of three within 1.5 s.
set_tests_properties(PauseTicks.WaitsOnTheRealClock PROPERTIES RUN_SERIAL TRUE)
# A pause key waits its ticks on the real clock, within bounds.
set_tests_properties(Behaviours.PauseWaitsItsTicksAndZeroOrLessDoesNot PROPERTIES RUN_SERIAL TRUE)
# The idle player's share of a processor over two seconds: under 3 %.
set_tests_properties(Terminal.IdlePlayerUsesAlmostNoProcessor PROPERTIES RUN_SERIAL TRUE)
# A paste of 300 refused characters and Enter runs the field's command within a second.
set_tests_properties(Kiosk.APasteOfRefusedCharactersDoesNotHoldTheField PROPERTIES RUN_SERIAL TRUE)
# Each ending signal ends the run within 3 s, in every kind of wait.
set_tests_properties(Signals.EndTheRunPromptlyInEveryWait PROPERTIES RUN_SERIAL TRUE)
# Writes every 50 ms show within 3 s, while they still go on.
set_tests_properties(Live.WritesThatKeepComingStillShowWhileTheyGoOn PROPERTIES RUN_SERIAL TRUE)
