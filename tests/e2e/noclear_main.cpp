// The player as built with WADPLAY_CLEAR_SCREEN 0 and the progress lines shown: it starts
// writing where the terminal's cursor is.
#include "player/run.h"

int main() {
  player::PlayerSettings settings = player::BuildSettings();
  settings.clearScreenFirst = 0;
  settings.hideProgress = 0;
  return player::Run(settings);
}
