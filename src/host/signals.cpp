// Signal state shared between handlers and waits.
#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "host/directory.h"
#include "host/replace.h"

namespace host {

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

void Append(char (&name)[kNumberedNameBytes], size_t& at, const char* text) {
  for (; *text != '\0' && at + 1 < kNumberedNameBytes; ++text) name[at++] = *text;
}

}  // namespace

int PendingSignal() { return pendingSignal; }

void NoteSignal(int signal) {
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
  int64_t rest = number;
  const bool negative = rest < 0;
  if (negative) rest = -rest;
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  if (negative) digits[length++] = '-';
  while (length > 0 && at + 1 < kNumberedNameBytes) name[at++] = digits[--length];
  Append(name, at, suffix);
  name[at] = '\0';
}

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
