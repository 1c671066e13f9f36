// A throw-away OpenSSH server for tests and benches.
#include "support/sshd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/files.h"
#include "support/process.h"

namespace testing_support {
namespace {

constexpr char kSshd[] = "/usr/sbin/sshd";
constexpr char kSsh[] = "/usr/bin/ssh";
constexpr char kKeygen[] = "/usr/bin/ssh-keygen";
constexpr auto kStartLimit = std::chrono::seconds(30);
// Ports tried: one that another process takes before sshd binds it is given up for the next.
constexpr int kPortTries = 5;

void Write(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  WriteFile(path, bytes);
  chmod(path.c_str(), mode);
}

// A port nothing listens on now; the kernel picks it.
int FreePort() {
  // The address keeps port 0, which asks bind for a free port; getsockname then tells which one it
  // was. Returns 0 if either call fails.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(listener);
  return port;
}

// True once the server's log says it listens on `port`: a connection alone could reach another
// server that took the port between FreePort and sshd's bind.
bool Listening(const std::string& log, int port) {
  return ReadFile(log).find("Server listening on 127.0.0.1 port " + std::to_string(port) + ".") != std::string::npos;
}

// The server's configuration: keys and logins of the test's own, the player as the forced
// command of every login.
void WriteConfig(const std::string& directory, const std::string& hostKey, const std::string& forced) {
  const passwd* user = getpwuid(geteuid());
  Write(directory + "/sshd_config",
        "ListenAddress 127.0.0.1\n"
        "HostKey " +
            hostKey +
            "\n"
            "PidFile none\n"
            "AuthorizedKeysFile " +
            directory +
            "/authorized_keys\n"
            "AllowUsers " +
            std::string(user != nullptr ? user->pw_name : "root") +
            "\n"
            "PubkeyAuthentication yes\n"
            "PasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\n"
            "PermitRootLogin prohibit-password\n"
            // The keys and directories here are the test's own, not in a home directory.
            "StrictModes no\n"
            "UsePAM no\n"
            "PrintMotd no\n"
            "PrintLastLog no\n"
            "PermitTTY yes\n"
            "AcceptEnv LANG\n"
            "MaxStartups 200\n"
            "MaxSessions 200\n"
            "LogLevel VERBOSE\n"
            "ForceCommand " +
            forced + "\n");
}

}  // namespace

std::string SshdMissing() {
  for (const char* program : {kSshd, kSsh, kKeygen}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) + " is not installed (Debian's openssh-server and openssh-client)";
    }
  }
  return "";
}

SshdServer::SshdServer(const std::string& directory, const std::string& player, const std::string& container,
                       const std::string& extraOptions)
    : directory_(directory + "/sshd"), sessions_(directory + "/sshd/sessions") {
  std::filesystem::create_directories(sessions_);
  const std::string hostKey = directory_ + "/host_key";
  const std::string clientKey = directory_ + "/client_key";
  if (RunQuietly({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0 ||
      RunQuietly({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", clientKey}) != 0) {
    return;
  }
  Write(directory_ + "/authorized_keys", ReadFile(clientKey + ".pub"));
  // The forced command is all a login can run: a menu in a directory of its own.
  WriteConfig(directory_, hostKey,
              "exec " + ShellQuote(player) + " " + extraOptions + " -C \"$(mktemp -d " +
                  ShellQuote(sessions_ + "/session.XXXXXX") + ")\" " + ShellQuote(container));
  // sshd refuses to start without its privilege-separation directory, which a machine that
  // never ran the service may lack.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  for (int tries = 0; tries < kPortTries && !started_; ++tries) {
    if (!Start(ReadFile(hostKey + ".pub"))) return;
  }
}

// Starts sshd on a port free a moment ago; false when it will not start for another reason
// than a neighbour having taken that port meanwhile.
bool SshdServer::Start(const std::string& hostPublicKey) {
  port_ = FreePort();
  Write(directory_ + "/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + hostPublicKey);
  const std::string log = directory_ + "/sshd.log";
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Ended with SIGTERM, which the suite may have been started with ignored: Spawn sets the
  // ending signals back to their defaults.
  pid_ =
      Spawn({kSshd, "-f", directory_ + "/sshd_config", "-D", "-e", "-p", std::to_string(port_)}, "", kNull, out, out);
  if (out >= 0) close(out);
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (Listening(log, port_)) {
      started_ = true;
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Only a port taken meanwhile is worth another try.
      return ReadFile(log).find("Cannot bind any address") != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;  // still starting after the limit: the destructor ends it
}

SshdServer::~SshdServer() {
  // This guard matters beyond saving work: kill with -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  // Each connection has a process of its own under the listener; they go first.
  for (pid_t child : ChildrenOf(pid_)) kill(child, SIGTERM);
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  int status = 0;
  // waitpid gives 0 while sshd still runs. Past the limit it is killed outright, and the blocking
  // wait leaves no zombie.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string SshdServer::Log() const { return "sshd's log:\n" + ReadFile(directory_ + "/sshd.log"); }

// The list is an argv for exec, so nothing in it is shell-quoted. The user's ssh configuration is
// left out, and BatchMode makes a login that would prompt fail instead of hanging a test.
std::vector<std::string> SshdServer::ClientCommand() const {
  const passwd* user = getpwuid(geteuid());
  return {kSsh,
          "-tt",
          "-F",
          "/dev/null",
          "-i",
          directory_ + "/client_key",
          "-o",
          "IdentitiesOnly=yes",
          "-o",
          "BatchMode=yes",
          "-o",
          "UserKnownHostsFile=" + directory_ + "/known_hosts",
          "-o",
          "StrictHostKeyChecking=yes",
          "-o",
          "SendEnv=LANG",
          "-o",
          "LogLevel=ERROR",
          "-p",
          std::to_string(port_),
          std::string(user != nullptr ? user->pw_name : "root") + "@127.0.0.1"};
}

}  // namespace testing_support
