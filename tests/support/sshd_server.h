// Debian's OpenSSH server run for a test or a bench: on a free local port, with a throw-away
// host key, client key and configuration in a directory of the caller's, so that no system
// file is read or changed. Every login runs the player as its forced command, in a fresh
// session directory of its own under Sessions().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// Why the server cannot be run here ("" when it can): what is missing, and the package.
std::string SshdMissing();

class SshdServer {
 public:
  // Writes keys and configuration into `directory` and starts sshd, which plays `container`
  // with `player` for every login; extraOptions go before the container on its command line.
  SshdServer(const std::string& directory, const std::string& player, const std::string& container,
             const std::string& extraOptions = "");
  ~SshdServer();  // ends the server and every session it still serves
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  // True once the server accepts connections.
  bool Started() const { return started_; }
  // What the server logged, for failure messages.
  std::string Log() const;
  // Where the sessions' directories are made.
  const std::string& Sessions() const { return sessions_; }
  // The argv of an ssh client that logs in with a terminal (-tt).
  std::vector<std::string> ClientCommand() const;

 private:
  bool Start(const std::string& hostPublicKey);

  std::string directory_;
  std::string sessions_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace testing_support
