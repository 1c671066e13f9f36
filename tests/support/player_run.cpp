/*
 * Drives one whole player run inside the test process and collects what it left. The scripted
 * terminal is shared by the process: RunPlayer resets it, queues the keys, runs the player to its
 * end and only then copies the screen and the records into the result. Files go by the current
 * directory, so a test holds a ScratchDirectory for as long as it runs the player and looks at
 * names there.
 */
#include "support/player_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/container_builder.h"
#include "support/scripted_terminal.h"

namespace testing_support {

// The current directory belongs to the whole process, so two of these must nest, not overlap.
ScratchDirectory::ScratchDirectory() : path(dir.path()), previous(std::filesystem::current_path().string()) {
  std::filesystem::current_path(path);
}

// The old directory is restored before member `dir` is destroyed and removes the tree; the
// error_code form keeps a failure from throwing out of the destructor.
ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
}

player::PlayerSettings TestSettings(int16_t hideProgress, int16_t clearScreenFirst) {
  return player::PlayerSettings{"SAMPLE.WAD  ", hideProgress, clearScreenFirst};
}

RunResult RunPlayer(const std::vector<std::string>& keys, const player::PlayerSettings& settings) {
  // Reset empties the queue, so it must come before QueueKeys.
  scripted::Reset();
  scripted::QueueKeys(keys);
  RunResult result;
  result.status = player::Run(settings);
  result.screen = console::Model();
  result.keysExhausted = scripted::Exhausted();
  result.tones = scripted::Tones();
  result.atReads = scripted::ScreensAtReads();
  return result;
}

RunResult RunContainer(const std::string& containerBytes, const std::vector<std::string>& keys,
                       const player::PlayerSettings& settings) {
  WriteFile("SAMPLE.WAD", containerBytes);
  return RunPlayer(keys, settings);
}

std::string RowText(const console::Screen& screen, int row) {
  std::string text;
  for (int column = 0; column < console::kColumns; ++column) {
    const uint8_t c = screen.cells[(row - 1) * console::kColumns + column].character;
    text.push_back(c == 0 ? ' ' : static_cast<char>(c));
  }
  return text;
}

std::string RowTrimmed(const console::Screen& screen, int row) {
  std::string text = RowText(screen, row);
  // On an all-blank row npos + 1 wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

uint8_t AttributeAt(const console::Screen& screen, int row, int column) {
  return screen.cells[(row - 1) * console::kColumns + (column - 1)].attribute;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link exists too.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> NamesHere() {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(".")) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempFilesHere() {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(".")) {
    const std::string name = item.path().filename().string();
    // Something must stand between prefix and suffix: "ntem.$$W" has 8 characters and is left out,
    // "ntem1.$$W" has 9 and is listed.
    if (name.rfind("ntem", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".$$W") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
