// One command line through /bin/sh -c, sharing the player's environment and terminal.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/fault.h"
#include "host/command.h"
#include "host/signals.h"

extern char** environ;

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a command may take to end once the signal that ends the player was passed on.
constexpr auto kGraceAfterSignal = std::chrono::seconds(2);
// The longest a signal can go unnoticed while the command runs.
constexpr int kCheckMilliseconds = 100;

// Sleeps until the child may have ended, a signal arrived, or the check interval passed.
void AwaitChild(int childWatch) {
  if (childWatch >= 0) {
    pollfd watch{childWatch, POLLIN, 0};
    poll(&watch, 1, kCheckMilliseconds);
  } else {
    const timespec wait{0, 20 * 1000000L};
    nanosleep(&wait, nullptr);
  }
}

// The command and every process it has started, as far as they can be found now: the shell
// of a command list does not pass a signal on to the command it waits for.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (directory == nullptr) continue;
    while (const dirent* task = readdir(directory)) {
      if (task->d_name[0] == '.') continue;
      FILE* children = std::fopen((tasks + "/" + task->d_name + "/children").c_str(), "r");
      if (children == nullptr) continue;
      for (int pid = 0; std::fscanf(children, "%d", &pid) == 1;) tree.push_back(pid);
      std::fclose(children);
    }
    closedir(directory);
  }
  return tree;
}

void SignalTree(pid_t root, int signal) {
  for (const pid_t pid : ProcessTree(root)) kill(pid, signal);
}

// Waits for the command to end. A terminating signal that reaches the player meanwhile (one
// sent to its process alone; Ctrl-C at the terminal reaches the command itself) is passed on
// to the command and what it started, which are killed if they have not ended soon after;
// the run then ends on its way back from the command. The pending signal is read
// here because only the wait knows there is a child to pass it to.
void WaitForChild(pid_t child) {
  const int childWatch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool passedOn = false;
  Clock::time_point killAt{};
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (const int signal = PendingSignal(); signal != 0 && !passedOn) {
      SignalTree(child, signal);
      passedOn = true;
      killAt = Clock::now() + kGraceAfterSignal;
    }
    if (passedOn && Clock::now() >= killAt) SignalTree(child, SIGKILL);
    AwaitChild(childWatch);
  }
  if (childWatch >= 0) close(childWatch);
}

}  // namespace

void RunShellCommand(const std::string& line) {
  // The child starts with default signal handling and an empty mask, whatever the player set.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) fault::RaiseFault(fault::kOutOfMemory);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    sigaddset(&defaults, signal);
  }
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const char* shell = "/bin/sh";
  char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()),
                             nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, shell, nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0)
    fault::RaiseFault(error == ENOMEM || error == EAGAIN ? fault::kOutOfMemory : fault::kIllegalFunctionCall);

  WaitForChild(child);
}

}  // namespace host
