#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "support/child_signals.h"

extern char** environ;

namespace bench {
namespace {

constexpr size_t kKeptOutput = 1 << 20;

}  // namespace

PtySession::PtySession(const Launch& launch) {
  // Raw from the start, as the player leaves it: keys typed before it takes the terminal are
  // neither echoed into the output nor held back for a line end.
  termios settings{};
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& added : launch.environment) {
    const std::string name = added.substr(0, added.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
    environment.push_back(added);
  }
  std::vector<char*> argv;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, &settings, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The program starts as from a shell, whatever the driver was started with (nohup ignores
    // SIGHUP, and an ignored signal stays ignored across exec): a hang-up must reach it.
    testing_support::DefaultSignalsForChild();
    if (chdir(launch.directory.c_str()) != 0) _exit(126);
    const int error = open(launch.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (error >= 0) dup2(error, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

size_t PtySession::Pump(int timeoutMs) {
  size_t got = 0;
  if (master_ < 0) return 0;
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;  // nothing more now (EAGAIN), or the other end closed (EIO)
    lastByte_ = Clock::now();
    got += static_cast<size_t>(n);
    bytesRead_ += static_cast<uint64_t>(n);
    output_.append(buffer, static_cast<size_t>(n));
    // Cut back only once twice the kept output has gathered: moving a mebibyte after every
    // read would delay the reads the bench times.
    if (output_.size() > 2 * kKeptOutput) output_.erase(0, output_.size() - kKeptOutput);
  }
  return got;
}

std::optional<Clock::time_point> PtySession::WaitBurst(int quietMs, int limitMs, size_t atLeast) {
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limitMs);
  size_t got = 0;
  while (got < atLeast) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    got += Pump(static_cast<int>(left));
  }
  while (Pump(quietMs) > 0) {
  }
  return lastByte_;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      Pump(1);
      continue;
    }
    if (n <= 0) throw std::runtime_error(std::string("writing keys: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::optional<Exit> PtySession::WaitExit(int limitMs) {
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    Exit exit;
    int status = 0;
    const pid_t done = wait4(pid_, &status, WNOHANG, &exit.usage);
    if (done == pid_) {
      exit.at = Clock::now();
      exit.status = testing_support::StatusOf(status);
      ended_ = true;
      Pump(0);
      return exit;
    }
    if (Clock::now() >= limit) return std::nullopt;
    if (master_ >= 0) {
      Pump(1);
    } else {
      poll(nullptr, 0, 1);
    }
  }
}

}  // namespace bench
