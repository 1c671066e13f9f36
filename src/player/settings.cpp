// The settings the player was built with, and the file name a slot gives.
#include "player/settings.h"

#include "base/text.h"
#include "build_settings.h"

namespace player {

std::string FileName(const std::string& slot) { return base::TrimTrailingBlanks(slot); }

std::string ContainerFileName(const PlayerSettings& settings) {
  return settings.containerPath.empty() ? FileName(settings.containerName) : settings.containerPath;
}

PlayerSettings BuildSettings() {
  return PlayerSettings{WADPLAY_BUILD_CONTAINER_SLOT, WADPLAY_BUILD_HIDE_PROGRESS, WADPLAY_BUILD_CLEAR_SCREEN, ""};
}

}  // namespace player
