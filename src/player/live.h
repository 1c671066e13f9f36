// A live run: a presentation played from a private copy of the player's own, built from a
// manifest with the packer's reader and writer or copied from a container, and made again,
// with --watch, when one of its sources is saved.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "host/files.h"
#include "player/settings.h"

namespace player {

// Whether the path names a manifest (its name ends in ".manifest") rather than a container.
bool IsManifest(const std::string& path);

// Before the terminal is taken. For a manifest, builds it, the packer's messages and a summary
// on `err` when it does not build. "" to play; nullopt when the run cannot start (a manifest
// that does not build, or with watch one that cannot be read at all); with watch, the first
// message of a manifest that was read and does not build, to show while the sources, watched
// from now, are saved until it does.
std::optional<std::string> BeginLive(const PlayerSettings& settings, std::ostream& err);
// Opens the container to play at `path`: the file itself, or in a live run its private copy;
// the container itself (not a copy) is guarded from then on (host/replace.h).
host::FileHandle OpenPlayed(const std::string& path);
// For a reload: a manifest is built again. "" or the first message, as the notice shows it.
std::string RebuildLive();

// Reads what the watch saw. -1 while no source changed, otherwise the milliseconds until the
// presentation is to be loaded again (0: now), once a burst of saves has quietened.
int MillisecondsToReload();
// A reload is starting: what was seen until now is in it.
void ReloadStarting();

void EndLive();

}  // namespace player
