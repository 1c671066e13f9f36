// The presentation in the page: the container `wadpack web` wrote beside it, played as it is.
// A live run (a manifest built by the player, a private copy, sources watched) needs the
// packer and a file system that others write; the page has neither, so this takes its place
// at link time: a container only, never made again.
#include <optional>
#include <ostream>
#include <string>

#include "base/fault.h"
#include "host/files.h"
#include "host/private_file.h"
#include "host/replace.h"
#include "player/live.h"

namespace player {

bool IsManifest(const std::string& path) { return path.ends_with(".manifest"); }

// wadpack web builds a manifest before it writes the page, so the page only ever names a
// container; a manifest here is refused as the player refuses one that does not build.
std::optional<std::string> BeginLive(const PlayerSettings& settings, std::ostream& err) {
  if (!IsManifest(settings.containerPath)) return "";
  err << "wadplay: the page plays containers only, not " << settings.containerPath << "\n";
  return std::nullopt;
}

host::FileHandle OpenPlayed(const std::string& path) {
  const host::FileHandle file = host::OpenForReading(path);
  host::GuardFile(file);
  return file;
}

// Nothing is watched, so no reload ever comes (these are never reached with a change).
std::string RebuildLive() { return ""; }
int MillisecondsToReload() { return -1; }
void ReloadStarting() {}
void EndLive() {}

}  // namespace player

namespace host {

// No private file is ever made in the page: there is none to remove.
void EndPrivateFile() {}

}  // namespace host
