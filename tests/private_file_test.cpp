// The private copy a live run plays: written under a name no one else can reach, then open
// with no name at all; whatever stands in its directory when the run is cut short goes too.
#include "host/private_file.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/signals.h"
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

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(PrivateFile, OpenedItHasNoNameAndItsDirectoryIsGone) {
  const TemporaryHere here;
  const std::string path = host::BeginPrivateFile();
  ASSERT_EQ(path.rfind(here.dir.path + "/wadplay-", 0), 0u) << path;
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(path).parent_path()).permissions(),
            std::filesystem::perms::owner_all);
  // A signal that would end the run waits meanwhile, so that nothing is left named.
  sigset_t held;
  sigprocmask(SIG_BLOCK, nullptr, &held);
  EXPECT_TRUE(sigismember(&held, SIGTERM) && sigismember(&held, SIGINT) && sigismember(&held, SIGHUP));
  Write(path, "UTAV");
  const host::FileHandle file = host::OpenPrivateFile(path);
  EXPECT_EQ(NamesHere(), std::vector<std::string>{});
  sigprocmask(SIG_BLOCK, nullptr, &held);
  EXPECT_FALSE(sigismember(&held, SIGTERM));
  char bytes[4];
  host::ReadAt(file, 1, bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "UTAV");
  host::Close(file);
}

TEST(PrivateFile, CutShortEverythingWrittenInItsDirectoryGoes) {
  const TemporaryHere here;
  // As a crash or a signal finds it: the packer's own temporary file beside the copy.
  for (const bool fromSignal : {false, true}) {
    const std::string path = host::BeginPrivateFile();
    ASSERT_NE(path, "");
    Write(path, "partial");
    Write(path + ".wadpack-0123456789abcdef", "partial");
    if (fromSignal) {
      host::RemoveFilesOnCrash();
    } else {
      host::EndPrivateFile();
    }
    EXPECT_EQ(NamesHere(), std::vector<std::string>{}) << fromSignal;
  }
  // Where none can be made, it says so rather than writing elsewhere.
  setenv("TMPDIR", (here.dir.path + "/missing").c_str(), 1);
  EXPECT_EQ(host::BeginPrivateFile(), "");
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
