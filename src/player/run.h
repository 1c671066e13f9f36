// One whole run of the player, from the settings to the exit status.
#pragma once

#include <cstdint>
#include <string>

namespace player {

struct PlayerSettings {
  std::string containerName;  // the 12-character slot, trailing blanks included
  int16_t hideProgress;       // exactly -1 hides the progress lines
  int16_t clearScreenFirst;   // non-zero clears the screen at start
  // The container named on the command line, as the host's file name; when empty the slot
  // without its trailing blanks is opened. Messages print containerName either way.
  std::string containerPath{};
  // Loads the presentation again whenever its container, or its manifest or a file that names,
  // is saved.
  bool watch = false;
  // The terminal's cursor stays hidden but while a line is typed and while a command runs.
  bool hideCursor = false;
  // Every command runs in an environment where the escapes of interactive programs (a
  // pager's "!", an editor's shell) lead nowhere.
  bool restricted = false;
};

PlayerSettings BuildSettings();
// The name the run opens: the container path, or the built-in slot without its trailing blanks.
std::string ContainerFileName(const PlayerSettings& settings);

// Runs the main sequence and returns the exit status: 0 after a normal end, 1 after a
// start-up failure message, the fault number after an error report, 128 + N after signal N.
int Run(const PlayerSettings& settings);

// Loads the presentation again from its sources, between keys, after they changed. A new one
// that does not build or is refused leaves the one playing, with the message on the last row
// until a good one comes. Returns the user screen's TempFile now shown (0 for none).
int32_t Reload(int32_t userScreenTemp);

// The only way out of a run: deletes the TempFiles, closes the files, gives the terminal
// back and unwinds to Run with the exit status.
[[noreturn]] void ShutDown(int status);

}  // namespace player
