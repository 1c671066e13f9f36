// The private copy a live run plays: a file that never has a name, so that nothing is left
// behind however the run ends.
#include "host/private_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/player_run.h"

namespace {

using testing_support::NamesHere;

// TMPDIR points at the test's own directory while it lives.
struct TemporaryHere {
  testing_support::ScratchDirectory dir;
  std::string saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
  TemporaryHere() { setenv("TMPDIR", dir.path.c_str(), 1); }
  ~TemporaryHere() {
    if (saved.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved.c_str(), 1);
    }
  }
};

TEST(PrivateFile, ItNeverHasANameAndTheEndingSignalsAreNotHeld) {
  const TemporaryHere here;
  const host::FileHandle file = host::CreatePrivateFile();
  ASSERT_GE(file, 0) << std::strerror(errno);
  EXPECT_EQ(NamesHere(), std::vector<std::string>{});
  // Nothing named is ever left to remove, so nothing waits for an ending signal.
  sigset_t held;
  sigprocmask(SIG_BLOCK, nullptr, &held);
  EXPECT_FALSE(sigismember(&held, SIGTERM) || sigismember(&held, SIGINT) || sigismember(&held, SIGHUP));
  struct stat status {};
  ASSERT_EQ(fstat(file, &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  host::WriteAt(file, 1, "UTAV", 4);
  char bytes[4];
  host::ReadAt(file, 1, bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "UTAV");
  host::Close(file);
  EXPECT_EQ(NamesHere(), std::vector<std::string>{});

  // Where none can be made, it says so rather than writing elsewhere.
  setenv("TMPDIR", (here.dir.path + "/missing").c_str(), 1);
  EXPECT_EQ(host::CreatePrivateFile(), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
