// One command line through /bin/sh -c, sharing the player's environment and terminal.
//
// Each command runs in a process group of its own, which holds the terminal's foreground
// while it runs: Ctrl-C and Ctrl-Z reach the command, not the player. When the run ends
// during a command, the group and every process it left behind are ended with it; the
// player is a child subreaper, so a process whose parent died is still its own to find.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "host/command.h"
#include "host/signals.h"

extern char** environ;

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a command may take to end once the run is ending, before it is killed.
constexpr auto kGraceAfterSignal = std::chrono::seconds(2);
// How long killed processes may take to be gone before the player stops waiting for them.
constexpr auto kGraceAfterKill = std::chrono::seconds(2);
// The longest the wait goes without looking at the command and the signals.
constexpr int kCheckMilliseconds = 100;
constexpr int kEndingCheckMilliseconds = 20;

// Signals a command starts with at their default action, whatever the player does with them.
constexpr std::array<int, 11> kDefaultInCommand = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE, SIGWINCH,
                                                   SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGXFSZ};

// What a restricted command's environment sets; every other variable is the player's. The
// refusing program stands where a program would start a shell or an editor: it says that it
// runs nothing and fails. less with LESSSECURE=1 has no shell, pipe, editor or file commands.
constexpr const char* kRefusingPrograms[] = {"/usr/sbin/nologin", "/sbin/nologin", "/bin/false"};
constexpr const char* kRestrictedPager = "less";
constexpr const char* kRefusedVariables[] = {"SHELL", "VISUAL", "EDITOR"};
constexpr const char* kPagerVariables[] = {"PAGER", "MANPAGER"};
constexpr const char* kSecureVariable = "LESSSECURE";
// A shell's history file, and the list of features a newer less allows in secure mode anyway.
constexpr const char* kDroppedVariables[] = {"HISTFILE", "LESSSECURE_ALLOW"};

bool restrictCommands = false;

// Groups of earlier commands whose background processes may still need reaping.
std::vector<pid_t> earlierGroups;
// A process a command left lived at the last look (or when the command returned).
bool processesMayLive = false;

// ---------------------------------------------------------------------------------------------
// the terminal's foreground

bool OwnsForeground() { return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Gives the foreground to a group. Blocking SIGTTOU lets a group that is not the foreground
// (the player after its command had the terminal) take it without being stopped.
void SetForeground(pid_t group) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &ttou, &before);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Takes the foreground back when the command's group still has it (not when a shell moved
// the player to the background meanwhile).
void TakeForeground(pid_t group) {
  if (isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == group) SetForeground(getpgrp());
}

// ---------------------------------------------------------------------------------------------
// processes

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return children;
  while (const dirent* task = readdir(directory)) {
    if (task->d_name[0] == '.') continue;
    FILE* list = std::fopen((tasks + "/" + task->d_name + "/children").c_str(), "r");
    if (list == nullptr) continue;
    for (int pid = 0; std::fscanf(list, "%d", &pid) == 1;) children.push_back(pid);
    std::fclose(list);
  }
  closedir(directory);
  return children;
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The player's descendants, less the subtrees of the children it had before the command
// (background processes of earlier commands, which were meant to stay).
std::vector<pid_t> Descendants(const std::vector<pid_t>& childrenBefore) {
  std::vector<pid_t> tree;
  for (const pid_t child : ChildrenOf(getpid())) {
    if (!Contains(childrenBefore, child)) tree.push_back(child);
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const pid_t child : ChildrenOf(tree[i])) tree.push_back(child);
  }
  return tree;
}

bool IsZombie(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return true;
  char line[512] = {};
  const size_t got = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  const std::string text(line, got);
  const size_t name = text.rfind(')');
  return name == std::string::npos || name + 2 >= text.size() || text[name + 2] == 'Z' || text[name + 2] == 'X';
}

// Reaps what has ended of the group and of the player's other new children.
void Reap(pid_t group, const std::vector<pid_t>& childrenBefore) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
  for (const pid_t child : ChildrenOf(getpid())) {
    if (!Contains(childrenBefore, child)) waitpid(child, nullptr, WNOHANG);
  }
}

// Reaps the player's children that have ended; true when one still lives.
bool AnyChildLives() {
  bool live = false;
  for (const pid_t child : ChildrenOf(getpid())) {
    if (waitpid(child, nullptr, WNOHANG) == 0) live = true;
  }
  return live;
}

void ReapEarlierGroups() {
  std::erase_if(earlierGroups, [](pid_t group) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return kill(-group, 0) != 0 && errno == ESRCH;
  });
}

// Signals the group and every live process that left it; false when none is left.
bool SignalAll(pid_t group, const std::vector<pid_t>& childrenBefore, int signal) {
  bool any = kill(-group, signal) == 0;
  for (const pid_t pid : Descendants(childrenBefore)) {
    if (IsZombie(pid)) continue;
    kill(pid, signal);
    any = true;
  }
  return any;
}

// Ends the command's group and what it left behind: SIGTERM (and SIGCONT, for a stopped
// group), SIGKILL after a grace or at once when another ending signal comes.
void EndCommand(pid_t group, const std::vector<pid_t>& childrenBefore) {
  SignalAll(group, childrenBefore, SIGTERM);
  SignalAll(group, childrenBefore, SIGCONT);
  bool killed = false;
  Clock::time_point deadline = Clock::now() + kGraceAfterSignal;
  for (;;) {
    Reap(group, childrenBefore);
    if (!killed && (Clock::now() >= deadline || SignalRepeated())) {
      killed = true;
      deadline = Clock::now() + kGraceAfterKill;
      SignalAll(group, childrenBefore, SIGKILL);
    }
    if (!SignalAll(group, childrenBefore, 0)) return;
    if (killed && Clock::now() >= deadline) return;
    pollfd wake{WakeReadEnd(), POLLIN, 0};
    if (poll(&wake, 1, kEndingCheckMilliseconds) > 0) DrainWake();
  }
}

// ---------------------------------------------------------------------------------------------
// waiting

// Sleeps until the child may have ended or stopped, a signal arrived, the terminal hung up,
// or the check interval passed.
void AwaitChild(int childWatch, bool terminal) {
  std::array<pollfd, 3> watch = {pollfd{childWatch, POLLIN, 0}, pollfd{WakeReadEnd(), POLLIN, 0},
                                 // No events asked: a hang-up shows without taking the command's input.
                                 pollfd{terminal ? STDIN_FILENO : -1, 0, 0}};
  if (poll(watch.data(), watch.size(), kCheckMilliseconds) <= 0) return;
  if (watch[1].revents != 0) DrainWake();
  if ((watch[2].revents & POLLHUP) != 0 && PendingSignal() == 0) NoteSignal(SIGHUP);
}

// A command stopped (Ctrl-Z): the player stops with it, as a job whose command stopped,
// and when continued gives the terminal back to the command and continues it.
void StopWithCommand(pid_t group, bool handedOver) {
  TakeForeground(group);
  raise(SIGTSTP);
  if (handedOver && OwnsForeground()) SetForeground(group);
  kill(-group, SIGCONT);
}

// Waits for the command to end. When the run is ending meanwhile (a terminating signal, a
// hang-up), the command's processes are ended first; the run then ends on its way back.
void WaitForChild(pid_t child, bool handedOver, const std::vector<pid_t>& childrenBefore) {
  const int childWatch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed == child && WIFSTOPPED(status)) {
      StopWithCommand(child, handedOver);
      continue;
    }
    if (changed == child || (changed < 0 && errno != EINTR)) break;
    if (PendingSignal() != 0) {
      EndCommand(child, childrenBefore);
      break;
    }
    AwaitChild(childWatch, handedOver);
  }
  if (childWatch >= 0) close(childWatch);
}

// ---------------------------------------------------------------------------------------------
// the environment

const char* RefusingProgram() {
  for (const char* program : kRefusingPrograms) {
    if (access(program, X_OK) == 0) return program;
  }
  return kRefusingPrograms[std::size(kRefusingPrograms) - 1];
}

// True when the "NAME=value" entry is one of the variables a restricted command gets anew.
bool SetAnew(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  const auto named = [&](const char* variable) { return name == variable; };
  return std::any_of(std::begin(kRefusedVariables), std::end(kRefusedVariables), named) ||
         std::any_of(std::begin(kPagerVariables), std::end(kPagerVariables), named) ||
         std::any_of(std::begin(kDroppedVariables), std::end(kDroppedVariables), named) || name == kSecureVariable;
}

// The player's environment with the restricted variables in place of its own.
struct RestrictedEnvironment {
  std::vector<std::string> added;
  std::vector<char*> entries;
};

void BuildRestricted(RestrictedEnvironment& environment) {
  const std::string refusing = RefusingProgram();
  for (const char* name : kRefusedVariables) environment.added.push_back(std::string(name) + "=" + refusing);
  for (const char* name : kPagerVariables) environment.added.push_back(std::string(name) + "=" + kRestrictedPager);
  environment.added.push_back(std::string(kSecureVariable) + "=1");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!SetAnew(*entry)) environment.entries.push_back(*entry);
  }
  for (std::string& entry : environment.added) environment.entries.push_back(entry.data());
  environment.entries.push_back(nullptr);
}

}  // namespace

void RestrictCommands(bool restricted) { restrictCommands = restricted; }

void RunShellCommand(const std::string& line) {
  // Built for each command, since the player hands each one its TempFile counter.
  RestrictedEnvironment restricted;
  if (restrictCommands) BuildRestricted(restricted);
  ReapEarlierGroups();
  // Processes orphaned by the command's shell become the player's, so none escapes the end.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  // The child starts in a group of its own, with default signal handling and an empty mask.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) fault::RaiseFault(fault::kOutOfMemory);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kDefaultInCommand) sigaddset(&defaults, signal);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // The group takes the foreground before the shell runs, so that an early read of the
  // terminal does not stop it. Only a player that holds the foreground hands it on.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    fault::RaiseFault(fault::kOutOfMemory);
  }
  const bool handOver = OwnsForeground();
  if (handOver) posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);

  const std::vector<pid_t> childrenBefore = ChildrenOf(getpid());
  const char* shell = "/bin/sh";
  char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()),
                             nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, shell, &actions, &attributes, arguments,
                                restrictCommands ? restricted.entries.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0)
    fault::RaiseFault(error == ENOMEM || error == EAGAIN ? fault::kOutOfMemory : fault::kIllegalFunctionCall);

  NoteCommandRunning(true);
  WaitForChild(child, handOver, childrenBefore);
  NoteCommandRunning(false);
  TakeForeground(child);
  // What the command left running in its group stays (it was started in the background on purpose).
  earlierGroups.push_back(child);
  processesMayLive = AnyChildLives();
}

bool CommandProcessesMayHaveWritten() {
  if (!processesMayLive) return false;
  processesMayLive = AnyChildLives();
  return true;
}

}  // namespace host
