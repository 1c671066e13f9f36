// The main sequence of a run, the fault report and the shut-down.
#include "player/run.h"

#include <iostream>
#include <new>

#include "base/fault.h"
#include "behaviours/behaviours.h"
#include "console/console.h"
#include "console/cp437.h"
#include "entries/entries.h"
#include "host/clock.h"
#include "host/command.h"
#include "host/directory.h"
#include "host/replace.h"
#include "host/signals.h"
#include "player/key_table.h"
#include "player/keys.h"
#include "player/live.h"
#include "player/load.h"
#include "player/report.h"
#include "wad/container.h"

namespace player {
namespace {

constexpr int kStartupFailure = 1;

// ShutDown unwinds to Run with this value.
struct RunEnded {
  int status;
};

struct RunState {
  PlayerSettings settings;
  bool shuttingDown = false;
};
RunState run;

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
  if (lock == host::DirectoryLock::kNotOwn) {
    Fail(std::string("The lock file ") + host::kLockFileName + " in this directory is not the player's own!");
  }
  if (!unbuilt.empty()) {
    console::SetNotice(cp437::FromUtf8(unbuilt));
    KeyLoop(0);
    ShowExitScreen(Playing().exitScreen);
    return;
  }
  try {
    LoadContainer();
  } catch (const Refused& refused) {
    Fail(refused.message);
  }
  const SpecialEntries found = Playing();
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
  ShowExitScreen(Playing().exitScreen);
}

}  // namespace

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
  // Once the TempFiles are gone: until then no other player may start here.
  host::UnlockDirectory();
  EndLive();
  host::ReleaseGuard();
  host::CloseAllFiles();
  wad::Container().file = -1;
  console::Close();
  throw RunEnded{status};
}

int Run(const PlayerSettings& settings) {
  bool outOfMemory = false;
  run = RunState{settings, false};
  BeginLoading(settings);
  wad::Container() = wad::ContainerState{};
  ResetKeyTable();
  entries::ResetTempFiles();
  host::RemoveOnCrash(entries::TempFiles());
  host::ReleaseGuard();
  behaviours::ResetLastInput();
  host::RestrictCommands(settings.restricted);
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
