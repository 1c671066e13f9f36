// Runs the whole player in-process on the scripted terminal, in a fresh temporary
// directory, and keeps what it left: screen, exit status, files.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "player/run.h"
#include "support/files.h"

namespace testing_support {

// A fresh temporary directory that is the current directory while it lives.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ScratchDir dir;  // removed after the current directory is back
  std::string path;
  std::string previous;
};

struct RunResult {
  int status = -1;
  console::Screen screen{};
  bool keysExhausted = false;
  std::vector<std::pair<int, int>> tones;
  std::vector<console::Screen> atReads;  // the model at each key read
};

player::PlayerSettings TestSettings(int16_t hideProgress = -1, int16_t clearScreenFirst = -1);

// Runs the player in the current directory with the keys queued (see scripted_terminal.h).
RunResult RunPlayer(const std::vector<std::string>& keys, const player::PlayerSettings& settings = TestSettings());

// Writes SAMPLE.WAD into the current directory, then runs the player.
RunResult RunContainer(const std::string& containerBytes, const std::vector<std::string>& keys,
                       const player::PlayerSettings& settings = TestSettings());

// Row r (1-25) as text: cell characters, code 0 shown as a blank.
std::string RowText(const console::Screen& screen, int row);
// Row r's text with trailing blanks removed.
std::string RowTrimmed(const console::Screen& screen, int row);
uint8_t AttributeAt(const console::Screen& screen, int row, int column);

bool FileExists(const std::string& path);
// Names of the TempFiles (ntem*.$$W) in the current directory, sorted.
std::vector<std::string> TempFilesHere();
// Every name in the current directory, hidden ones included, sorted.
std::vector<std::string> NamesHere();

}  // namespace testing_support
