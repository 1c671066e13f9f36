// The packer at the seams with the host: messages that show hostile text inert, outputs
// created without following planted links, written in place where they are no regular file,
// refused where they are inputs, replacing files with their permission bits kept; standard
// output that cannot be written; containers past the last 32-bit position; files that change
// while they are packed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "pack/container_file.h"
#include "pack/manifest.h"
#include "pack/wadpack.h"
#include "support/container_builder.h"
#include "support/inert_text.h"
#include "support/pack_run.h"
#include "support/player_run.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

unsigned Permissions(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

void MakeSparse(const std::string& path, int64_t size) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(ftruncate(descriptor, size), 0);
  close(descriptor);
}

class WadpackOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("notes.txt", "stored bytes\n");
    WriteFile("p.manifest", "entry NOTES notes.txt\n");
  }
  ScratchDirectory scratch;
};

// ---- messages --------------------------------------------------------------------------

TEST_F(WadpackOutput, HostileTextInMessagesComesOutVisible) {
  const std::string osc52 = "\x1b]52;c;aGVsbG8=\x07";
  const std::string c1 =
      "\xC2\x9B"
      "2J";  // CSI as a C1 control in UTF-8
  WriteFile("container.wad", Container({{"KEYDEF", KeyDefData({})}, {osc52.substr(0, 8), "x"}}));
  WriteFile("bad" + osc52 + ".manifest", "nonsense\n");
  struct Case {
    const char* what;
    std::string manifest;  // written to h.manifest and built, when not empty
    std::vector<std::string> arguments;
    std::string shown;  // what the message shows in place of the control
  };
  const Case cases[] = {
      {"OSC 52 as a line's first word", osc52 + " x\n", {}, "\\x1B]52;c;aGVsbG8=\\x07"},
      {"C1 in an unknown behaviour", "key A " + c1 + "\n", {}, "\\xC2\\x9B2J"},
      {"C1 in a key", "key \"x" + c1 + "\" wait\n", {}, "\\xC2\\x9B"},
      {"control in a missing file's name", "entry N " + osc52 + "\n", {}, "cannot read \\x1B]52"},
      {"C1 in an entry name", "entry " + c1 + " notes.txt\n", {}, "\\xC2\\x9B"},
      {"stray byte in an entry name",
       "entry \x9B"
       "2J notes.txt\n",
       {},
       "\\x9B2J"},
      {"control in a screen file's name", "screen S \"" + osc52 + "\"\n", {}, "\\x1B]52"},
      {"a container as the manifest", ReadFile("container.wad"), {}, "unknown line UTAV\\x02\\x00"},
      {"control in the manifest's own name", "", {"build", "bad" + osc52 + ".manifest", "OUT.WAD"}, "bad\\x1B]52"},
      {"control in the output's name", "", {"build", "bad" + osc52 + ".manifest", osc52}, "\\x1B]52"},
      {"control in a listed path", "", {"list", "container" + osc52}, "container\\x1B]52"},
      {"control in an extracted name", "", {"extract", "container.wad", c1, "out"}, "\\xC2\\x9B"},
      {"control in a misspelt line", "scren" + c1 + " S notes.txt\n", {}, "unknown line scren\\xC2\\x9B"},
      {"control in print's words", "key P print he" + osc52 + " world\n", {}, "\"he\\x1B]52"},
      {"control in an ansi item's row", "ansi A notes.txt 7" + osc52 + "\n", {}, "first row 7\\x1B]52"},
      {"control in an ansi file's name", "ansi A \"" + osc52 + "\"\n", {}, "cannot read \\x1B]52"},
      {"control in an unpacked path", "", {"unpack", "container" + osc52, "out"}, "container\\x1B]52"},
      {"control in unpack's directory", "", {"unpack", "container.wad", "bad" + osc52 + ".manifest"}, "bad\\x1B]52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    if (arguments.empty()) {
      WriteFile("h.manifest", c.manifest);
      arguments = {"build", "h.manifest", "OUT.WAD"};
    }
    const Output result = RunPack(arguments);
    EXPECT_EQ(result.status, pack::kFailure);
    EXPECT_EQ(FirstControl(result.out), "") << result.out;
    EXPECT_EQ(FirstControl(result.err), "") << result.err;
    EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
  }
}

// ---- where the output goes -------------------------------------------------------------

TEST_F(WadpackOutput, APlantedLinkDoesNotRedirectTheOutput) {
  WriteFile("victim", "keep me");
  // Where a temporary name could be guessed from the process, a link planted there was
  // written through.
  const std::string guessed = "OUT.WAD.wadpack-" + std::to_string(getpid());
  ASSERT_EQ(symlink("victim", guessed.c_str()), 0);
  ASSERT_EQ(RunPack({"build", "p.manifest", "OUT.WAD"}).status, pack::kSuccess);
  EXPECT_EQ(ReadFile("victim"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("OUT.WAD")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{guessed});
}

// A FIFO with a reader: the bytes go through it, and it stays a FIFO.
TEST_F(WadpackOutput, ATargetThatIsNoRegularFileIsWrittenInPlace) {
  ASSERT_EQ(RunPack({"build", "p.manifest", "C.WAD"}).status, pack::kSuccess);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string received;
  std::atomic<bool> finished = false;
  // Reads until the bytes are in, or the extraction has ended and nothing more comes.
  std::thread drain([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[256];
    while (received.size() < 13 && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{reader, POLLIN, 0};
      poll(&ready, 1, 100);
      const bool ended = finished;
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      if (n <= 0 && ended) break;
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const Output result = RunPack({"extract", "C.WAD", "NOTES", "pipe"});
  finished = true;
  drain.join();
  close(reader);
  EXPECT_EQ(result.status, pack::kSuccess) << result.err;
  EXPECT_EQ(received, "stored bytes\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status("pipe")));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(WadpackOutput, AnOutputThatIsAnInputIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(RunPack({"build", "p.manifest", "C.WAD"}).status, pack::kSuccess);
  ASSERT_EQ(link("notes.txt", "notes.link"), 0);
  ASSERT_EQ(symlink("C.WAD", "c.link"), 0);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string file;  // must stay byte for byte
  };
  const Case cases[] = {
      {"build over its manifest", {"build", "p.manifest", "p.manifest"}, "p.manifest"},
      {"build over a listed file", {"build", "p.manifest", "notes.txt"}, "notes.txt"},
      {"build over a hard link to a listed file", {"build", "p.manifest", "notes.link"}, "notes.txt"},
      {"build over it by another path", {"build", "p.manifest", "./sub/../notes.txt"}, "notes.txt"},
      {"extract over the container", {"extract", "C.WAD", "NOTES", "C.WAD"}, "C.WAD"},
      {"extract over a link to the container", {"extract", "C.WAD", "NOTES", "c.link"}, "C.WAD"},
  };
  ASSERT_EQ(mkdir("sub", 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(c.file);
    const Output result = RunPack(c.arguments);
    EXPECT_EQ(result.status, pack::kFailure);
    EXPECT_NE(result.err.find("it is one of the inputs"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(c.file), before);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(WadpackOutput, AReplacedFileKeepsItsPermissionBits) {
  ASSERT_EQ(RunPack({"build", "p.manifest", "C.WAD"}).status, pack::kSuccess);
  const mode_t mask = umask(022);
  struct Case {
    std::vector<std::string> arguments;
    std::string target;
    unsigned before;  // 0: no file yet
    unsigned after;
  };
  const Case cases[] = {
      {{"build", "p.manifest", "OLD.WAD"}, "OLD.WAD", 0640, 0640},
      {{"extract", "C.WAD", "NOTES", "run.sh"}, "run.sh", 0755, 0755},
      {{"extract", "C.WAD", "NOTES", "private"}, "private", 0600, 0600},
      {{"build", "p.manifest", "NEW.WAD"}, "NEW.WAD", 0, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.before != 0) {
      WriteFile(c.target, "old");
      ASSERT_EQ(chmod(c.target.c_str(), c.before), 0);
    }
    const Output result = RunPack(c.arguments);
    EXPECT_EQ(result.status, pack::kSuccess) << result.err;
    EXPECT_NE(ReadFile(c.target), "old");
    EXPECT_EQ(Permissions(c.target), c.after);
  }
  umask(mask);
}

TEST_F(WadpackOutput, StandardOutputThatCannotBeWrittenFails) {
  ASSERT_EQ(RunPack({"build", "p.manifest", "C.WAD"}).status, pack::kSuccess);
  const std::vector<std::string> commands[] = {{"list", "C.WAD"}, {"extract", "C.WAD", "NOTES", "-"}};
  for (const std::vector<std::string>& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    std::ostringstream err;
    EXPECT_EQ(pack::RunWadpack(arguments, full, err), pack::kFailure);
    EXPECT_NE(err.str().find("wadpack: cannot write standard output: No space left on device"), std::string::npos)
        << err.str();
  }
}

// ---- what a container can hold ---------------------------------------------------------

TEST_F(WadpackOutput, DataPastTheLastPositionIsRefusedAtItsLine) {
  // "entry A a.bin" alone: the header, two directory entries and an empty key table come
  // first, and a file of a mebibyte or more starts on the next 64 KiB, at position 65537.
  constexpr int64_t kFits = 2147483647 - 65537 + 1;
  struct Case {
    const char* what;
    std::vector<int64_t> sizes;  // sparse files a.bin, b.bin, ...
    int line;                    // 0: accepted
  };
  const Case cases[] = {
      {"one file of 2 GiB", {int64_t{1} << 31}, 1},
      {"a second file that crosses", {int64_t{1} << 30, int64_t{1} << 30}, 2},
      {"up to the last position", {kFits}, 0},
      {"one byte past it", {kFits + 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string manifest;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      MakeSparse(name + ".bin", c.sizes[i]);
      manifest += "entry " + base::UpperCase(name) + " " + name + ".bin\n";
    }
    WriteFile("big.manifest", manifest);
    const pack::Manifest read = pack::ReadManifest(manifest, ".");
    if (c.line == 0) {
      EXPECT_FALSE(pack::HasErrors(read));
      continue;
    }
    const Output result = RunPack({"build", "big.manifest", "BIG.WAD"});
    EXPECT_EQ(result.status, pack::kFailure);
    EXPECT_NE(result.err.find("big.manifest:" + std::to_string(c.line) + ": error: entry"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("pass position 2147483647"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists("BIG.WAD"));
  }
}

// The directory is worked out from the sizes the manifest found; a file that then grows or
// shrinks would make it lie.
TEST_F(WadpackOutput, AFileThatChangesSizeBeforeItIsCopiedWritesNothing) {
  const std::string original(100000, 'o');
  struct Case {
    const char* what;
    std::string now;
  };
  const Case cases[] = {{"grown", original + "more"}, {"shrunk", original.substr(0, 10)}, {"emptied", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("OUT.WAD", "old container");
    WriteFile("data.bin", original);
    const pack::Manifest manifest = pack::ReadManifest("entry DATA data.bin\n", ".");
    ASSERT_FALSE(pack::HasErrors(manifest));
    WriteFile("data.bin", c.now);
    const std::string problem = pack::WriteContainerFile(manifest, "OUT.WAD", {});
    EXPECT_NE(problem.find("data.bin changed size while it was packed"), std::string::npos) << problem;
    EXPECT_EQ(ReadFile("OUT.WAD"), "old container");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// The copy goes through the kernel where the data lands at a page boundary, as it left one,
// and through a read and write loop where it does not; both give the same bytes, across
// the loop's 1 MiB pieces.
// A stored file of 64 KiB or more starts on a page of the container, after zeros, one of a
// mebibyte or more on 64 KiB; a smaller one, screens and KEYDEF stay packed. Whatever the
// positions, every byte is copied in and out, also from a container whose data lies off the
// pages (as older builds and other tools write).
TEST_F(WadpackOutput, LargeStoredFilesStartOnAPageAndEveryByteIsCopiedWhereverTheDataLands) {
  std::string big(3 * (1 << 20) + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 11));
  WriteFile("big.bin", big);
  WriteFile("edge.bin", big.substr(0, size_t{64} * 1024));
  WriteFile("under.bin", big.substr(0, 64 * 1024 - 1));
  // The head of five items is 188 bytes; a PAD of 65348 bytes (under 64 KiB: packed) puts BIG
  // at 65536 unpadded.
  for (const size_t pad : {size_t{65348}, size_t{4067}}) {
    SCOPED_TRACE(pad);
    WriteFile("pad.bin", std::string(pad, 'p'));
    WriteFile("big.manifest",
              "entry PAD pad.bin\nentry BIG big.bin\nentry UNDER under.bin\nentry EDGE edge.bin\n"
              "screen S s.txt\n");
    WriteFile("s.txt", "a screen\n");
    ASSERT_EQ(RunPack({"build", "big.manifest", "BIG.WAD"}).status, 0);
    const std::string built = ReadFile("BIG.WAD");
    pack::ContainerHandle handle;
    const pack::Listing listing = pack::ReadListing("BIG.WAD", handle);
    pack::CloseContainer(handle);
    ASSERT_EQ(listing.entries.size(), 6u);
    const auto offset = [&](size_t i) { return static_cast<size_t>(listing.entries[i].position) - 1; };
    EXPECT_EQ(offset(1), 188u) << "PAD is packed after the head";
    EXPECT_EQ(offset(2) % 65536, 0u);
    EXPECT_LT(offset(2) - (offset(1) + pad), 65536u);
    EXPECT_EQ(built.substr(offset(1) + pad, offset(2) - offset(1) - pad),
              std::string(offset(2) - offset(1) - pad, '\0'));
    EXPECT_TRUE(built.substr(offset(2), big.size()) == big);
    EXPECT_EQ(offset(3), offset(2) + big.size()) << "a file under 64 KiB is packed";
    EXPECT_EQ(offset(4) % 4096, 0u);
    EXPECT_LT(offset(4) - offset(3) - (64 * 1024 - 1), 4096u) << "a file under a mebibyte: a page";
    EXPECT_EQ(offset(5), offset(4) + size_t{64} * 1024) << "a screen is packed";
    EXPECT_EQ(built.size(), offset(5) + 4007);
    ASSERT_EQ(RunPack({"extract", "BIG.WAD", "BIG", "big.out"}).status, 0);
    EXPECT_TRUE(ReadFile("big.out") == big);
  }
  // An older container: BIG at offset 109, where no copy can go in whole pages.
  WriteFile("OLD.WAD", Container({{"KEYDEF", KeyDefData({})}, {"BIG", big}}));
  ASSERT_EQ(RunPack({"extract", "OLD.WAD", "BIG", "big.out"}).status, 0);
  EXPECT_TRUE(ReadFile("big.out") == big);
  const Output streamed = RunPack({"extract", "OLD.WAD", "BIG", "-"});
  EXPECT_TRUE(streamed.out == big) << streamed.err;
}

}  // namespace
