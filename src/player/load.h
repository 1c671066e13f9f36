// Loading the presentation to play: its container opened and its header checked, its directory
// scanned with the key table loaded on the way, its entries shown. Once at the start of a run,
// with the progress lines, and again between keys whenever a live run's sources change.
#pragma once

#include <cstdint>
#include <string>

#include "entries/entries.h"
#include "player/settings.h"

namespace player {

inline const std::string kSquare = "\xFE";  // the small square of the progress lines

// Where the directory scan found the three special entries; 0 for none.
struct SpecialEntries {
  int32_t keydef = 0;
  int32_t userScreen = 0;
  int32_t exitScreen = 0;
};

// A container the start-up checks refuse, with the message that says why.
struct Refused {
  std::string message;
};

// A run starts loading from these settings, with nothing loaded yet; the progress lines show
// unless the settings hide them.
void BeginLoading(const PlayerSettings& settings);

// The progress lines of the first load, and the run's own lines among them.
void Progress(const std::string& text);
void ProgressLine(const std::string& text);

// The container the settings name, checked and scanned, the key table loaded: the presentation
// playing from now (Playing). Throws Refused, or a fault where the container cannot be read.
SpecialEntries LoadContainer();
// The special entries of the presentation playing.
const SpecialEntries& Playing();

// Copies directory entry `index` into the next TempFile and shows it; returns its number.
int32_t ShowEntry(int32_t index, entries::TempFileUse use);

// Loads the presentation again from its sources, between keys, after they changed. A new one
// that does not build or is refused leaves the one playing, with the message on the last row
// until a good one comes. Returns the user screen's TempFile now shown (0 for none).
int32_t Reload(int32_t userScreenTemp);

}  // namespace player
