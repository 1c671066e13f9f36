// The command runner of the fuzzers: it records each command line and starts nothing.
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

// The first command lines of the run, in order.
const std::vector<std::string>& RecordedCommands();
void ClearRecordedCommands();

}  // namespace fuzzing
