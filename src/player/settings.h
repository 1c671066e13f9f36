// What a run plays and how: the settings built in, as the command line changes them.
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
// The name used for the file system: the slot without its trailing blanks.
std::string FileName(const std::string& slot);

}  // namespace player
