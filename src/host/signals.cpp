// The signal policy and the state shared between its handlers and the waits.
#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/directory.h"
#include "host/replace.h"

namespace host {

// Shares state between signal handlers and the ordinary run. NoteSignal records a terminating
// signal and puts a byte in a pipe, so a wait polling the read end wakes and can check
// PendingSignal. On a crash, RemoveFilesOnCrash deletes the leftovers, taking the numbered files
// from the list given to RemoveOnCrash.
sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kEndingSignals) sigaddset(&set, number);
  return set;
}
namespace {

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t signalRepeated = 0;
volatile sig_atomic_t commandRunning = 0;
int wakeRead = -1;
int wakeWrite = -1;
NumberedFiles removedOnCrash{nullptr, nullptr, nullptr, 0};
TerminalSteps terminalSteps{nullptr, nullptr, nullptr};
volatile sig_atomic_t terminalHeld = 0;
volatile sig_atomic_t windowChanged = 0;

void Append(char (&name)[kNumberedNameBytes], size_t& at, const char* text) {
  for (; *text != '\0' && at + 1 < kNumberedNameBytes; ++text) name[at++] = *text;
}

}  // namespace

int PendingSignal() { return pendingSignal; }

void NoteSignal(int signal) {
  // SIGINT followed by SIGTERM leaves SIGINT pending and sets only the repeat flag.
  if (pendingSignal == 0) {
    pendingSignal = signal;
  } else {
    signalRepeated = 1;
  }
  Wake();
}

void ClearPendingSignal() {
  pendingSignal = 0;
  signalRepeated = 0;
}

bool SignalRepeated() { return signalRepeated != 0; }

void NoteCommandRunning(bool running) { commandRunning = running ? 1 : 0; }

bool CommandRunning() { return commandRunning != 0; }

void OpenWakePipe() {
  CloseWakePipe();
  int ends[2];
  // Non-blocking ends keep a handler from hanging on a full pipe and let DrainWake stop at an
  // empty one.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
}

void CloseWakePipe() {
  if (wakeRead >= 0) close(wakeRead);
  if (wakeWrite >= 0) close(wakeWrite);
  wakeRead = -1;
  wakeWrite = -1;
}

int WakeReadEnd() { return wakeRead; }

void Wake() {
  if (wakeWrite >= 0) {
    const char byte = 1;
    // A full pipe loses nothing: its unread bytes already keep the read end readable.
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
  }
}

void DrainWake() {
  char bytes[64];
  while (wakeRead >= 0 && read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

void NumberedName(const char* prefix, int32_t number, const char* suffix, char (&name)[kNumberedNameBytes]) {
  size_t at = 0;
  Append(name, at, prefix);
  char digits[12];
  int length = 0;
  // Widened first, since -2147483648 has no positive counterpart in 32 bits.
  int64_t rest = number;
  const bool negative = rest < 0;
  if (negative) rest = -rest;
  do {
    // Digits come out lowest first: 120 is stored as 0, 2, 1, then copied backwards.
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  if (negative) digits[length++] = '-';
  while (length > 0 && at + 1 < kNumberedNameBytes) name[at++] = digits[--length];
  Append(name, at, suffix);
  name[at] = '\0';
}

// ---------------------------------------------------------------------------------------------
// the policy

namespace {

// Signals that end the process at once (crashes, limits, signals the programs have no use for):
// the handler gives the terminal back and lets the signal take its default course.
constexpr std::array<int, 13> kFatalSignals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS,
                                               SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

struct SavedAction {
  int signal;
  struct sigaction action;
};
// The handlers found, put back in the reverse order: the policy's (one more: SIGXFSZ), then
// above them the terminal's (SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE).
std::array<SavedAction, kEndingSignals.size() + kFatalSignals.size() + 1 + 4> saved{};
size_t savedCount = 0;
size_t policySavedCount = 0;
int installs = 0;
// Ending signals the process was started with ignored stay ignored.
std::array<bool, kEndingSignals.size()> endingCaught{};

// Puts the handler in place (safe in a handler too); `found`, when not null, gets the one before.
void SetHandler(int signal, void (*handler)(int), int flags, struct sigaction* found) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, found);
}

void GiveTerminalBack() {
  if (terminalSteps.giveBack != nullptr) terminalSteps.giveBack();
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  // A hang-up is nobody insisting: it comes more than once (the end of input, the kernel's
  // SIGHUP, the shell passing its own on) and beside a session manager's SIGTERM, and the
  // way out it interrupts may be keeping an author's work.
  const bool repeated = PendingSignal() != 0 && !CommandRunning() && signal != SIGHUP;
  if (terminalHeld == 0 || repeated) {
    // No wait listens, or a second one came while the first is still on its way out: the run
    // is stuck, end it here. During a command the wait ends the command's processes first,
    // killing them at once now.
    GiveTerminalBack();
    RemoveFilesOnCrash();
    _exit(128 + signal);
  }
  NoteSignal(signal);
  errno = savedErrno;
}

void OnFatalSignal(int signal) {
  GiveTerminalBack();
  RemoveFilesOnCrash();
  // The handler was reset on entry (SA_RESETHAND): once it returns, the signal kills as usual.
  raise(signal);
}

void OnResize(int) {
  const int savedErrno = errno;
  windowChanged = 1;
  Wake();
  errno = savedErrno;
}

// Stopped from outside: give the terminal back while stopped, take it again on return.
void OnStop(int) {
  const int savedErrno = errno;
  GiveTerminalBack();
  struct sigaction ours {};
  SetHandler(SIGTSTP, SIG_DFL, 0, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  if (terminalSteps.takeAgain != nullptr) terminalSteps.takeAgain();
  windowChanged = 1;  // whatever the terminal showed meanwhile is drawn over
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  if (terminalSteps.continued != nullptr) terminalSteps.continued();
  windowChanged = 1;
  Wake();
  errno = savedErrno;
}

void Install(int signal, void (*handler)(int), int flags) {
  saved[savedCount].signal = signal;
  SetHandler(signal, handler, flags, &saved[savedCount].action);
  ++savedCount;
}

// Puts back the handlers found, down to the first `kept`.
void RestoreAbove(size_t kept) {
  for (; savedCount > kept; --savedCount)
    sigaction(saved[savedCount - 1].signal, &saved[savedCount - 1].action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (installs++ > 0) return;
  savedCount = 0;
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction found {};
    sigaction(kEndingSignals[i], nullptr, &found);
    endingCaught[i] = found.sa_handler != SIG_IGN;
    if (endingCaught[i]) Install(kEndingSignals[i], OnEndingSignal, SA_RESTART);
  }
  for (const int signal : kFatalSignals) Install(signal, OnFatalSignal, SA_RESETHAND);
  Install(SIGXFSZ, SIG_IGN, 0);
  policySavedCount = savedCount;
}

void RestoreSignalHandlers() {
  if (installs == 0 || --installs > 0) return;
  RestoreAbove(0);
}

void HoldTerminal(const TerminalSteps& steps) {
  terminalSteps = steps;
  windowChanged = 0;
  terminalHeld = 1;
  RestoreAbove(policySavedCount);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
}

void ReleaseTerminal() {
  RestoreAbove(policySavedCount);
  terminalHeld = 0;
  terminalSteps = TerminalSteps{nullptr, nullptr, nullptr};
}

bool WindowChanged() { return windowChanged != 0; }

void ClearWindowChanged() { windowChanged = 0; }

void SetInterruptsIgnored(bool ignored) {
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    const int signal = kEndingSignals[i];
    if ((signal != SIGINT && signal != SIGQUIT) || !endingCaught[i] || installs == 0) continue;
    SetHandler(signal, ignored ? SIG_IGN : OnEndingSignal, ignored ? 0 : SA_RESTART, nullptr);
  }
}

void NoteHangUp() {
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == SIGHUP && endingCaught[i] && PendingSignal() == 0) NoteSignal(SIGHUP);
  }
}

// Copies only pointers: the strings and numbers must outlive the registration, and later slot
// changes count.
void RemoveOnCrash(const NumberedFiles& files) { removedOnCrash = files; }

void RemoveFilesOnCrash() {
  RemoveReplacementOnCrash();
  const NumberedFiles files = removedOnCrash;
  for (size_t slot = 0; files.numbers != nullptr && slot < files.slots; ++slot) {
    const int32_t number = files.numbers[slot];
    if (number <= 0) continue;
    char name[kNumberedNameBytes];
    NumberedName(files.prefix, number, files.suffix, name);
    if (!IsGuarded(name)) unlink(name);
  }
  RemoveLockOnCrash();
}

}  // namespace host
