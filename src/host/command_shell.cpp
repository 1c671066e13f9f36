// One command line through /bin/sh -c, sharing the player's environment and terminal.
#include "host/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "player/fault.h"

extern char** environ;

namespace host {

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
  if (error != 0) fault::RaiseFault(error == ENOMEM || error == EAGAIN ? fault::kOutOfMemory : fault::kIllegalFunctionCall);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace host
