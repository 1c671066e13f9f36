// host::RunShellCommand for the fuzzers, linked in place of the shell runner: a fuzzed
// container may name any command, and none of them may run.
#include "command_recorded.h"

#include <cstdio>
#include <cstdlib>

#include "host/command.h"
#include "host/locale.h"

namespace fuzzing {
namespace {

// Enough to look at a run's commands without letting a long run grow without bound.
constexpr size_t kKept = 64;
// No behaviour may hand the shell a longer line than this.
constexpr size_t kLongestLine = 124;

std::vector<std::string> recorded;

// The characters of the line as the host reads it: in a UTF-8 locale the player hands the
// shell each code page 437 character above 127 as its glyph, so there a character is a code
// point (every byte but a continuation byte); elsewhere it is a byte.
size_t HostCharacters(const std::string& line) {
  if (!host::LocaleIsUtf8()) return line.size();
  size_t count = 0;
  for (const char c : line) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

const std::vector<std::string>& RecordedCommands() { return recorded; }
void ClearRecordedCommands() { recorded.clear(); }

}  // namespace fuzzing

namespace host {

void RunShellCommand(const std::string& line) {
  const size_t characters = fuzzing::HostCharacters(line);
  if (characters > fuzzing::kLongestLine) {
    std::fprintf(stderr, "a command line of %zu characters reached the shell\n", characters);
    std::abort();
  }
  if (fuzzing::recorded.size() < fuzzing::kKept) fuzzing::recorded.push_back(line);
}

// A recorded command runs nowhere, so it has no environment to restrict.
void RestrictCommands(bool /*restricted*/) {}

}  // namespace host
