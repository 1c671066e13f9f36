// Stored files on a file system that shares blocks: on an XFS image with reflink, loop-mounted
// for the test, wadpack build, wadpack extract and the player's export share the stored
// file's blocks with their source instead of writing new ones. The test skips where it cannot
// make or mount the image (no mkfs.xfs, no loop device, not allowed to mount).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// The image, mounted at `mountPoint` while the value lives.
struct XfsImage {
  explicit XfsImage(const std::string& directory) : image(directory + "/xfs.img"), mountPoint(directory + "/mnt") {
    const int descriptor = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0 || ftruncate(descriptor, int64_t{512} << 20) != 0 || close(descriptor) != 0) {
      why = "cannot make the image file";
      return;
    }
    if (mkdir(mountPoint.c_str(), 0700) != 0) {
      why = "cannot make the mount point";
      return;
    }
    if (!Run({"mkfs.xfs", "-q", "-m", "reflink=1", image})) {
      why = "mkfs.xfs -m reflink=1 failed (xfsprogs missing?)";
      return;
    }
    mounted = Run({"mount", "-o", "loop", image, mountPoint});
    if (!mounted) why = "cannot loop-mount the image (no loop device, or not allowed to mount)";
  }
  ~XfsImage() {
    if (mounted) Run({"umount", mountPoint});
  }
  XfsImage(const XfsImage&) = delete;
  XfsImage& operator=(const XfsImage&) = delete;

  static bool Run(const std::vector<std::string>& argv) {
    const e2e::ProcessResult result = e2e::RunWithPipes(argv, "/", "", e2e::kWaitMs);
    return result.status == 0 && !result.timedOut;
  }
  // Bytes in use on the file system, once everything written has reached it.
  int64_t UsedBytes() const {
    Run({"sync", "-f", mountPoint});
    struct statfs status {};
    if (statfs(mountPoint.c_str(), &status) != 0) return -1;
    return static_cast<int64_t>(status.f_blocks - status.f_bfree) * static_cast<int64_t>(status.f_bsize);
  }
  std::string File(const std::string& name) const { return mountPoint + "/" + name; }

  std::string image;
  std::string mountPoint;
  bool mounted = false;
  std::string why;
};

// How many bytes of the file lie in extents shared with another file, by filefrag; -1 when
// it cannot tell.
int64_t SharedBytes(const std::string& path, std::string& report) {
  const e2e::ProcessResult frag = e2e::RunWithPipes({"filefrag", "-v", path}, "/", "", e2e::kWaitMs);
  report = frag.output;
  const size_t size = frag.output.find("blocks of ");
  if (frag.status != 0 || size == std::string::npos) return -1;
  const int64_t blockBytes = std::atoll(frag.output.c_str() + size + 10);
  int64_t shared = 0;
  size_t at = 0;
  for (size_t end = frag.output.find('\n'); end != std::string::npos; at = end + 1, end = frag.output.find('\n', at)) {
    const std::string line = frag.output.substr(at, end - at);
    // "   0:        0..    8191:         24..      8215:   8192:             last,shared,eof"
    if (line.find("..") == std::string::npos || line.find("shared") == std::string::npos) continue;
    size_t colon = 0;
    for (int n = 0; n < 3 && colon != std::string::npos; ++n) colon = line.find(':', colon + 1);
    if (colon != std::string::npos) shared += std::atoll(line.c_str() + colon + 1) * blockBytes;
  }
  return shared;
}

TEST(SharedBlocks, BuildExtractAndExportShareTheStoredFilesBlocksOnXfsWithReflink) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the XFS image needs root";
  e2e::ScratchDir dir;
  const XfsImage xfs(dir.path());
  if (!xfs.mounted) GTEST_SKIP() << xfs.why;

  // 32 MiB of a pattern that no block repeats, and a tail of a part of a block, which is copied.
  std::string big((int64_t{32} << 20) + 1000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 12) ^ (i >> 20));
  e2e::WriteFile(xfs.File("big.bin"), big);
  e2e::WriteFile(xfs.File("big.manifest"), "entry BIG big.bin\nkey first export BIG export.out\n");
  struct Step {
    const char* what;
    std::vector<std::string> argv;
    std::string input;
    const char* output;
  };
  const Step steps[] = {
      {"build", {WADPACK_BINARY, "build", "big.manifest", "BIG.WAD"}, "", "BIG.WAD"},
      {"extract", {WADPACK_BINARY, "extract", "BIG.WAD", "BIG", "extract.out"}, "", "extract.out"},
      {"the player's export", {"env", "LANG=C.UTF-8", WADPLAY_BINARY, "BIG.WAD"}, "\x18", "export.out"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int64_t before = xfs.UsedBytes();
    const e2e::ProcessResult result = e2e::RunWithPipes(step.argv, xfs.mountPoint, step.input, e2e::kWaitMs);
    ASSERT_EQ(result.status, 0) << result.output;
    const int64_t grown = xfs.UsedBytes() - before;
    // The blocks of the 32 MiB are shared; the directory, the tail's block and the file
    // system's own records take a little.
    EXPECT_LT(grown, int64_t{2} << 20) << "the file system grew by " << grown << " bytes";
    std::string report;
    EXPECT_GE(SharedBytes(xfs.File(step.output), report), int64_t{32} << 20) << report;
    const std::string written = e2e::ReadFile(xfs.File(step.output));
    const std::string stored = step.output == std::string("BIG.WAD") ? written.substr(65536) : written;
    EXPECT_TRUE(stored == big) << step.output << " holds other bytes than big.bin";
  }
}

}  // namespace
