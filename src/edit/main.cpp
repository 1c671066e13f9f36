// wadpack: builds, lists and unpacks the containers the player reads, and edits their screens.
// Its entry point stands above the editor, whose command it dispatches with the packer's.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "edit/session.h"
#include "host/replace.h"

namespace {

// An ending signal takes the output file in progress with it, so no temporary is left
// beside the target, and ends as a shell reports a death by that signal.
void EndOnSignal(int number) {
  host::RemoveReplacementOnCrash();
  _exit(128 + number);
}

// While the editor holds the terminal, the terminal's own handlers stand in for these (and
// the session holds the ending signals while it keeps unsaved work): two owners of the same
// signals, which one owner in host/ would make one.
void HandleSignals() {
  // Past a file size limit a write fails and says so, where the signal would end the run silently.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  sigfillset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // One ignored by the caller (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  HandleSignals();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    return edit::RunCommand(arguments, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "wadpack: out of memory\n";
    return 1;
  }
}
