// Opening, checking and scanning a container, showing its entries, and loading it again.
#include "player/load.h"

#include <string>

#include "base/bytes.h"
#include "base/fault.h"
#include "console/console.h"
#include "console/cp437.h"
#include "host/files.h"
#include "player/key_table.h"
#include "player/live.h"
#include "wad/container.h"
#include "wad/format.h"

namespace player {
namespace {

struct LoadState {
  PlayerSettings settings;
  bool progress = false;
  SpecialEntries playing{};  // of the presentation playing
};
LoadState loading;

// Opens the container named by the slot and checks its header: the magic, then the count.
// The slot names the container in messages; path is the file opened.
void OpenContainer(const std::string& slot, const std::string& path) {
  wad::ContainerState& container = wad::Container();
  Progress(" " + kSquare + " Opening ");
  ProgressLine(slot);
  if (!host::FileHasData(path)) throw Refused{slot + " does not exist!"};
  container.file = OpenPlayed(path);
  Progress(" " + kSquare + " Checking ");
  ProgressLine(slot);

  char header[wad::kHeaderBytes];
  host::ReadAt(container.file, 1, header, wad::kMagicBytes);
  if (std::string(header, wad::kMagicBytes) != wad::kMagic) throw Refused{slot + " is not a valid Tavrin WAD file."};
  host::ReadAt(container.file, 1 + wad::kMagicBytes, header + wad::kMagicBytes, wad::kHeaderBytes - wad::kMagicBytes);
  container.entryCount = base::ReadInt32(header + wad::kMagicBytes);
  if (container.entryCount < 1) throw Refused{"No entries in " + slot + ", nothing to do!"};
  if (container.entryCount > wad::kMaxEntries) {
    throw Refused{"Too many entries listed in " + slot + "! (max=" + std::to_string(wad::kMaxEntries) +
                  ", listed=" + std::to_string(container.entryCount) + ")"};
  }
}

// Reads the directory, counting the entries on the progress line, and loads the key table
// from every KEYDEF entry on the way; the last entry of each special name is the one kept.
SpecialEntries ScanDirectory() {
  wad::ContainerState& container = wad::Container();
  if (loading.progress) {
    console::Print(" " + kSquare + " Reading");
    console::PrintNumber(container.entryCount);
    console::Print("entries...");
  }
  const int counterColumn = console::CursorColumn();
  const int counterRow = console::CursorRow();
  // The player never writes the container, so the whole directory can come in one read.
  wad::ReadDirectory(container.entryCount);
  SpecialEntries found;
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    if (loading.progress) {
      console::SetCursor(counterRow, counterColumn);
      console::PrintNumber(i);
    }
    const wad::WadEntry entry = wad::DirectoryEntry(i);
    const std::string name = wad::EntryName(entry);
    if (name == wad::kKeyDefName) {
      ProgressLine("");
      Progress("     Reading key definitions...");
      found.keydef = i;
      LoadKeyTable(entry);
    }
    if (name == wad::kUserScreenName) found.userScreen = i;
    if (name == wad::kExitScreenName) found.exitScreen = i;
  }
  if (loading.progress) {
    console::SetCursor(counterRow, counterColumn + 1);
    console::PrintLine("Done");
    console::PrintLine("");
  }
  return found;
}

}  // namespace

void BeginLoading(const PlayerSettings& settings) { loading = LoadState{settings, settings.hideProgress != -1}; }

void Progress(const std::string& text) {
  if (loading.progress) console::Print(text);
}

void ProgressLine(const std::string& text) {
  if (loading.progress) console::PrintLine(text);
}

SpecialEntries LoadContainer() {
  const std::string& slot = loading.settings.containerName;
  OpenContainer(slot, ContainerFileName(loading.settings));
  const SpecialEntries found = ScanDirectory();
  if (found.keydef == 0) throw Refused{"Key definition entry not found--cannot continue!"};
  loading.playing = found;
  return found;
}

const SpecialEntries& Playing() { return loading.playing; }

int32_t ShowEntry(int32_t index, entries::TempFileUse use) {
  wad::ContainerState& container = wad::Container();
  return entries::ExtractEntry(container.file, wad::DirectoryEntry(index), -1, use);
}

int32_t Reload(int32_t userScreenTemp) {
  ReloadStarting();
  // The presentation playing, put back as it was when the new one is refused.
  static wad::ContainerState before;
  before = wad::Container();
  const KeyTable keys = CurrentKeyTable();
  const SpecialEntries playing = loading.playing;
  const int32_t counter = entries::TempFileCounter();
  loading.progress = false;
  std::string problem = cp437::FromUtf8(RebuildLive());
  SpecialEntries found;
  int32_t shown = 0;
  if (problem.empty()) {
    try {
      found = LoadContainer();
      // The first presentation of a run that started with none: its first keys run now.
      if (before.file < 0) RunFirstCommands();
      shown = found.userScreen != 0 ? ShowEntry(found.userScreen, entries::TempFileUse::kShownAgain) : 0;
    } catch (const Refused& refused) {
      problem = refused.message;
    } catch (const fault::Fault& failure) {
      problem = FileName(loading.settings.containerName) + ": Errorlevel " + std::to_string(failure.number) +
                " while loading it";
    }
  }
  if (!problem.empty()) {
    if (wad::Container().file != before.file) host::Close(wad::Container().file);
    // The guard stays on what now stands under the container's name, if anything.
    wad::Container() = before;
    RestoreKeyTable(keys);
    loading.playing = playing;
    // A user screen TempFile the refused presentation made goes; the one playing stays kept.
    if (entries::TempFileCounter() > counter) entries::RemoveTempFile(entries::TempFileCounter());
    entries::KeepTempFile(userScreenTemp);
    console::SetNotice(problem);
    return userScreenTemp;
  }
  host::Close(before.file);
  console::SetNotice("");
  if (userScreenTemp != 0) entries::RemoveTempFile(userScreenTemp);
  return shown;
}

}  // namespace player
