// wadpack: builds, lists and unpacks the containers the player reads, and edits their screens.
// Its entry point stands above the editor, whose command it dispatches with the packer's.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "edit/session.h"
#include "host/signals.h"

int main(int argc, char** argv) {
  // An ending signal takes the output file in progress with it, so no temporary is left beside
  // the target, and ends as a shell reports a death by that signal; while the editor holds the
  // terminal the same policy notes it for the editor's waits.
  host::InstallSignalHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    return edit::RunCommand(arguments, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "wadpack: out of memory\n";
    return 1;
  }
}
