// host::RunShellCommand for the fuzzers, linked in place of the shell runner: a fuzzed
// container may name any command, and none of them may run.
#include "command_recorded.h"

#include <cstdio>
#include <cstdlib>

#include "host/command.h"

namespace fuzzing {
namespace {

// Enough to look at a run's commands without letting a long run grow without bound.
constexpr size_t kKept = 64;
// No behaviour may hand the shell a longer line than this.
constexpr size_t kLongestLine = 124;

std::vector<std::string> recorded;

}  // namespace

const std::vector<std::string>& RecordedCommands() { return recorded; }
void ClearRecordedCommands() { recorded.clear(); }

}  // namespace fuzzing

namespace host {

void RunShellCommand(const std::string& line) {
  if (line.size() > fuzzing::kLongestLine) {
    std::fprintf(stderr, "a command line of %zu characters reached the shell\n", line.size());
    std::abort();
  }
  if (fuzzing::recorded.size() < fuzzing::kKept) fuzzing::recorded.push_back(line);
}

}  // namespace host
