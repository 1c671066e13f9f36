// wadpack unpack: the sample builds back byte for byte; containers written by other tools
// (the test builder here) build back entry for entry and record for record, their odd
// fields kept by the escape form; damaged ones unpack what they can. And the messages that
// name a new user's mistake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "base/bytes.h"
#include "pack/manifest.h"
#include "pack/output_file.h"
#include "pack/wadpack.h"
#include "support/container_builder.h"
#include "support/pack_run.h"
#include "support/player_run.h"
#include "wad/container.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace {

using namespace testing_support;

// What the player can tell apart in a container: each entry's 8 name bytes and data in
// directory order (the key table's entry aside, wherever it lies), and the key records.
struct Contents {
  // The name keeps all its bytes, zero bytes and blanks included, so two spellings of one name
  // compare as different. A vector rather than a map, so duplicate names and a changed order show
  // up too.
  std::vector<std::pair<std::string, std::string>> entries;
  // Each record is its raw 60 bytes, so junk after a field's length counts in the comparison.
  std::vector<std::string> records;
  // Positions are not held, so two containers that differ in layout alone compare equal.
  bool operator==(const Contents&) const = default;
};

// Reads a container with no help from the packer's own listing: the first pass over the directory
// finds the key table, the second gathers the other entries. Entries whose 1-based directory index
// is in skip are left out. The bytes must hold a whole directory, as nothing here checks their
// length.
Contents Read(const std::string& bytes, const std::vector<int>& skip = {}) {
  Contents contents;
  const int32_t count = base::ReadInt32(bytes.data() + 4);
  std::string keydef;
  int32_t keydefIndex = 0;
  // Entries count from 1 and so do positions in the file, hence the -1 before each use as an
  // offset.
  for (int32_t i = 1; i <= count; ++i) {
    const wad::WadEntry entry = wad::DecodeEntry(bytes.data() + wad::EntryPosition(i) - 1);
    // A later match overwrites an earlier one: of several entries with this name the last is the
    // key table, and the others are compared as ordinary entries. That is why the index must be
    // settled before the second pass.
    if (wad::EntryName(entry) == wad::kKeyDefName) keydefIndex = i;
  }
  for (int32_t i = 1; i <= count; ++i) {
    const wad::WadEntry entry = wad::DecodeEntry(bytes.data() + wad::EntryPosition(i) - 1);
    // substr cuts a size that runs past the end, so a damaged entry can be read here and then
    // skipped; a position past the end would throw.
    const std::string data = bytes.substr(static_cast<size_t>(entry.dataPosition) - 1, static_cast<size_t>(entry.size));
    if (i == keydefIndex) {
      keydef = data;
    } else if (std::find(skip.begin(), skip.end(), i) == skip.end()) {
      std::string name(entry.name.data(), entry.name.size());
      contents.entries.emplace_back(name, data);
    }
  }
  // Without a key table the count is 0, so such a container equals one whose table is empty. This
  // lets the case with no key table compare equal after a build.
  const int16_t records = keydef.size() >= 2 ? base::ReadInt16(keydef.data()) : 0;
  // The count takes up the first 60-byte slot, so record 1 lies at bytes 60 to 119 and record n at
  // 60 * n.
  for (int n = 1; n <= records; ++n) contents.records.push_back(keydef.substr(60 * static_cast<size_t>(n), 60));
  return contents;
}

class Unpack : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so this is built before the test body and
  // destroyed after it.
  ScratchDirectory scratch;
};

// Build, unpack, build again. Unpack's own claim that the container builds back is checked first,
// then proved apart from it by comparing the two containers.
TEST_F(Unpack, TheSampleBuildsBackByteForByte) {
  ASSERT_EQ(RunPack({"build", WADPLAY_SAMPLE_DIR "/sample.manifest", "SAMPLE.WAD"}).status, pack::kSuccess);
  const Output unpacked = RunPack({"unpack", "SAMPLE.WAD", "src"});
  ASSERT_EQ(unpacked.status, pack::kSuccess) << unpacked.err;
  EXPECT_NE(unpacked.out.find("builds back byte for byte"), std::string::npos) << unpacked.out;
  const std::string manifest = ReadFile("src/SAMPLE.manifest");
  // Every screen of the sample is said in mark-up, and nothing needs the escape form.
  EXPECT_NE(manifest.find("screen USERSCRN userscrn.txt"), std::string::npos) << manifest;
  // An item stored as an image, or a value in the escape form, would still build back the same
  // bytes, so the comparison below could not notice either.
  EXPECT_EQ(manifest.find("image "), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(" ="), std::string::npos) << manifest;
  const Output built = RunPack({"build", "src/SAMPLE.manifest", "AGAIN.WAD"});
  ASSERT_EQ(built.status, pack::kSuccess) << built.err;
  EXPECT_EQ(ReadFile("AGAIN.WAD"), ReadFile("SAMPLE.WAD"));
  // Unpack writes only new files.
  const Output again = RunPack({"unpack", "SAMPLE.WAD", "src"});
  // The same command that succeeded above must now fail, because the first run left its files in
  // src.
  EXPECT_EQ(again.status, pack::kFailure);
  EXPECT_NE(again.err.find("exists; unpack writes only new files"), std::string::npos) << again.err;
}

// A large stored file lies on a page after zeros: byte for byte only where the container has
// exactly that, its padding zeros included.
TEST_F(Unpack, ALargeStoredFileOnItsPageBuildsBackByteForByte) {
  // The size is over 64 KiB, so the builder puts the file on a page, and under a mebibyte, so a
  // 4096-byte page is enough.
  std::string big(200000, '\0');
  // i * 7 alone repeats every 256 bytes, and data copied from the wrong page would look right. The
  // shifted term makes bytes one page apart differ by 8.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  WriteFile("big.bin", big);
  WriteFile("big.manifest", "entry SMALL small.bin\nentry BIG big.bin\n");
  WriteFile("small.bin", "small");
  ASSERT_EQ(RunPack({"build", "big.manifest", "BIG.WAD"}).status, pack::kSuccess);
  std::string painted = ReadFile("BIG.WAD");
  // SMALL ends at offset 133 (8 of header, 60 of directory, 60 of key table, 5 of data), so the
  // padding runs from 133 to 4095.
  painted[4095] = 'x';  // the padding's last byte, before BIG at offset 4096
  const struct {
    const char* what;
    std::string container;
    const char* said;
  } cases[] = {
      {"as built", ReadFile("BIG.WAD"), "builds back byte for byte"},
      {"a byte in the padding", painted, "the layout differs"},
      {"an older layout, packed", Container({{"KEYDEF", KeyDefData({})}, {"SMALL", "small"}, {"BIG", big}}),
       "the layout differs"},
  };
  int n = 0;
  // A layout that differs is no failure: unpack still succeeds and just says so, because the
  // entries themselves are intact.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string directory = "u";  // appended: GCC 12 warns falsely about "u" + std::string at -O3
    directory += std::to_string(++n);
    WriteFile("ODD.WAD", c.container);
    const Output unpacked = RunPack({"unpack", "ODD.WAD", directory});
    ASSERT_EQ(unpacked.status, pack::kSuccess) << unpacked.err;
    EXPECT_NE(unpacked.out.find(c.said), std::string::npos) << unpacked.out;
    ASSERT_EQ(RunPack({"build", directory + "/ODD.manifest", "BACK.WAD"}).status, pack::kSuccess);
    // The manifest carries entries and not their positions, so all three cases build to the same
    // container. Comparing inside EXPECT_TRUE keeps a failure from printing 200000 bytes of data.
    EXPECT_TRUE(ReadFile("BACK.WAD") == ReadFile("BIG.WAD"));
  }
}

// Layout may change on the way through unpack and build, so the result is compared through Read
// and not byte for byte.
TEST_F(Unpack, OtherToolsContainersBuildBackEntryForEntry) {
  const std::string screen = FullScreen('s', 0x1E, {"a screen"});
  // Two records for the same key: both must come back, in this order.
  const std::string keydef = KeyDefData({{'H', 1, "HELP", ""}, {'H', 9, "", ""}});
  // Past the header, the directory of three entries.
  const int64_t firstData = 9 + 20 * 3;
  struct OddCase {
    const char* what;
    std::string container;
    // What unpack returns. A 1 still has to leave a manifest that builds.
    int status;
    // Directory indexes from 1, handed to Read as the entries to skip.
    std::vector<int> lost;  // entries that cannot come back
    std::string inManifest;
  };
  // In the case of shared positions TWO points at 9 + 60 + 1 = 70, inside the data area, so its
  // data overlaps bytes already laid down there. In the escape form of a key's field the length
  // byte is written out too: \x04 before HELP, then blanks up to 15 bytes.
  const OddCase cases[] = {
      {"duplicate names", Container({{"KEYDEF", keydef}, {"HELP", screen}, {"HELP", "later"}}), 0, {}, "entry HELP"},
      {"shared data positions",
       Container({{"KEYDEF", keydef}, {"ONE", "shared"}, {"TWO", "xxxxxx", INT64_MIN, firstData + 1}}),
       0,
       {},
       ""},
      {"trailing bytes after the last entry",
       Container({{"KEYDEF", keydef}, {"HELP", screen}}) + "trailing",
       0,
       {},
       "screen HELP"},
      {"key table last, names with zero bytes and leading blanks",
       Container({{std::string("USER\0\0\0\0", 8), screen}, {"  HELP", "x"}, {"KEYDEF", keydef}}),
       0,
       {},
       "entry =\"  HELP\""},
      {"odd key and behaviour codes",
       Container({{"KEYDEF", KeyDefData({{-1, 9, "", ""}, {300, 12, "", ""}, {0, -3, "", ""}, {'A', 4, "200", "1"}})}}),
       0,
       {},
       "key =300 =12"},
      {"codes 97-122",
       Container({{"KEYDEF", KeyDefData({{'a', 1, "HELP", ""}, {'z', 9, "", ""}})}}),
       0,
       {},
       "key =97 show =\"\\x04HELP          \""},
      {"field bytes after the length",
       Container({{"KEYDEF", KeyDefData({{'P', 5, "", "", std::string("\x02hi\x01junk", 8), "\x03~2x\xFF"}})}}),
       0,
       {},
       "key P print =\"\\x02hi\\x01junk "},
      {"backslashes in the escape form",
       Container({{"KEYDEF", KeyDefData({{'A', 2, "\\x41", "a\\\"b\\"}})}}),
       0,
       {},
       "key A run =\"\\x04\\\\x41"},
      {"a show of a lower-case name", Container({{"KEYDEF", keydef}, {"help", screen}}), 0, {}, ""},
      {"damaged: data past the end",
       Container({{"KEYDEF", keydef}, {"HELP", screen}, {"BIG", "x", 5000}}),
       1,
       {3},
       "# entry 3 \"BIG\": its data lies outside the file"},
      {"damaged: no key table", Container({{"USERSCRN", screen}}), 1, {}, ""},
      {"a name of blanks", Container({{"KEYDEF", keydef}, {"        ", "x"}}), 0, {}, "entry =\"        \""},
      // Larger than an image item may be: stored as it stands, copied and compared in pieces.
      {"an image past the size of an image item",
       Container({{"KEYDEF", keydef}, {"BIGIMG", wad::FullScreenImage(std::string(pack::kLargestScreenFile, 'i'))}}),
       0,
       {},
       "entry BIGIMG bigimg.bin"},
  };
  int n = 0;
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, since unpack refuses files that exist; ODD.WAD and BACK.WAD are
    // simply replaced.
    const std::string directory = "odd" + std::to_string(++n);
    WriteFile("ODD.WAD", c.container);
    const Output unpacked = RunPack({"unpack", "ODD.WAD", directory});
    EXPECT_EQ(unpacked.status, c.status) << unpacked.err;
    EXPECT_EQ(unpacked.err.find("please report"), std::string::npos) << unpacked.err;
    const std::string manifest = ReadFile(directory + "/ODD.manifest");
    EXPECT_NE(manifest.find(c.inManifest), std::string::npos) << manifest;
    const Output built = RunPack({"build", directory + "/ODD.manifest", "BACK.WAD"});
    // This holds for damaged containers as well, so what is lost may stand in the manifest only as
    // a comment, such as "# entry 3", and not as a line the build would stumble over.
    ASSERT_EQ(built.status, pack::kSuccess) << built.err << manifest;
    // The skip list applies to the original alone, as the rebuilt container no longer has the lost
    // entries.
    EXPECT_TRUE(Read(ReadFile("BACK.WAD")) == Read(c.container, c.lost)) << manifest;
  }
}

// Quoted values: a backslash is written escaped, so `\x41` stays four characters.
TEST_F(Unpack, BackslashesInQuotedValuesBuildBackByteForByte) {
  // The manifest names itself as the data of its entry, which saves a second file. The second
  // value of key A is five characters once unquoted: a, a double quote, b, a blank and a
  // backslash.
  WriteFile("b.manifest", "entry \"\\x41\" b.manifest\nkey A run \"\\x41\" \"a\\\"b \\\\\"\nkey B print \"\\x41\"\n");
  ASSERT_EQ(RunPack({"build", "b.manifest", "B.WAD"}).status, pack::kSuccess);
  // The length byte 4 shows that the text was stored as four characters; decoded to the letter A
  // it would have length 1.
  ASSERT_NE(ReadFile("B.WAD").find("\x04\\x41"), std::string::npos);
  const Output unpacked = RunPack({"unpack", "B.WAD", "src"});
  ASSERT_EQ(unpacked.status, pack::kSuccess) << unpacked.err;
  const std::string manifest = ReadFile("src/B.manifest");
  // Quoting is enough for these values, so unpack must not fall back on the escape form.
  EXPECT_EQ(manifest.find(" ="), std::string::npos) << manifest;
  const Output built = RunPack({"build", "src/B.manifest", "AGAIN.WAD"});
  ASSERT_EQ(built.status, pack::kSuccess) << built.err << manifest;
  EXPECT_EQ(ReadFile("AGAIN.WAD"), ReadFile("B.WAD")) << manifest;
}

// Two kinds of failure: a wrong magic stops unpack before it makes anything, while one damaged
// entry costs that entry alone, though the status is a failure in both.
TEST_F(Unpack, WhatCannotBeUnpackedIsSaid) {
  WriteFile("BAD.WAD", Container({{"KEYDEF", KeyDefData({})}}, INT64_MIN, "utav"));
  const Output wrongMagic = RunPack({"unpack", "BAD.WAD", "out"});
  EXPECT_EQ(wrongMagic.status, pack::kFailure);
  EXPECT_NE(wrongMagic.err.find("wadpack: BAD.WAD: wrong magic"), std::string::npos) << wrongMagic.err;
  // The second half unpacks into the same name, so it also relies on nothing having been made
  // here.
  EXPECT_FALSE(FileExists("out"));

  // BIG claims 5000 bytes and has one. It stands before NOTES so that unpack has to carry on past
  // the damage.
  WriteFile("DAMAGED.WAD", Container({{"KEYDEF", KeyDefData({})}, {"BIG", "x", 5000}, {"NOTES", "kept"}}));
  const Output damaged = RunPack({"unpack", "DAMAGED.WAD", "out"});
  EXPECT_EQ(damaged.status, pack::kFailure);
  // KEYDEF is entry 1 of the directory, which makes BIG entry 2.
  EXPECT_NE(damaged.err.find("entry 2 \"BIG\": its 5000 bytes"), std::string::npos) << damaged.err;
  EXPECT_EQ(ReadFile("out/notes.bin"), "kept");
}

// A link where a source is to go is never written through: unpack refuses before it writes
// anything, and a file created new refuses a link planted after that check.
TEST_F(Unpack, ItWritesOnlyNewFilesAndNeverThroughALink) {
  WriteFile("C.WAD", Container({{"KEYDEF", KeyDefData({})}, {"NOTES", "kept"}}));
  WriteFile("victim", "keep me");
  ASSERT_EQ(mkdir("out", 0755), 0);
  // The link's target is taken from the directory the link lies in, so it leads to the victim file
  // written above.
  ASSERT_EQ(symlink("../victim", "out/notes.bin"), 0);
  const Output refused = RunPack({"unpack", "C.WAD", "out"});
  EXPECT_EQ(refused.status, pack::kFailure);
  EXPECT_NE(refused.err.find("out/notes.bin exists; unpack writes only new files"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile("victim"), "keep me");
  // The manifest's own name was free; its absence shows that the refusal came before the first
  // write.
  EXPECT_FALSE(FileExists("out/C.manifest"));

  // From here the functions are called directly, so that a link can be planted between opening the
  // directory and creating the file, a moment a whole unpack run gives no hold on.
  pack::NewFiles files;
  ASSERT_EQ(pack::OpenNewFiles("new", files), "");
  // The target does not exist: an open that followed the link would create it, which the check for
  // planted would notice.
  ASSERT_EQ(symlink("../planted", "new/a.bin"), 0);
  int descriptor = -1;
  EXPECT_NE(pack::CreateNewFile(files, "a.bin", descriptor), "");
  EXPECT_FALSE(FileExists("planted"));
  // The refusal of a.bin must leave the set usable for the next file.
  ASSERT_EQ(pack::CreateNewFile(files, "b.bin", descriptor), "");
  EXPECT_EQ(pack::CloseNewFile(files, "b.bin", descriptor), "");
  // After a failure, what was made is taken away again; what was there stays.
  pack::CloseNewFiles(files, true);
  EXPECT_FALSE(FileExists("new/b.bin"));
  struct stat status {};
  // lstat looks at the link itself; stat would fail, as the link leads nowhere.
  EXPECT_EQ(lstat("new/a.bin", &status), 0);
  EXPECT_EQ(pack::OpenNewFiles("victim", files), "victim is not a directory");
}

// ---- messages --------------------------------------------------------------------------

TEST_F(Unpack, MessagesNameTheMistake) {
  // One character more than the 80 columns of a screen, so the message has to point at column 81.
  WriteFile("wide.txt", std::string(81, 'w') + "\n");
  WriteFile("ok.txt", "fine\n");
  struct MessageCase {
    const char* what;
    std::string manifest;
    // Counted from 1, blank lines included: the manifest that starts with an empty line expects 2.
    int line;
    std::string message;
  };
  const MessageCase cases[] = {
      {"single quotes", "key R run echo 'hello world'\n", 1,
       "single quotes do not quote here: write \"hello world\" in double quotes"},
      {"print with two bare words", "key P print hello world\n", 1, "put the words in double quotes, \"hello world\""},
      {"a misspelt behaviour", "key H shwo HELP\n", 1, "unknown behaviour shwo: did you mean show?"},
      {"a misspelt line", "\nscren HELP ok.txt\n", 2, "unknown line scren (did you mean screen?)"},
      {"a screen line too wide", "screen USERSCRN wide.txt\n", 1, "screen wide.txt:1:81: does not fit"},
      {"an escaped code that is no number", "key =x wait\n", 1, "the escape form of a code"},
      {"an escaped text with a stray backslash", "key A show =\"\\q\"\n", 1, "a backslash starts \\xNN"},
      {"an escaped field too long", "key A show =\"" + std::string(16, 'x') + "\"\n", 1, "at most 15 bytes"},
      {"an escaped name found as KEYDEF", "entry =\" KEYDEF\" ok.txt\n", 1, "the player finds as KEYDEF"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The text is parsed directly, with no manifest file written; the file names in it are
    // relative to the directory given.
    const pack::Manifest manifest = pack::ReadManifest(c.manifest, ".");
    bool found = false;
    std::string all;
    for (const pack::Diagnostic& d : manifest.diagnostics) {
      all += std::to_string(d.line) + ": " + d.message + "\n";
      // One diagnostic has to be an error, on the right line and with the right text, all at once.
      // Others may stand beside it, and they are printed if none fits.
      found = found || (d.error && d.line == c.line && d.message.find(c.message) != std::string::npos);
      // A user screen that failed needs no second word that there is none.
      if (c.manifest.find("USERSCRN") != std::string::npos) {
        EXPECT_EQ(d.message.find("no USERSCRN"), std::string::npos) << d.message;
      }
    }
    EXPECT_TRUE(found) << all;
  }
  // Quoted words, and the escape form, are what print takes.
  EXPECT_FALSE(pack::HasErrors(pack::ReadManifest("key P print \"hello world\"\nkey P print hello\n", ".")));

  struct CommandCase {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // A mistake in the command line gives the usage status, a container that cannot be opened the
  // failure status. The command holding an escape character must be shown with it spelled out as
  // \x1B.
  const CommandCase commands[] = {
      {{"frob"}, pack::kUsage, "wadpack: unknown command frob\nusage:"},
      {{"biuld", "a", "b"}, pack::kUsage, "unknown command biuld (did you mean build?)"},
      {{"unpack", "x"}, pack::kUsage, "wadpack: unpack: wrong number of arguments"},
      {{"html", "x"}, pack::kUsage, "wadpack: html: wrong number of arguments"},
      {{"show", "a", "b", "c"}, pack::kUsage, "wadpack: show: wrong number of arguments"},
      {{"frob\x1b[2J"}, pack::kUsage, "unknown command frob\\x1B[2J"},
      {{"list", "nosuch.WAD"}, pack::kFailure, "wadpack: nosuch.WAD: cannot open"},
      {{"extract", "nosuch.WAD", "A", "a.out"}, pack::kFailure, "wadpack: nosuch.WAD: cannot open"},
  };
  for (const CommandCase& c : commands) {
    SCOPED_TRACE(c.arguments[0]);
    const Output output = RunPack(c.arguments);
    EXPECT_EQ(output.status, c.status);
    EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
  }
}

TEST(WadpackHelp, ColumnsLineUpWithinEightyAndNameTheManifestAndTheManualPage) {
  const Output help = RunPack({"--help"});
  EXPECT_EQ(help.status, pack::kSuccess);
  std::istringstream lines(help.out);
  // Unset until the first indented line, whose description column then binds the lines after it.
  size_t descriptions = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 80u);
    // Headings and other lines that are not indented have no columns, but the width limit above
    // still holds for them.
    if (!line.starts_with("  ")) continue;
    // The search starts past the indent and wants two blanks, so single blanks within a command,
    // as in "show [--plain] SOURCE [NAME]", do not end it. On a line that continues a description
    // the gap starts at once, and its text must line up as well.
    const size_t gap = line.find("  ", 2);
    ASSERT_NE(gap, std::string::npos);
    const size_t description = line.find_first_not_of(' ', gap);
    if (descriptions == std::string::npos) descriptions = description;
    EXPECT_EQ(description, descriptions);
  }
  EXPECT_NE(help.out.find("show [--plain] SOURCE [NAME]"), std::string::npos);
  EXPECT_NE(help.out.find("key KEY BEHAVIOUR [DS1] [DS2]"), std::string::npos);
  EXPECT_NE(help.out.find("man wadpack"), std::string::npos);
}

}  // namespace
