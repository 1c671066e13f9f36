// The player takes no arguments: everything it needs is fixed at build time or in its container.
#include "player/run.h"

int main() { return player::Run(player::BuildSettings()); }
