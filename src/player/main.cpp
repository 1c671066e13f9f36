// wadplay [CONTAINER]: plays the container named, or the one it was built to open, in the
// current directory; -h and -V answer without touching the terminal.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/directory.h"
#include "host/files.h"
#include "player/arguments.h"
#include "player/run.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kRefusedStatus = 1;

}  // namespace

int main(int argc, char** argv) {
  // Before anything else is opened, so that no file of the run becomes standard input or output.
  host::OpenStandardDescriptors();
  const std::vector<std::string> given(argv + 1, argv + argc);
  const player::Arguments arguments = player::ParseArguments(given);
  player::PlayerSettings settings = player::BuildSettings();
  switch (arguments.action) {
    case player::Action::kHelp:
      std::cout << player::UsageText(settings);
      return std::cout.flush() ? 0 : kRefusedStatus;
    case player::Action::kVersion:
      std::cout << player::VersionText();
      return std::cout.flush() ? 0 : kRefusedStatus;
    case player::Action::kUsageError:
      std::cerr << "wadplay: " << arguments.problem << "\n" << player::UsageText(settings);
      return kUsageStatus;
    case player::Action::kPlay:
      break;
  }
  if (const std::string refusal = player::TerminalRefusal(std::getenv("TERM"), isatty(STDOUT_FILENO) == 1);
      !refusal.empty()) {
    std::cerr << refusal << "\n";
    return kRefusedStatus;
  }
  if (!arguments.container.empty()) {
    // Only to read the name in the user's encoding; the run itself keeps the C locale.
    std::setlocale(LC_CTYPE, "");
    settings = player::WithContainer(settings, arguments.container);
    std::setlocale(LC_CTYPE, "C");
  }
  settings.watch = arguments.watch;
  settings.hideCursor = arguments.hideCursor;
  settings.restricted = arguments.restricted;
  if (!arguments.directory.empty()) {
    // The container is an input, found from where the player was started (as an archive is
    // with tar -C); only what the run writes, and its commands, move to the directory.
    const std::string start = host::CurrentDirectory();
    const std::string opened =
        settings.containerPath.empty() ? player::ContainerFileName(settings) : settings.containerPath;
    if (start.empty() && opened[0] != '/') {
      std::cerr << "wadplay: the directory wadplay was started in is gone, so " << opened << " cannot be found\n";
      return kRefusedStatus;
    }
    if (const std::string problem = host::WorkIn(arguments.directory); !problem.empty()) {
      std::cerr << "wadplay: cannot work in " << arguments.directory << ": " << problem << "\n";
      return kRefusedStatus;
    }
    settings.containerPath = player::FromStartDirectory(start, opened);
  }
  return player::Run(settings);
}
