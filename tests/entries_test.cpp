// Copying entries out of the container, TempFiles and screen images.
#include "entries/entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fault.h"
#include "console/console.h"
#include "host/files.h"
#include "support/container_builder.h"
#include "support/fault_of.h"
#include "support/player_run.h"
#include "support/scripted_terminal.h"

namespace {

using namespace testing_support;
// The piece of a copy the kernel refuses: sizes around it and its multiples.
constexpr auto C = static_cast<int32_t>(host::kCopyPiece);

// Bytes that differ from position to position, so a piece in the wrong place shows.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    console::Reset();
    entries::ResetTempFiles();
  }
  void TearDown() override { host::CloseAllFiles(); }
  host::FileHandle Open(const std::string& bytes) {
    WriteFile("data.bin", bytes);
    return host::OpenForReading("data.bin");
  }
  ScratchDirectory scratch;
};

TEST_F(Entries, CopiesEverySizeOfThePieceTableExactly) {
  const std::string data = Pattern(3 * C + 4000 + 100);
  const host::FileHandle container = Open(data);
  for (int32_t size : {0, 1, C - 1, C, C + 1, 2 * C, 3 * C + 4000}) {
    SCOPED_TRACE(size);
    WriteFile("out.bin", std::string(size_t{4} * C, 'x'));  // a longer old file loses every old byte
    entries::CopyEntryToFile(container, 51, size, "out.bin");
    EXPECT_EQ(ReadFile("out.bin"), data.substr(50, static_cast<size_t>(size)));
  }
}

TEST_F(Entries, CopiesFromAFileTheKernelWillNotCopyInPieces) {
  // The kernel copies nothing out of /proc (it refuses, or answers that nothing came): the
  // copy goes on in pieces from there, and still ends in zeros where the file ends.
  const std::string expected = ReadFile("/proc/self/cmdline");
  const host::FileHandle source = host::OpenForReading("/proc/self/cmdline");
  const auto size = static_cast<int32_t>(expected.size() + 5);
  entries::CopyEntryToFile(source, 1, size, "out.bin");
  host::Close(source);
  EXPECT_EQ(ReadFile("out.bin"), expected + std::string(5, '\0'));
}

TEST_F(Entries, CopyPastTheEndOfTheContainerWritesZeros) {
  const host::FileHandle container = Open("abcdefghij");
  entries::CopyEntryToFile(container, 6, 15, "out.bin");
  EXPECT_EQ(ReadFile("out.bin"), std::string("fghij") + std::string(10, '\0'));
  entries::CopyEntryToFile(container, 1, 3, "again.bin");  // the container is still open
  EXPECT_EQ(ReadFile("again.bin"), "abc");
}

TEST_F(Entries, AnEntryFarPastTheEndOfTheContainerTakesNoDisk) {
  const host::FileHandle container = Open("abcdefghij");
  // Ends inside the first piece, and inside a later one with a rest after the full pieces.
  for (const int32_t size : {C - 7, 256 * 1024 * 1024 + 5}) {
    SCOPED_TRACE(size);
    entries::CopyEntryToFile(container, 3, size, "huge.bin");
    struct stat info {};
    ASSERT_EQ(stat("huge.bin", &info), 0);
    EXPECT_EQ(info.st_size, size);
    EXPECT_LE(info.st_blocks * 512, 64 * 1024);
    const host::FileHandle copy = host::OpenForReading("huge.bin");
    char head[10];
    char tail[10];
    host::ReadAt(copy, 1, head, sizeof head);
    host::ReadAt(copy, size - 9, tail, sizeof tail);
    host::Close(copy);
    EXPECT_EQ(std::string(head, sizeof head), std::string("cdefghij") + std::string(2, '\0'));
    EXPECT_EQ(std::string(tail, sizeof tail), std::string(10, '\0'));
  }
}

TEST_F(Entries, CopyFaults) {
  const host::FileHandle container = Open("abcdefghij");
  // Every negative size leaves the empty output file.
  for (int32_t size : {-1, -C, -C - 1, INT32_MIN}) {
    WriteFile("neg.bin", "old");
    EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, size, "neg.bin"); }), 0);
    EXPECT_EQ(ReadFile("neg.bin"), "");
  }
  // A position below 1 fails at the first read; the old file stays, a new one is never made.
  WriteFile("zero.bin", "old");
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 0, 0, "zero.bin"); }), fault::kBadRecordNumber);
  EXPECT_EQ(ReadFile("zero.bin"), "old");
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 0, 5, "none.bin"); }), fault::kBadRecordNumber);
  EXPECT_FALSE(FileExists("none.bin"));
  // Pieces that would pass the last 32-bit position, in the first piece or, past the
  // container's end, in a later one.
  for (const int32_t position : {INT32_MAX - 10, INT32_MAX - 40000}) {
    EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, position, 100000, "far.bin"); }),
              fault::kBadRecordNumber);
    EXPECT_FALSE(FileExists("far.bin"));
  }
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 1, ""); }), fault::kBadFileNameOrNumber);
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 1, std::string("a\0b", 3)); }), fault::kBadFileName);
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 1, "missing/out.bin"); }), fault::kPathNotFound);
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 1, std::string(300, 'n')); }), fault::kBadFileName);
  // A read-only file is refused and kept; a directory under the name is refused too.
  WriteFile("locked.bin", "keep me");
  chmod("locked.bin", 0444);
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 3, "locked.bin"); }), fault::kPathFileAccessError);
  EXPECT_EQ(ReadFile("locked.bin"), "keep me");
  mkdir("adir", 0755);
  EXPECT_EQ(FaultOf([&] { entries::CopyEntryToFile(container, 1, 3, "adir"); }), fault::kPathFileAccessError);
}

TEST_F(Entries, AFileIsReplacedWithoutFollowingALinkUnderItsName) {
  const host::FileHandle container = Open("abcdefghij");
  WriteFile("precious.txt", "precious");
  ASSERT_EQ(symlink("precious.txt", "target.bin"), 0);
  entries::CopyEntryToFile(container, 1, 4, "target.bin");
  EXPECT_EQ(ReadFile("precious.txt"), "precious");
  struct stat info {};
  ASSERT_EQ(lstat("target.bin", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile("target.bin"), "abcd");
}

TEST_F(Entries, TempFilesAreNumberedFromOneAndOnlyTheOneShownAgainStays) {
  const std::string image = ScreenImage("A\x1F");
  const host::FileHandle container = Open(image);
  const wad::WadEntry entry{{}, static_cast<int32_t>(image.size()), 1};
  EXPECT_EQ(entries::ExtractEntry(container, entry, 0), 1);
  EXPECT_EQ(console::Model().cells[0].character, ' ');  // not shown
  EXPECT_EQ(entries::ExtractEntry(container, entry, 1), 2);
  EXPECT_EQ(console::Model().cells[0].character, ' ');  // only exactly true shows
  EXPECT_EQ(entries::ExtractEntry(container, entry, -1), 3);
  EXPECT_EQ(console::Model().cells[0], (console::Cell{'A', 0x1F}));
  // A screen shown once leaves no file behind once its frame is out (the terminal finishes the
  // file set aside then); the numbers go on all the same.
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem3.$$W"});
  host::FinishSetAsideFile();
  EXPECT_TRUE(TempFilesHere().empty());
  EXPECT_EQ(entries::ExtractEntry(container, entry, -1, entries::TempFileUse::kShownAgain), 4);
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem4.$$W"});
  EXPECT_EQ(ReadFile("ntem4.$$W"), image);
  EXPECT_EQ(entries::TempFileName(12), "ntem12.$$W");

  // A file another run left under the next name is replaced, shown and removed like a new one.
  WriteFile("ntem5.$$W", ScreenImage("Z\x4E"));
  EXPECT_EQ(entries::ExtractEntry(container, entry, -1), 5);
  EXPECT_EQ(console::Model().cells[0], (console::Cell{'A', 0x1F}));
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem4.$$W"});
  entries::DeleteTempFiles();
  EXPECT_TRUE(TempFilesHere().empty());
}

// Until its frame is out a shown screen's file is set aside: a second show, an export to its
// very name and the shut-down each finish it first, so its removal never takes another file.
// At the end every name of the run's numbers goes, the export's too.
TEST_F(Entries, AShownScreensFileIsRemovedBeforeAnythingElseComesUnderItsName) {
  const std::string image = ScreenImage("A\x1F");
  const host::FileHandle container = Open(image + "exported");
  const wad::WadEntry entry{{}, static_cast<int32_t>(image.size()), 1};
  EXPECT_EQ(entries::ExtractEntry(container, entry, -1), 1);
  EXPECT_EQ(entries::ExtractEntry(container, entry, -1), 2);
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem2.$$W"});

  entries::CopyEntryToFile(container, static_cast<int32_t>(image.size()) + 1, 8, "ntem2.$$W");
  host::FinishSetAsideFile();
  EXPECT_EQ(ReadFile("ntem2.$$W"), "exported");

  EXPECT_EQ(entries::ExtractEntry(container, entry, -1), 3);
  EXPECT_EQ(TempFilesHere(), (std::vector<std::string>{"ntem2.$$W", "ntem3.$$W"}));
  entries::DeleteTempFiles();
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_F(Entries, AShowThatFailsLeavesItsTempFileForTheShutDownToRemove) {
  const std::string cut = ScreenImage(std::string(40, 'x')).substr(0, 20);  // the header says more
  const host::FileHandle container = Open(cut);
  const wad::WadEntry entry{{}, static_cast<int32_t>(cut.size()), 1};
  EXPECT_EQ(FaultOf([&] { entries::ExtractEntry(container, entry, -1); }), fault::kBadFileMode);
  EXPECT_EQ(TempFilesHere(), std::vector<std::string>{"ntem1.$$W"});
  entries::DeleteTempFiles();
  EXPECT_TRUE(TempFilesHere().empty());
}

struct Placement {
  const char* what;
  std::string file;
  int fault;
  // Cells expected afterwards: index, character, attribute.
  std::vector<std::tuple<int, uint8_t, uint8_t>> cells;
};

TEST_F(Entries, ScreenImagesLandWhereTheirAddressSays) {
  std::string full;
  for (int i = 0; i < 2000; ++i) full += std::string{static_cast<char>('A' + i % 26), static_cast<char>(i % 128)};
  const std::string secondRow = Pattern(160);
  std::string tagless = ScreenImage(full);
  tagless[0] = '\0';
  const Placement cases[] = {
      {"full screen", ScreenImage(full), 0, {{0, 'A', 0}, {1999, 'A' + 1999 % 26, 1999 % 128}}},
      {"tag byte is never examined", tagless, 0, {{0, 'A', 0}, {1999, 'A' + 1999 % 26, 1999 % 128}}},
      {"second row only",
       ScreenImage(secondRow, 0xB800, 160),
       0,
       {{79, ' ', 7}, {80, static_cast<uint8_t>(secondRow[0]), static_cast<uint8_t>(secondRow[1])}, {160, ' ', 7}}},
      {"odd offset", ScreenImage("XY", 0xB800, 1), 0, {{0, ' ', 'X'}, {1, 'Y', 7}}},
      {"B000:8000 is B800:0000", ScreenImage(full, 0xB000, 0x8000), 0, {{1999, 'A' + 1999 % 26, 1999 % 128}}},
      {"length 0", ScreenImage(""), 0, {{0, ' ', 7}}},
      {"before the screen", ScreenImage("abcd", 0xB7FF, 14), 0, {{0, 'c', 'd'}}},
      {"past the last cell", ScreenImage("abcd", 0xB800, 3998), 0, {{1999, 'a', 'b'}}},
      {"five bytes", std::string("\xFD\0\xB8\0\0", 5), fault::kBadFileMode, {{0, ' ', 7}}},
      {"2007 bytes of 4007",
       ScreenImage(full.substr(0, 2000), 0xB800, 0, 4000),
       fault::kBadFileMode,
       {{999, 'A' + 999 % 26, 999 % 128}, {1000, ' ', 7}}},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    console::Reset();
    console::SetCursor(5, 5);
    console::SetColors(14, 1);
    WriteFile("screen.bin", c.file);
    EXPECT_EQ(FaultOf([] { entries::ShowScreenFile("screen.bin"); }), c.fault);
    for (const auto& [cell, character, attribute] : c.cells) {
      EXPECT_EQ(console::Model().cells[static_cast<size_t>(cell)], (console::Cell{character, attribute})) << cell;
    }
    EXPECT_EQ(console::CursorRow(), 5);
    EXPECT_EQ(console::CursorColumn(), 5);
    EXPECT_EQ(console::Attribute(), 0x1E);
  }
  EXPECT_EQ(FaultOf([] { entries::ShowScreenFile("nothing.here"); }), fault::kFileNotFound);
}

TEST_F(Entries, AScreenFileThatIsNoLongerARegularFileIsRefused) {
  const std::string image = ScreenImage("Z\x4F");
  WriteFile("real.bin", image);
  ASSERT_EQ(symlink("real.bin", "link.bin"), 0);
  // A FIFO with an image waiting in it, so a player that opened it would read and show it.
  ASSERT_EQ(mkfifo("fifo.bin", 0644), 0);
  const int writer = open("fifo.bin", O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ASSERT_EQ(mkdir("dir.bin", 0755), 0);
  for (const char* name : {"link.bin", "fifo.bin", "dir.bin"}) {
    SCOPED_TRACE(name);
    console::Reset();
    EXPECT_EQ(FaultOf([name] { entries::ShowScreenFile(name); }), fault::kPathFileAccessError);
    EXPECT_EQ(console::Model().cells[0], (console::Cell{' ', 7}));
  }
  close(writer);
}

}  // namespace
