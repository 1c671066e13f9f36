// The player's command line: an optional container name, help and version, and the terminal
// it refuses before drawing anything.
#pragma once

#include <string>
#include <vector>

#include "player/settings.h"

namespace player {

enum class Action { kPlay, kHelp, kVersion, kUsageError };

struct Arguments {
  Action action = Action::kPlay;
  std::string container;  // as given, in the locale's encoding; empty: the built-in name
  std::string problem;    // for kUsageError, what was wrong
  bool watch = false;     // --watch: load the presentation again when its sources are saved
  std::string directory;  // -C DIR: where the run works; empty: where it was started
  bool hideCursor = false;
  bool restricted = false;  // --restricted: the commands' interactive programs open no shell
};

// `arguments` are those after the program name. Options come before `--`; one name at most.
Arguments ParseArguments(const std::vector<std::string>& arguments);

std::string UsageText(const PlayerSettings& settings);
std::string VersionText();

// A name in the encoding of the C library's character locale (LC_CTYPE) as code page 437 text
// for the console; a character code page 437 lacks, or a byte the locale does not know, is "?".
std::string ConsoleTextOfName(const std::string& name);

// The settings with the container the user named: opened by that path, printed as given.
PlayerSettings WithContainer(PlayerSettings settings, const std::string& name);

// The path that opens `name` (a container, given or built in) from `startDirectory` once the
// run works elsewhere: an absolute name as it is, a relative one under the start directory.
std::string FromStartDirectory(const std::string& startDirectory, const std::string& name);

// Why the terminal cannot show the screens (TERM=dumb on a terminal), or "" when it can.
std::string TerminalRefusal(const char* term, bool outputIsTerminal);

}  // namespace player
