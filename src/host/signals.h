// The process's signal policy, one for both programs, and what its handlers share with the rest
// of the run: the pending terminating signal, the pipe that wakes a wait when one arrives, the
// terminal's steps and the numbered files a crash deletes on its way out. Everything a handler
// calls here is async-signal-safe.
#pragma once

#include <signal.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// The signals that end a run (and that waits while a file is made and noted hold back).
inline constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
sigset_t EndingSignalSet();

// The policy: an ending signal ends the run at once (128 + its number) unless a terminal is
// held, whose waits are woken to end the run; one the process was started with ignored (nohup,
// a shell's trap) stays ignored. A crash or a signal the programs have no use for gives the
// terminal back, deletes the crash's files and takes its default course. Past a file size
// limit a write fails and says so (EFBIG) where the signal would end the run silently.
// Installs nest: each program installs it at its start or when it takes the terminal, and the
// outermost restore puts back the handlers found.
void InstallSignalHandlers();
void RestoreSignalHandlers();

// What the room that holds the terminal does from inside a handler, registered when it takes
// the terminal: plain functions, each async-signal-safe.
struct TerminalSteps {
  // The terminal as it was found (settings, modes, colours, cursor): on a crash, an ending at
  // once and a stop.
  void (*giveBack)();
  // After a stop, the terminal as the run had it when giveBack last gave it back.
  void (*takeAgain)();
  // Continued after a stop the run did not see (SIGSTOP): the settings again, which the shell
  // may have changed.
  void (*continued)();
};
// From the terminal's Open to its Close: the handlers take these steps, ending signals are
// noted for the waits, the window's changes are noted, and a reader that went away ends the
// output quietly (SIGPIPE ignored) instead of killing the run mid-frame.
void HoldTerminal(const TerminalSteps& steps);
void ReleaseTerminal();

// True once the window changed size or a stop let others draw over it, until cleared.
bool WindowChanged();
void ClearWindowChanged();

// While a command runs in the terminal, Ctrl-C and Ctrl-\ stop the command, not the run: the
// interrupt signals are ignored (those caught by the policy; ignored ones stay so).
void SetInterruptsIgnored(bool ignored);
// A terminal whose input ends has hung up, though SIGHUP may not have been handled yet: the
// run ends as on SIGHUP, unless it was started with SIGHUP ignored.
void NoteHangUp();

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
