// What signal handlers share with the rest of the run: the pending terminating signal, the
// pipe that wakes a wait when one arrives, and the numbered files a crash deletes on its
// way out. Everything a handler calls here is async-signal-safe.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// The signals that end a run (and that waits while a file is made and noted hold back).
inline constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
sigset_t EndingSignalSet();

// 0, or the number of a terminating signal that arrived; waits check it and end the run.
int PendingSignal();
// Records a terminating signal and wakes the waits; the first one is kept. Safe in a
// signal handler.
void NoteSignal(int signal);
void ClearPendingSignal();
// True once another terminating signal came after the pending one: the run must end now.
bool SignalRepeated();

// Whether the run is waiting for a command, which a repeated signal must still end.
void NoteCommandRunning(bool running);
bool CommandRunning();

// The wake pipe: a handler writes a byte, a wait polls the read end (-1 while none is open).
void OpenWakePipe();
void CloseWakePipe();
int WakeReadEnd();
void Wake();
void DrainWake();

// Files named prefix + number + suffix in the current directory, one for each of the `slots`
// numbers at `numbers` that is above 0: only the few that exist at a time are listed, so a crash
// after a million of them costs no more than after one.
struct NumberedFiles {
  const char* prefix;
  const char* suffix;
  const int32_t* numbers;
  size_t slots;
};

// Room for any numbered name whose prefix and suffix together have at most 16 characters.
inline constexpr size_t kNumberedNameBytes = 32;
// Writes prefix + number + suffix and a final zero, without allocating; cut to fit.
void NumberedName(const char* prefix, int32_t number, const char* suffix, char (&name)[kNumberedNameBytes]);

// The files a crash deletes: registered once at the start of a run by the room that owns them.
void RemoveOnCrash(const NumberedFiles& files);
// Deletes the registered files that exist, never the guarded one (host/replace.h), the
// temporary file of a replacement in progress, and the directory's lock file when this run
// holds it (host/directory.h). Safe in a signal handler.
void RemoveFilesOnCrash();

}  // namespace host
