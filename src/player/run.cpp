// The main sequence of a run, the fault report and the shut-down.
#include "player/run.h"

#include <iostream>
#include <new>

#include "base/bytes.h"
#include "base/fault.h"
#include "behaviours/behaviours.h"
#include "console/console.h"
#include "entries/entries.h"
#include "host/clock.h"
#include "host/replace.h"
#include "host/signals.h"
#include "player/key_table.h"
#include "player/keys.h"
#include "player/live.h"
#include "player/report.h"
#include "wad/container.h"
#include "wad/format.h"

namespace player {
namespace {

constexpr int kStartupFailure = 1;
const std::string kSquare = "\xFE";  // the small square of the progress lines

// ShutDown unwinds to Run with this value.
struct RunEnded {
  int status;
};

// Where the directory scan found the three special entries; 0 for none.
struct SpecialEntries {
  int32_t keydef = 0;
  int32_t userScreen = 0;
  int32_t exitScreen = 0;
};

struct RunState {
  PlayerSettings settings;
  bool progress = false;
  bool shuttingDown = false;
  SpecialEntries found{};  // of the presentation playing
};
RunState run;

// A container the start-up checks refuse, with the message that says why.
struct Refused {
  std::string message;
};

void Progress(const std::string& text) {
  if (run.progress) console::Print(text);
}

void ProgressLine(const std::string& text) {
  if (run.progress) console::PrintLine(text);
}

[[noreturn]] void Fail(const std::string& message) {
  console::SetColors(12);
  console::PrintLine("");
  console::PrintLine(message);
  ShutDown(kStartupFailure);
}

[[noreturn]] void ErrorReport(int number) {
  const ReportStamp stamp = FormatReportStamp(host::Now());
  console::SetColors(12, 0);
  console::ClearScreen();
  console::Print("Errorlevel");
  console::PrintNumber(number);
  console::Print("occurred at ");
  console::Print(stamp.time);
  console::Print(" on ");
  console::Print(stamp.date);
  console::PrintLine("!");
  ShutDown(number);
}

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
  if (run.progress) {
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
    if (run.progress) {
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
  if (run.progress) {
    console::SetCursor(counterRow, counterColumn + 1);
    console::PrintLine("Done");
    console::PrintLine("");
  }
  return found;
}

// The container named by the slot, checked and scanned, the key table loaded.
SpecialEntries LoadContainer() {
  const std::string& slot = run.settings.containerName;
  OpenContainer(slot, ContainerFileName(run.settings));
  const SpecialEntries found = ScanDirectory();
  if (found.keydef == 0) throw Refused{"Key definition entry not found--cannot continue!"};
  return found;
}

// Copies directory entry `index` into the next TempFile and shows it; returns its number.
int32_t ShowEntry(int32_t index, entries::TempFileUse use) {
  wad::ContainerState& container = wad::Container();
  return entries::ExtractEntry(container.file, wad::DirectoryEntry(index), -1, use);
}

// The exit screen stays, with its last two rows cleared for the shell's prompt, which comes
// on the first of them; without one the screen is cleared.
void ShowExitScreen(int32_t exitIndex) {
  if (exitIndex == 0) {
    console::ClearScreen();
    return;
  }
  ShowEntry(exitIndex, entries::TempFileUse::kShownOnce);
  console::SetPrintWindow(console::kRows - 1, console::kRows);
  console::ClearWindow();
  console::ResetPrintWindow();
  console::SetCursor(console::kRows - 1, 1);
}

// `unbuilt`: the first message of a watched manifest that does not build yet; nothing plays
// until a save makes it build.
void MainSequence(const std::string& unbuilt) {
  console::SetColors(8, 0);
  if (run.settings.clearScreenFirst != 0) console::ClearScreen();
  // TempFile names are fixed, so two players in one directory would overwrite and delete each
  // other's. One started by a command of another numbers its own after the other's instead:
  // only a holder of the lock that is its ancestor counts, since any process may inherit the
  // variable that hands the numbers down.
  const host::DirectoryLock lock = host::LockCurrentDirectory();
  if (lock == host::DirectoryLock::kHeldByAnother ||
      (lock == host::DirectoryLock::kHeldByAncestor && !entries::NestedInAnotherPlayer())) {
    Fail("Another player is running in this directory!");
  }
  if (!unbuilt.empty()) {
    console::SetNotice(NoticeText(unbuilt));
    KeyLoop(0);
    ShowExitScreen(run.found.exitScreen);
    return;
  }
  try {
    run.found = LoadContainer();
  } catch (const Refused& refused) {
    Fail(refused.message);
  }
  const SpecialEntries found = run.found;
  if (found.userScreen == 0) {
    ProgressLine("");
    ProgressLine("     User screen not found, nothing will be displayed.");
  }
  ProgressLine(" " + kSquare + " Running FIRSTCMD events, if any");
  RunFirstCommands();
  ProgressLine(" " + kSquare + " Loading user screen and starting program run");
  const int32_t userScreenTemp =
      found.userScreen != 0 ? ShowEntry(found.userScreen, entries::TempFileUse::kShownAgain) : 0;
  KeyLoop(userScreenTemp);
  ShowExitScreen(run.found.exitScreen);
}

}  // namespace

int32_t Reload(int32_t userScreenTemp) {
  ReloadStarting();
  // The presentation playing, put back as it was when the new one is refused.
  static wad::ContainerState before;
  before = wad::Container();
  const KeyTable keys = CurrentKeyTable();
  const int32_t counter = entries::TempFileCounter();
  run.progress = false;
  std::string problem = NoticeText(RebuildLive());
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
      problem =
          FileName(run.settings.containerName) + ": Errorlevel " + std::to_string(failure.number) + " while loading it";
    }
  }
  if (!problem.empty()) {
    if (wad::Container().file != before.file) host::Close(wad::Container().file);
    // The guard stays on what now stands under the container's name, if anything.
    wad::Container() = before;
    RestoreKeyTable(keys);
    // A user screen TempFile the refused presentation made goes; the one playing stays kept.
    if (entries::TempFileCounter() > counter) entries::RemoveTempFile(entries::TempFileCounter());
    entries::KeepTempFile(userScreenTemp);
    console::SetNotice(problem);
    return userScreenTemp;
  }
  host::Close(before.file);
  run.found = found;
  console::SetNotice("");
  if (userScreenTemp != 0) entries::RemoveTempFile(userScreenTemp);
  return shown;
}

void ShutDown(int status) {
  // A fault while shutting down skips what is left of the deletions; it never reports again.
  if (!run.shuttingDown) {
    run.shuttingDown = true;
    try {
      entries::DeleteTempFiles();
    } catch (const fault::Fault& failure) {
      status = failure.number;
    }
  }
  EndLive();
  host::ReleaseGuard();
  host::CloseAllFiles();
  wad::Container().file = -1;
  console::Close();
  throw RunEnded{status};
}

int Run(const PlayerSettings& settings) {
  bool outOfMemory = false;
  run = RunState{settings, settings.hideProgress != -1, false};
  wad::Container() = wad::ContainerState{};
  ResetKeyTable();
  entries::ResetTempFiles();
  host::RemoveOnCrash(entries::TempFiles());
  host::ReleaseGuard();
  behaviours::ResetLastInput();
  try {
    try {
      // A manifest that does not build is said before the terminal is taken; a watched one
      // then waits on the screen for the save that mends it.
      const std::optional<std::string> unbuilt = BeginLive(settings, std::cerr);
      if (!unbuilt) ShutDown(kStartupFailure);
      console::Open(settings.clearScreenFirst != 0);
      console::HideCursor(settings.hideCursor);
      MainSequence(*unbuilt);
      ShutDown(0);
    } catch (const fault::Fault& failure) {
      ErrorReport(failure.number);
    } catch (const fault::Interrupted& interrupted) {
      ShutDown(128 + interrupted.signal);
    } catch (const std::bad_alloc&) {
      // The terminal is given back first, so the message is read on a usable screen.
      outOfMemory = true;
      ShutDown(kStartupFailure);
    }
  } catch (const RunEnded& ended) {
    if (outOfMemory) std::cerr << "wadplay: out of memory\n";
    return ended.status;
  }
}

}  // namespace player
