// The player takes no arguments: everything it needs is fixed at build time or in its container.
#include "host/files.h"
#include "player/run.h"

int main() {
  // Before anything else is opened, so that no file of the run becomes standard input or output.
  host::OpenStandardDescriptors();
  return player::Run(player::BuildSettings());
}
