// A program run on a pseudo-terminal of its own: what it writes is read (and counted) as it
// arrives, keys are written to it, and its end is collected with its resource usage.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct Launch {
  std::vector<std::string> argv;
  std::string directory;                    // where it runs
  std::vector<std::string> environment;     // NAME=value, added to the driver's own
  std::string standardError = "/dev/null";  // a file for what it writes to standard error
  int rows = 25;
  int columns = 80;
};

struct Exit {
  int status = -1;  // the exit status, or 128 + signal
  rusage usage{};
  Clock::time_point at{};
};

class PtySession {
 public:
  explicit PtySession(const Launch& launch);
  ~PtySession();  // ends the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }
  int Master() const { return master_; }
  Clock::time_point StartedAt() const { return started_; }

  // Reads whatever is there, waiting at most timeoutMs for the first byte. Returns the bytes read.
  size_t Pump(int timeoutMs);
  // Waits at most limitMs for atLeast bytes of output, then reads until quietMs pass without
  // any. Returns the time the last byte of that burst arrived, or nothing when fewer came.
  // (A pause inside a frame, on a busy machine, does not end the burst before its bytes.)
  std::optional<Clock::time_point> WaitBurst(int quietMs, int limitMs, size_t atLeast = 1);
  void Send(std::string_view bytes);
  // Closes the terminal's master side, as a terminal emulator or a network connection that
  // goes away does: the program gets SIGHUP and its reads end. Nothing is read after it.
  void HangUp();

  // Waits at most limitMs for the program to end, reading its output meanwhile.
  std::optional<Exit> WaitExit(int limitMs);

  uint64_t BytesRead() const { return bytesRead_; }
  Clock::time_point LastByteAt() const { return lastByte_; }
  // What it wrote: the last 1 MiB of it at least, 2 MiB at most.
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  Clock::time_point started_{};
  Clock::time_point lastByte_{};
  uint64_t bytesRead_ = 0;
  std::string output_;
};

using testing_support::CpuTicks;

}  // namespace bench
