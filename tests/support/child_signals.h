// For a forked child about to run a program under test: the ending signals and SIGPIPE back
// at their defaults and none blocked, whatever the suite was started with (nohup ignores
// SIGHUP, a harness ignores SIGPIPE), so that the program starts as it would from a shell.
#pragma once

#include <signal.h>

#include <csignal>

namespace testing_support {

inline void DefaultSignalsForChild() {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace testing_support
