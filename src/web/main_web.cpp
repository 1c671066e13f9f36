// The module's entry: the page calls wadweb_play with the container's name once the container
// is in the module's file system, and again to play it once more after the end.
#include <emscripten.h>

#include <string>

#include "player/arguments.h"
#include "player/run.h"

extern "C" EMSCRIPTEN_KEEPALIVE int wadweb_play(const char* container) {
  player::PlayerSettings settings = player::BuildSettings();
  if (container != nullptr && container[0] != '\0') settings = player::WithContainer(settings, container);
  return player::Run(settings);
}
