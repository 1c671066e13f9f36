// Replacing files: the permission bits a new file gets, and what a crash removes while a
// replacement is in progress.
#include "host/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "entries/entries.h"
#include "host/signals.h"
#include "support/container_builder.h"
#include "support/player_run.h"

namespace {

using namespace testing_support;

// A failed stat gives -1, which no real mode can equal, so a missing file cannot pass for one with
// mode 0. The mask drops the file type and keeps the set-id and sticky bits beside the
// permissions.
int ModeOf(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

void Replace(const std::string& name, const std::string& bytes) {
  host::Replacement replacement = host::BeginReplacement(name);
  host::WriteAt(replacement.file, 1, bytes.data(), static_cast<int64_t>(bytes.size()));
  host::CommitReplacement(replacement);
}

class Replacing : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the files are closed while the scratch
  // directory still exists. The list a test registers points at an array local to its body, so an
  // empty list takes its place here.
  void TearDown() override {
    host::RemoveOnCrash(host::NumberedFiles{nullptr, nullptr, nullptr, 0});
    host::ReleaseGuard();
    host::CloseAllFiles();
  }
  ScratchDirectory scratch;
};

TEST_F(Replacing, AReplacedFileKeepsItsPermissionBitsAndANewOneGetsTheUmasks) {
  struct Case {
    int oldMode;  // -1: no file stood there
    mode_t umaskBits;
    int newMode;
  };
  // 0604 under umask 077 would become 0600 if the umask were applied, so that case tells keeping
  // from recomputing. A new file starts from 0666: 0666 without 022 is 0644, without 027 it is
  // 0640.
  const Case cases[] = {{0640, 022, 0640}, {0604, 077, 0604}, {0755, 022, 0755}, {-1, 022, 0644}, {-1, 027, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldMode);
    std::remove("out.bin");
    if (c.oldMode >= 0) {
      WriteFile("out.bin", "old");
      // WriteFile creates the file under the process's umask, so the exact old bits have to be set
      // afterwards.
      chmod("out.bin", static_cast<mode_t>(c.oldMode));
    }
    // The umask belongs to the whole process; it is put back at once so that it does not affect
    // the next case's files.
    const mode_t saved = umask(c.umaskBits);
    Replace("out.bin", "new");
    umask(saved);
    EXPECT_EQ(ReadFile("out.bin"), "new");
    EXPECT_EQ(ModeOf("out.bin"), c.newMode);
    EXPECT_EQ(NamesHere(), std::vector<std::string>{"out.bin"});
  }
}

TEST_F(Replacing, ACrashRemovesTheFileInProgressAndTheTempFilesButNeverTheGuardedOne) {
  for (int n = 1; n <= 4; ++n) WriteFile(entries::TempFileName(n), "temp");
  // The run lists 2, 3 and 4 (0 is a free slot); number 3 is the container itself.
  const host::FileHandle container = host::OpenForReading(entries::TempFileName(3));
  host::GuardFile(container);
  const int32_t live[] = {2, 0, 3, 4};
  host::RemoveOnCrash(host::NumberedFiles{"ntem", ".$$W", live, 4});
  WriteFile("export.bin", "old export");
  host::Replacement replacement = host::BeginReplacement("export.bin");
  // Four temp files, the old export.bin and the replacement's own unfinished file.
  ASSERT_EQ(NamesHere().size(), 6U);

  host::RemoveFilesOnCrash();
  // Number 1 survives because it is not in the list, number 3 because it is guarded although
  // listed. Numbers 2 and 4 and the unfinished file go.
  EXPECT_EQ(NamesHere(), (std::vector<std::string>{"export.bin", "ntem1.$$W", "ntem3.$$W"}));
  EXPECT_EQ(ReadFile("export.bin"), "old export");
  host::AbandonReplacement(replacement);
}

}  // namespace
