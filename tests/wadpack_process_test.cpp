// The packer as a process: what it sends to a terminal, and what a signal or a file size
// limit leaves behind. These run the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_signals.h"
#include "support/container_builder.h"
#include "support/pack_run.h"
#include "support/player_run.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

[[noreturn]] void ExecPacker(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(WADPACK_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(WADPACK_BINARY, argv.data());
  _exit(127);
}

struct Ended {
  int status = -1;  // exit status, or -1 when it was killed
  std::string output;
};

// Runs the packer with a pseudo-terminal as standard output (and error); the terminal's
// output is read until the packer ends, for at most 30 s.
Ended OnTerminal(const std::vector<std::string>& arguments) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) ExecPacker(arguments);
  Ended ended;
  if (pid < 0) return ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the packer has ended and closed its side
    ended.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(WadpackProcess, ExtractRefusesATerminalAsStandardOutputUnlessForced) {
  ScratchDirectory scratch;
  const std::string title = "\x1b]0;TAKEN\x07";
  WriteFile("c.wad", Container({{"KEYDEF", KeyDefData({})}, {"EVIL", title + "\x1b[?1049h\x1b[?25l"}}));

  const Ended refused = OnTerminal({"extract", "c.wad", "EVIL", "-"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("standard output is a terminal"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("TAKEN"), std::string::npos) << "the entry's bytes reached the terminal";

  const Ended forced = OnTerminal({"extract", "--force", "c.wad", "EVIL", "-"});
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(forced.output.find(title), std::string::npos) << forced.output;

  // A file named on the command line is no terminal: written as ever.
  const Ended toFile = OnTerminal({"extract", "c.wad", "EVIL", "evil.bin"});
  EXPECT_EQ(toFile.status, 0) << toFile.output;
  EXPECT_EQ(ReadFile("evil.bin").substr(0, title.size()), title);
}

// A FIFO or a device named as an input is refused before anything is read from it: a FIFO
// with no writer would hold the open for ever, and a device never ends; a manifest far larger
// than any needs is not read into memory.
TEST(WadpackProcess, AFifoADeviceOrAHugeManifestNamedAsAnInputIsRefusedAtOnce) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkfifo("fifo.wad", 0600), 0);
  ASSERT_EQ(mkfifo("fifo.manifest", 0600), 0);
  ASSERT_EQ(mkfifo("screen.txt", 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero.manifest"), 0);
  WriteFile("fifo-screen.manifest", "screen USERSCRN screen.txt\n");
  // Sparse: no disk, yet more than any manifest needs.
  WriteFile("huge.manifest", "");
  ASSERT_EQ(truncate("huge.manifest", 17 << 20), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{"list", "fifo.wad"}, "fifo.wad: not a regular file"},
      {{"show", "fifo.wad"}, "fifo.wad: not a regular file"},
      {{"extract", "fifo.wad", "X", "out.bin"}, "fifo.wad: not a regular file"},
      {{"build", "fifo.manifest", "OUT.WAD"}, "cannot read fifo.manifest: not a regular file (a FIFO)"},
      {{"show", "fifo.manifest"}, "cannot read fifo.manifest: not a regular file (a FIFO)"},
      {{"build", "zero.manifest", "OUT.WAD"}, "cannot read zero.manifest: not a regular file (a device)"},
      {{"build", "fifo-screen.manifest", "OUT.WAD"}, "cannot read screen.txt: not a regular file (a FIFO)"},
      {{"edit", "screen.txt"}, "screen.txt: not a regular file"},
      {{"build", "huge.manifest", "OUT.WAD"},
       "cannot read huge.manifest: 17825792 bytes, more than a manifest may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const auto started = std::chrono::steady_clock::now();
    const Ended ended = OnTerminal(c.arguments);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(c.said), std::string::npos) << ended.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists("OUT.WAD") || fs::exists("out.bin"));
  }
}

// Allocation that fails (here under an address-space limit, reading a 15 MB manifest) ends
// the packer with a message and status 1, not an abort. The limit leaves a small build room
// (it needs under 10 MiB of address space, the C++ library linked in) and this manifest none.
TEST(WadpackProcess, OutOfMemoryIsSaidWithStatus1) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves a sanitized build no room to start";
#else
  ScratchDirectory scratch;
  std::string comments;
  for (int line = 0; line < 150000; ++line) comments += "#" + std::string(98, 'x') + "\n";
  WriteFile("huge.manifest", comments);
  const pid_t pid = fork();
  if (pid == 0) {
    const int log = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit limit{30 << 20, 30 << 20};
    if (log < 0 || dup2(log, STDERR_FILENO) < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    ExecPacker({"build", "huge.manifest", "OUT.WAD"});
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile("err.txt"), "wadpack: out of memory\n");
  EXPECT_FALSE(fs::exists("OUT.WAD"));
#endif
}

// Standard output and error go to err.txt. The packer gets the signals the tests send at their
// defaults: it rightly keeps one it was started with ignored (under nohup, SIGHUP).
pid_t StartPacker(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  DefaultSignalsForChild();
  const int log = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(126);
  const rlimit limit{fileSizeLimit, fileSizeLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  ExecPacker(arguments);
}

// A size limit met while a stored file is copied (EFBIG) is the output's failure, named as
// such, whether the copy goes in the kernel (data on a page: a container as built) or through
// the packer (an older container, its data packed at offset 109); nothing half written stays.
TEST(WadpackProcess, AFileSizeLimitIsTheOutputsFailureAndLeavesNothingHalfWritten) {
  ScratchDirectory scratch;
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 10));
  WriteFile("big.bin", big);
  WriteFile("big.manifest", "entry BIG big.bin\n");
  ASSERT_EQ(RunPack({"build", "big.manifest", "PAGED.WAD"}).status, 0);
  WriteFile("PACKED.WAD", Container({{"KEYDEF", KeyDefData({})}, {"BIG", big}}));
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {{"build", "big.manifest", "OUT.WAD"}, "cannot write OUT.WAD: File too large"},
      {{"extract", "PAGED.WAD", "BIG", "OUT.WAD"}, "cannot write OUT.WAD: File too large"},
      {{"extract", "PACKED.WAD", "BIG", "OUT.WAD"}, "cannot write OUT.WAD: File too large"},
      {{"unpack", "PAGED.WAD", "out"}, "cannot write out/big.bin: File too large"},
      {{"unpack", "PACKED.WAD", "out"}, "cannot write out/big.bin: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    WriteFile("OUT.WAD", "the old container");
    const pid_t pid = StartPacker(c.arguments, rlim_t{64} * 1024);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = ReadFile("err.txt");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot read"), std::string::npos) << said;
    EXPECT_EQ(ReadFile("OUT.WAD"), "the old container");
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    EXPECT_FALSE(fs::exists("out/big.bin"));
  }
}

// Builds a container of one sparse file of `size` bytes and sends the signal as soon as the
// temporary output appears. False when the build ended before the signal came.
bool InterruptedBuild(int number, int64_t size, int& status) {
  const int descriptor = open("big.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || ftruncate(descriptor, size) != 0) return false;
  close(descriptor);
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, ".", IN_CREATE);
  const pid_t pid = StartPacker({"build", "big.manifest", "OUT.WAD"});
  bool sent = false;
  alignas(inotify_event) char events[4096];
  for (int polls = 0; !sent && polls < 300; ++polls) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n && !sent;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).find(".wadpack-") != std::string::npos) {
        sent = kill(pid, number) == 0;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  if (!sent) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return sent && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WadpackProcess, AnEndingSignalRemovesTheTemporaryAndEndsWith128PlusItsNumber) {
  ScratchDirectory scratch;
  WriteFile("big.manifest", "entry BIG big.bin\n");
  for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    int status = 0;
    // A machine fast enough to finish first gets a larger file.
    bool interrupted = false;
    for (int64_t size = int64_t{256} << 20; !interrupted && size <= (int64_t{2} << 30); size *= 4) {
      interrupted = InterruptedBuild(number, size, status);
    }
    ASSERT_TRUE(interrupted) << "the build always ended before the signal";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + number);
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    EXPECT_FALSE(fs::exists("OUT.WAD"));
  }
}

}  // namespace
