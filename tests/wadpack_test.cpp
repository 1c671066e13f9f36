// The packer: manifest parsing and its refusals, containers the player reads as they were
// meant, screen texts rendered to the cells the player shows, listing and extracting
// damaged containers, and the sample presentation.
#include "pack/wadpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "pack/manifest.h"
#include "support/container_builder.h"
#include "support/pack_run.h"
#include "support/player_run.h"
#include "support/start_up_fields.h"

namespace {

using namespace testing_support;

// A screen text of `rows` lines, each a single letter.
std::string ScreenText(int rows) {
  std::string text;
  for (int i = 0; i < rows; ++i) text += "x\n";
  return text;
}

// Gives the first diagnostic of the asked kind whose message holds `text`, or null. The pointer
// reaches into `manifest.diagnostics`, so the manifest must outlive it. Searching for a piece lets
// a case ignore other diagnostics the same manifest earns, such as the warning about a missing
// user screen.
const pack::Diagnostic* Find(const pack::Manifest& manifest, bool error, const std::string& text) {
  for (const pack::Diagnostic& d : manifest.diagnostics) {
    if (d.error == error && d.message.find(text) != std::string::npos) return &d;
  }
  return nullptr;
}

// One line per diagnostic, in the order they were recorded: "2 error: cannot read gone.txt". It
// serves as failure output, but one table below also compares against its beginning, so a change
// of format breaks that test too.
std::string Describe(const pack::Manifest& manifest) {
  std::string all;
  for (const pack::Diagnostic& d : manifest.diagnostics) {
    all += std::to_string(d.line) + (d.error ? " error: " : " warning: ") + d.message + "\n";
  }
  return all;
}

// gtest builds a new fixture object for each test, and the member `scratch` is constructed before
// SetUp runs, so the files below are written afresh for each test and one test's changes do not
// reach the next.
class Wadpack : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("main.txt", ScreenText(3));
    // The 13 bytes of this file are counted on below: as the size of a parsed item, and as the
    // size shown in the listing of a container.
    WriteFile("notes.txt", "stored bytes\n");
    // 4000 bytes is 80 columns by 25 rows by 2 bytes a cell, the size at which a file without a
    // header passes as a cell dump.
    WriteFile("raw.bin", std::string(4000, 'r'));
  }
  ScratchDirectory scratch;
};

// ---- parsing ---------------------------------------------------------------------------

TEST_F(Wadpack, KeysBehavioursAndQuotedValues) {
  // A code of -1 marks a token that must be refused; any other value is the key code the manifest
  // line has to give.
  struct KeyCase {
    const char* token;
    int16_t code;
  };
  // One digit is the character on the key, so "5" is 53, while two or three digits are a code, so
  // "05" is 5. Letters become capitals, which is why 97 is refused. Quotes make a token plain
  // text: "#" no longer starts a comment, and "first" loses its meaning as a keyword and is then
  // too long for a key. The é must become its code page 437 byte, 130.
  const KeyCase keys[] = {
      {"a", 65},     {"A", 65},        {"first", 0},  {"FIRST", 0},   {"esc", 27},       {"enter", 13}, {"tab", 9},
      {"space", 32}, {"backspace", 8}, {"ctrl-a", 1}, {"Ctrl-Q", 17}, {"ctrl-z", 26},    {"5", 53},     {"05", 5},
      {"200", 200},  {"é", 130},       {"\"#\"", 35}, {"\" \"", 32},  {"\"first\"", -1}, {"up", -1},    {"F1", -1},
      {"pgdn", -1},  {"97", -1},       {"256", -1},   {"ctrl-1", -1}, {"ab", -1},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.token);
    const pack::Manifest manifest = pack::ReadManifest(std::string("key ") + c.token + " wait\n", ".");
    // A refused line must report an error and also add no key, so that nothing half parsed is left
    // in the manifest.
    if (c.code < 0) {
      EXPECT_TRUE(pack::HasErrors(manifest));
      EXPECT_TRUE(manifest.keys.empty());
    } else {
      ASSERT_EQ(manifest.keys.size(), 1u) << Describe(manifest);
      EXPECT_EQ(manifest.keys[0].keyCode, c.code);
    }
  }

  const pack::Manifest manifest = pack::ReadManifest(
      "# a comment\n"
      "   \t\n"
      "key X 5 \"~2say \\\"hi\\\" \\\\ # not a comment\"   # a comment\n"
      "key X print lone\n"
      "key X run-input \"echo  two\"\n"
      "key X RUN ls \"\"\n"
      "key X export notes \"out file.txt\"\n"
      "entry notes notes.txt\n",
      ".");
  ASSERT_FALSE(pack::HasErrors(manifest)) << Describe(manifest);
  ASSERT_EQ(manifest.keys.size(), 5u);
  // A behaviour may be given by number as well as by name; 5 is the number of print.
  EXPECT_EQ(manifest.keys[0].behaviour, 5);
  // A lone text of print is DS2, the only field print uses.
  EXPECT_EQ(manifest.keys[0].ds1, "");
  EXPECT_EQ(manifest.keys[0].ds2, "~2say \"hi\" \\ # not a comment");
  EXPECT_EQ(manifest.keys[1].ds2, "lone");
  EXPECT_EQ(manifest.keys[2].behaviour, 7);
  // Both blanks between the words survive, because quoted text is not split or squeezed.
  EXPECT_EQ(manifest.keys[2].ds1, "echo  two");
  // RUN in capitals is the same behaviour as run, and its empty quoted second value is accepted.
  EXPECT_EQ(manifest.keys[3].behaviour, 2);
  EXPECT_EQ(manifest.keys[4].ds2, "out file.txt");
  EXPECT_EQ(manifest.items.size(), 1u);
  // The item already knows its size, the 13 bytes of notes.txt, when parsing is done.
  EXPECT_EQ(manifest.items[0].size(), 13);
}

TEST_F(Wadpack, EveryManifestErrorNamesItsLine) {
  // One character more than the 80 columns of the screen, so the error must point at column 81.
  WriteFile("wide.txt", std::string(81, 'w') + "\n");
  // One row more than the 25 a screen has.
  WriteFile("long.txt", ScreenText(26));
  WriteFile("tab.txt", "a\tb\n");
  WriteFile("lineend.txt", "a~!b\n");
  // The last two header bytes, A0 0F, are the length with the low byte first: 0x0FA0 is 4000, yet
  // only 10 bytes follow. The explicit 7 is needed because the header holds zero bytes, at which a
  // plain string literal would be cut.
  WriteFile("short.img", std::string("\xFD\x00\xB8\x00\x00\xA0\x0F", 7) + std::string(10, 'x'));
  // Each box character is three bytes in UTF-8 but one in code page 437. Forty of them are 120
  // bytes in the manifest and still fit a field of 40, so this catches a limit applied before the
  // conversion.
  const auto boxLine = [](int characters) {
    std::string line;
    for (int i = 0; i < characters; ++i) line += "═";
    return "key A print \"" + line + "\"\n";
  };
  // Readable but empty, so the case that uses it fails for not being a screen image and not for a
  // missing file.
  WriteFile("EMPTY", "");
  std::string hundredKeys;
  for (int i = 0; i < 100; ++i) hundredKeys += "key A wait\n";
  std::string tooManyEntries;
  for (int i = 0; i < 2000; ++i) tooManyEntries += "entry E" + std::to_string(i) + " notes.txt\n";

  // `line` is the manifest line the error must name, counted from 1; blank lines count too, as the
  // cases that begin with a line break show.
  struct ErrorCase {
    const char* what;
    std::string manifest;
    int line;
    std::string message;
  };
  const ErrorCase cases[] = {
      {"unknown line", "\nfile X notes.txt\n", 2, "unknown line file"},
      {"unclosed quote", "key A print \"open\n", 1, "not closed"},
      {"quote inside a value", "key A print ab\"c\"\n", 1, "double quote inside"},
      {"name too long", "entry NINECHARS notes.txt\n", 1, "at most 8"},
      {"name with a blank at its end", "entry \"AB \" notes.txt\n", 1, "ends with a blank"},
      {"KEYDEF given", "entry KEYDEF notes.txt\n", 1, "KEYDEF is written from the key lines"},
      {"missing file", "entry X missing.txt\n", 1, "cannot read missing.txt"},
      {"a directory for a file", "\n\nentry X .\n", 3, "cannot read .: not a regular file"},
      {"entry without a file", "entry X\n", 1, "takes a name and a file"},
      {"screen line too wide", "screen S wide.txt\n", 1, "wide.txt:1:81: does not fit"},
      {"screen line ending in ~!", "screen S lineend.txt\n", 1, "lineend.txt:1:3: a ~! line end"},
      {"screen of 26 lines", "screen S long.txt\n", 1, "25 lines"},
      {"tab in a screen", "screen S tab.txt\n", 1, "a tab"},
      {"image of the wrong size", "image I notes.txt\n", 1, "neither a 4000-byte cell dump"},
      {"image shorter than its header says", "image I short.img\n", 1, "says 4000 data bytes"},
      {"extended key", "key up wait\n", 1, "extended keys never run"},
      {"lower-case letter code", "key 97 wait\n", 1, "use 65"},
      {"code above 255", "key 256 wait\n", 1, "0 to 255"},
      {"unknown behaviour", "key A dance\n", 1, "unknown behaviour dance"},
      {"behaviour 10", "key A 10\n", 1, "unknown behaviour 10"},
      {"DS1 of 15", "key A run 123456789012345\n", 1, "at most 14"},
      // Forty box characters are forty bytes in the container, one more is too many.
      {"DS2 of 41 characters", boxLine(40) + boxLine(41), 2, "at most 40"},
      {"no code page 437 form", "key A print \"5 €\"\n", 1, "(€, U+20AC) has no code page 437 form"},
      {"too few values", "key A\n", 1, "key takes a key"},
      {"show without a name", "key A show\n", 1, "show needs the name"},
      {"export without a file", "entry N notes.txt\nkey A export N\n", 2, "needs the file to write"},
      {"print without text", "key A print\n", 1, "needs the text"},
      {"show of a lower-case name", "screen help main.txt\nkey H show help\n", 2, "lower-case letters"},
      {"show of an entry that is no screen", "entry NOTES notes.txt\nkey A show NOTES\n", 2, "not a screen image"},
      {"user screen that is no screen", "entry USERSCRN EMPTY\n", 1, "must be a screen image"},
      {"move to row 26", "key A move 1 26\n", 1, "row \"26\" is not 1 to 25"},
      {"move to column 0", "key A move x 5\n", 1,
       "column \"x\" is not 1 to 80 (\"x\" is not a number; the player reads it as 0)"},
      {"move beyond 16 bits", "key A move 1 40000\n", 1, "row \"40000\""},
      {"negative input length", "key A input -1\n", 1, "not 0 to 32767"},
      {"pause beyond 32 bits", "key A pause 1e10\n", 1, "beyond 32 bits"},
      // A text that fills its field has no filler to keep its trailing blanks from the trimming.
      {"first text of 40 ending in a blank", "\nkey first print \"" + std::string(39, 'x') + " \"\n", 2,
       "loses the blanks at its end there; shorten it"},
      {"100 keys", hundredKeys, 100, "at most 99"},
      {"2000 items", tooManyEntries, 2000, "at most 2000 entries"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const pack::Manifest manifest = pack::ReadManifest(c.manifest, ".");
    // Only errors are searched, so a warning with the same words would not satisfy the case.
    const pack::Diagnostic* found = Find(manifest, true, c.message);
    ASSERT_NE(found, nullptr) << Describe(manifest);
    EXPECT_EQ(found->line, c.line) << found->message;
  }
}

TEST_F(Wadpack, WarningsLeaveTheBuildStanding) {
  struct WarningCase {
    const char* what;
    std::string manifest;
    int line;
    std::string message;
  };
  const WarningCase cases[] = {
      {"show of a name no entry has", "screen USERSCRN main.txt\nkey A show GONE\nkey A wait\n", 2,
       "no entry has that name"},
      {"export of a name no entry has", "screen USERSCRN main.txt\nkey A export GONE x\n", 2, "no entry has"},
      {"no user screen", "key A wait\n", 0, "no USERSCRN"},
      {"output covered at once", "screen USERSCRN main.txt\nkey A print hi\nkey B print hi\nkey B wait\n", 2,
       "covers at once"},
      {"an unused field", "screen USERSCRN main.txt\nkey A wait now\n", 2, "does not use DS1"},
      {"the same name twice", "screen USERSCRN main.txt\nentry N notes.txt\nentry N notes.txt\n", 3,
       "already given on line 2"},
      {"a length that is no number", "screen USERSCRN main.txt\nkey I input many\n", 2,
       "input: the longest line \"many\" is not a number; the player reads it as 0"},
      {"a pause that is no number", "screen USERSCRN main.txt\nkey P pause soon\n", 2,
       "pause: \"soon\" is not a number; the player reads it as 0"},
      {"a number with a word after it", "screen USERSCRN main.txt\nkey P pause 10s\n", 2,
       "\"10s\" is not a number; the player reads it as 10"},
      {"a sign alone", "screen USERSCRN main.txt\nkey P pause -\n", 2, "\"-\" is not a number"},
      {"a row with a word after it", "screen USERSCRN main.txt\nkey M move 3 4th\nkey M wait\n", 2,
       "move: row \"4th\" is not a number; the player reads it as 4"},
      {"a run-input of blanks", "screen USERSCRN main.txt\nkey I input 20\nkey I run-input \" \"\nkey I wait\n", 3,
       "runs the typed line itself as a shell command: whoever types it can run any command"},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    const pack::Manifest manifest = pack::ReadManifest(c.manifest, ".");
    // A warning must not count as an error, since errors are what stop a build.
    EXPECT_FALSE(pack::HasErrors(manifest)) << Describe(manifest);
    const pack::Diagnostic* found = Find(manifest, false, c.message);
    ASSERT_NE(found, nullptr) << Describe(manifest);
    EXPECT_EQ(found->line, c.line);
  }
  // After an end key comes the exit screen, if there is one, not the user screen; and a show
  // of a screen whose own line failed says nothing more than that line's error.
  const struct {
    const char* what;
    std::string manifest;
    std::string message;  // the one diagnostic, or "" for none
  } named[] = {
      {"an end key with an exit screen", "screen USERSCRN main.txt\nscreen EXITSCRN main.txt\nkey esc run ls\n",
       "3 warning: key esc ends with run, and the run ends: the exit screen covers its output at once"},
      {"an end key without one", "screen USERSCRN main.txt\nkey ctrl-q print bye\n", ""},
      {"a screen that failed", "screen USERSCRN main.txt\nscreen HOURS gone.txt\nkey H show HOURS\nkey H wait\n",
       "2 error: cannot read gone.txt"},
  };
  // Unlike the table above, these cases fix the whole outcome: which diagnostic comes first, with
  // its line and kind, and how many there are.
  for (const auto& c : named) {
    SCOPED_TRACE(c.what);
    const pack::Manifest manifest = pack::ReadManifest(c.manifest, ".");
    // The message must stand at the very beginning. An empty message is found at 0 in any text, so
    // for the cases without a diagnostic it is the count on the next line that does the checking.
    EXPECT_EQ(Describe(manifest).find(c.message), 0u) << Describe(manifest);
    EXPECT_EQ(manifest.diagnostics.size(), c.message.empty() ? 0u : 1u) << Describe(manifest);
  }

  // Numbers in every form the player reads say nothing.
  const pack::Manifest numbers = pack::ReadManifest(
      "screen USERSCRN main.txt\nkey A pause 2.5\nkey A pause &H1F\nkey A pause &o17\nkey A pause \" 1 2\"\n"
      "key A pause 1E2\nkey A input +0\nkey A move 80 25\nkey A wait\n",
      ".");
  // The values include a decimal fraction, an exponent, the &H and &o prefixes, a leading sign and
  // blanks inside the text. Column 80 and row 25 are the largest that move accepts, and the
  // closing wait keeps the cover warning away.
  EXPECT_TRUE(numbers.diagnostics.empty()) << Describe(numbers);
  // Only the cover warning: the key that ends in wait is fine.
  const pack::Manifest covered = pack::ReadManifest(cases[3].manifest, ".");
  // The manifest also has a key B that prints the same text, but its wait holds the output on the
  // screen, so one warning, for key A, is right.
  EXPECT_EQ(covered.diagnostics.size(), 1u) << Describe(covered);

  // run-input: its text, a blank and the longest typed line make at most 124 characters.
  for (const int length : {124, 125}) {
    SCOPED_TRACE(length);
    // The 5 taken off is "echo" and the blank after it. An input of 119 gives 4 + 1 + 119 = 124,
    // which just fits; 120 gives 125 and must be warned of.
    const std::string manifest =
        "screen USERSCRN main.txt\nkey A input " + std::to_string(length - 5) + "\nkey A run-input echo\nkey A wait\n";
    const pack::Manifest read = pack::ReadManifest(manifest, ".");
    EXPECT_FALSE(pack::HasErrors(read)) << Describe(read);
    const pack::Diagnostic* found = Find(read, false, "exceed the 124 characters");
    if (length == 124) {
      EXPECT_EQ(found, nullptr) << Describe(read);
    } else {
      ASSERT_NE(found, nullptr) << Describe(read);
      // The warning belongs to the run-input line, where the two lengths meet, not to the input
      // line before it.
      EXPECT_EQ(found->line, 3);
    }
  }
}

// Played from the manifest, such an export is refused; played from the container, it
// overwrites what the author edits.
TEST_F(Wadpack, AnExportOverTheManifestOrOneOfItsSourcesIsWarnedOf) {
  // The link has a name no manifest line mentions, yet the warning must name main.txt. Comparing
  // the names as text would miss it; the target has to be matched as a file.
  ASSERT_EQ(symlink("main.txt", "link.txt"), 0);
  WriteFile("other.txt", "");
  const struct {
    const char* target;
    std::string warned;  // "" for no warning
  } cases[] = {
      {"main.txt", "writes over main.txt, a source of line 1"},
      {"./notes.txt", "writes over notes.txt, a source of line 2"},
      {"link.txt", "writes over main.txt, a source of line 1"},
      {"x.manifest", "writes over this manifest"},
      {"other.txt", ""},
      {"new.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    WriteFile("x.manifest",
              std::string("screen USERSCRN main.txt\nentry NOTES notes.txt\nkey E export NOTES ") + c.target + "\n");
    // A warning leaves the status at success, so the container is built in the warned cases as
    // well.
    const Output built = RunPack({"build", "x.manifest", "X.WAD"});
    EXPECT_EQ(built.status, pack::kSuccess) << built.err;
    // The target appears as the manifest spells it, while the text after it names the source as
    // its own line does: "./notes.txt" is reported as writing over notes.txt.
    const std::string line = "x.manifest:3: warning: export \"NOTES\" to " + std::string(c.target) + " ";
    if (c.warned.empty()) {
      EXPECT_EQ(built.err.find("x.manifest:3: warning"), std::string::npos) << built.err;
    } else {
      EXPECT_NE(built.err.find(line + c.warned + ": played from the manifest it is refused (fault 55)"),
                std::string::npos)
          << built.err;
    }
  }
}

TEST_F(Wadpack, ABadManifestWritesNothingAndSaysWhere) {
  WriteFile("bad.manifest", "screen USERSCRN main.txt\nentry X missing.txt\nkey up wait\n");
  const Output result = RunPack({"build", "bad.manifest", "OUT.WAD"});
  EXPECT_EQ(result.status, pack::kFailure);
  EXPECT_NE(result.err.find("bad.manifest:2: error: cannot read missing.txt"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("bad.manifest:3: error: key up"), std::string::npos) << result.err;
  EXPECT_FALSE(FileExists("OUT.WAD"));

  // An old container stays as it was.
  WriteFile("OUT.WAD", "old");
  // The errors must be found before the output is touched, or a failed build would destroy the
  // container that was there.
  EXPECT_EQ(RunPack({"build", "bad.manifest", "OUT.WAD"}).status, pack::kFailure);
  EXPECT_EQ(ReadFile("OUT.WAD"), "old");

  EXPECT_EQ(RunPack({"build", "none.manifest", "OUT.WAD"}).status, pack::kFailure);
  EXPECT_EQ(RunPack({"build", ".", "OUT.WAD"}).status, pack::kFailure);
  // A missing output name is a mistake in the command line and gets kUsage, although the manifest
  // is bad too. Files that cannot be read, as in the two lines above, give kFailure.
  EXPECT_EQ(RunPack({"build", "bad.manifest"}).status, pack::kUsage);
  EXPECT_EQ(RunPack({}).status, pack::kUsage);
}

// ---- what the player makes of a built container ----------------------------------------

TEST_F(Wadpack, ABuiltContainerPlaysAsTheManifestSays) {
  // The manifest lies in its own directory while the packer runs outside it, so main.txt and
  // notes.txt are found only if names are taken relative to the manifest.
  ASSERT_EQ(mkdir("in", 0755), 0);
  WriteFile("in/main.txt", "~4Main screen\n");
  // The length is given because of the zero byte in the middle; without it the literal would end
  // after "stored". The test shows that the byte survives both the build and the export.
  WriteFile("in/notes.txt", std::string("stored\0bytes\n", 13));
  WriteFile("in/p.manifest",
            "screen USERSCRN main.txt\n"
            "entry notes notes.txt\n"
            "key first print \"first \"\n"  // the trailing blank survives the FIRSTCMD trimming
            "key first print \"~2there\"\n"
            "key first move 1 2\n"
            "key first print \"" +
                std::string(32, 'x') +
                "\"\n"  // its length byte is a blank
                "key first wait\n"
                "key e export NOTES exported.txt\n"
                "key e wait\n");
  const Output built = RunPack({"build", "in/p.manifest", "SAMPLE.WAD"});
  ASSERT_EQ(built.status, pack::kSuccess) << built.err;
  // Nothing on standard error means no warning either, not just no error.
  EXPECT_EQ(built.err, "");

  // The first x ends the opening wait, e runs the export, the next x ends the wait after it, and
  // Esc leaves the player. `atReads` holds the screen as it stood at each key read.
  const RunResult run = RunPlayer({"x", "e", "x", "\x1b"});
  EXPECT_EQ(run.status, 0);
  ASSERT_GE(run.atReads.size(), 2u);
  // Two print lines make one row: the second goes on where the first stopped, so a trimmed blank
  // would show as "firstthere".
  EXPECT_EQ(RowTrimmed(run.atReads[0], 1), "first there");
  // "first " fills columns 1 to 6, so column 7 is the first letter coloured by ~2.
  EXPECT_EQ(AttributeAt(run.atReads[0], 1, 7), 0x0E);
  EXPECT_EQ(RowTrimmed(run.atReads[0], 2), std::string(32, 'x'));
  EXPECT_EQ(RowTrimmed(run.atReads[1], 1), "Main screen");
  EXPECT_EQ(AttributeAt(run.atReads[1], 1, 1), 0x1F);
  EXPECT_EQ(ReadFile("exported.txt"), std::string("stored\0bytes\n", 13));
}

TEST_F(Wadpack, AScreenTextBecomesTheCellsThePlayerShows) {
  // Colours carry from line to line; a full 80-column line fits; "~~" is a "~"; the code
  // page's line characters and the symbols of control codes are taken from UTF-8.
  const std::string full = "~J" + std::string(79, '-') + "|";
  // The first line ends in CR LF, the others in LF alone, and the last in nothing, so the three
  // ways to end a line are covered. Colour codes take no column, which is how the third line fits
  // its 80 characters beside its ~J.
  WriteFile("screen.txt",
            "~G╔══╗ ~Dyellow ~Z after\r\n"
            "still light grey ~~1 ♥\n" +
                full + "\n\n~1\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n~4last row");
  WriteFile("s.manifest", "screen USERSCRN screen.txt\n");
  ASSERT_EQ(RunPack({"build", "s.manifest", "SAMPLE.WAD"}).status, pack::kSuccess);

  const RunResult run = RunPlayer({"\x1b"});
  ASSERT_FALSE(run.atReads.empty());
  const console::Screen& shown = run.atReads[0];
  // Columns count shown cells, not characters of the source: the box is 1 to 4, "yellow" 6 to 11,
  // the two blocks of ~Z 13 and 14, and "after" starts at 16. The attribute checks below rely on
  // these positions.
  EXPECT_EQ(RowTrimmed(shown, 1), "\xC9\xCD\xCD\xBB yellow \xDB\xDB after");
  EXPECT_EQ(AttributeAt(shown, 1, 1), 0x0B);
  EXPECT_EQ(AttributeAt(shown, 1, 6), 0x0E);
  EXPECT_EQ(AttributeAt(shown, 1, 13), 0xF4);  // the first block: blinking red on light grey
  EXPECT_EQ(AttributeAt(shown, 1, 14), 0xC7);
  EXPECT_EQ(AttributeAt(shown, 1, 16), 0x07);
  // "~~1" must give the two characters "~1" and not a tilde swallowed into a colour change; the
  // heart becomes byte 3.
  EXPECT_EQ(RowTrimmed(shown, 2), "still light grey ~1 \x03");
  EXPECT_EQ(AttributeAt(shown, 2, 1), 0x07);
  // The untrimmed row is compared, so the bar has to be in column 80 exactly, neither cut off nor
  // pushed to the next row.
  EXPECT_EQ(RowText(shown, 3), std::string(79, '-') + "|");
  EXPECT_EQ(AttributeAt(shown, 3, 80), 0x74);
  // Cells no line reaches are blanks in light grey on black.
  EXPECT_EQ(RowText(shown, 4), std::string(80, ' '));
  EXPECT_EQ(AttributeAt(shown, 4, 1), 0x07);
  EXPECT_EQ(RowTrimmed(shown, 25), "last row");
  EXPECT_EQ(AttributeAt(shown, 25, 1), 0x1F);
}

TEST_F(Wadpack, ImagesAreStoredAsScreens) {
  std::string ready = FullScreen('R', 0x2E);
  WriteFile("ready.img", ready);
  WriteFile("i.manifest", "image USERSCRN raw.bin\nimage READY ready.img\nkey A show READY\nkey A wait\n");
  ASSERT_EQ(RunPack({"build", "i.manifest", "SAMPLE.WAD"}).status, pack::kSuccess);
  ASSERT_EQ(RunPack({"extract", "SAMPLE.WAD", "READY", "ready.out"}).status, pack::kSuccess);
  // An image that already has its header comes back byte for byte, so nothing is added to it; the
  // raw dump above it goes in without one.
  EXPECT_EQ(ReadFile("ready.out"), ready);

  const RunResult run = RunPlayer({"a", "x", "\x1b"});
  ASSERT_GE(run.atReads.size(), 2u);
  // The raw dump's bytes alternate character and attribute: 'r' on 'r'.
  EXPECT_EQ(RowText(run.atReads[0], 25), std::string(80, 'r'));
  // Row 25, column 80 is the last cell, so a dump shifted or cut short would show here.
  EXPECT_EQ(AttributeAt(run.atReads[0], 25, 80), 'r');
  EXPECT_EQ(RowText(run.atReads[1], 1), std::string(80, 'R'));
}

// ---- list and extract ------------------------------------------------------------------

TEST_F(Wadpack, ListShowsTheDirectoryAndTheKeysAsThePlayerDecodesThem) {
  WriteFile("l.manifest",
            "screen USERSCRN main.txt\n"
            "entry NOTES notes.txt\n"
            "key first print \"~1hello \\\"you\\\"\"\n"
            "key first wait\n"
            "key ctrl-q move 3 4\n"
            "key é export NOTES \"out.txt\"\n");
  ASSERT_EQ(RunPack({"build", "l.manifest", "L.WAD"}).status, pack::kSuccess);
  const Output listed = RunPack({"list", "L.WAD"});
  EXPECT_EQ(listed.status, pack::kSuccess) << listed.err;
  EXPECT_EQ(listed.err, "");
  // The last number in each directory line is the entry's position, and the entries lie end to
  // end: 69 + 300 = 369, and 369 + 4007 = 4376. KEYDEF comes first although no manifest line names
  // it. The 4007 bytes of USERSCRN are 4000 bytes of cells and a 7-byte header.
  const std::string expected[] = {
      "L.WAD: 3 entries, ",
      "    1  KEYDEF         300        69\n",
      "    2  USERSCRN      4007       369\n",
      "    3  NOTES           13      4376\n",
      "4 key definitions",
      "    1  first       print                        \"~1hello \\\"you\\\"\"\n",
      "    2  first       wait\n",
      "    3  ctrl-q      move       \"3\"               \"4\"  (then ends the run)\n",
      "    4  é           export     \"NOTES\"           \"out.txt\"\n",
  };
  // Each line is looked for by itself, so its spacing is checked but not its place among the
  // others.
  for (const std::string& line : expected) EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;

  ASSERT_EQ(RunPack({"extract", "L.WAD", "NOTES", "notes.out"}).status, pack::kSuccess);
  EXPECT_EQ(ReadFile("notes.out"), "stored bytes\n");
  // A dash as the output name sends the bytes to standard output, with nothing added around them.
  const Output stdoutCopy = RunPack({"extract", "L.WAD", "NOTES", "-"});
  EXPECT_EQ(stdoutCopy.out, "stored bytes\n");
  // Names are matched exactly when extracting. The wrong case fails, but the message offers the
  // name that does exist, and no output file is left.
  const Output otherCase = RunPack({"extract", "L.WAD", "notes", "x.out"});
  EXPECT_EQ(otherCase.status, pack::kFailure);
  EXPECT_NE(otherCase.err.find("there is NOTES"), std::string::npos) << otherCase.err;
  EXPECT_FALSE(FileExists("x.out"));
}

// The player's runs answer to the same table (behaviours_test.cpp).
TEST_F(Wadpack, ListDecodesFirstCommandFieldsAsThePlayerDoes) {
  const std::vector<StartUpFieldCase> cases = StartUpFieldCases();
  std::vector<KeyRecord> keys;
  // Key code 0 is "first" and behaviour 5 is print. The field goes in raw through a container
  // built by hand, since a manifest would go through the packer's own checks and padding.
  for (const StartUpFieldCase& c : cases) keys.push_back({0, 5, "", "", {}, c.field});
  WriteFile("F.WAD", Container({{"KEYDEF", KeyDefData(keys)}}));
  const Output listed = RunPack({"list", "F.WAD"});
  ASSERT_EQ(listed.status, pack::kSuccess) << listed.err;
  std::istringstream lines(listed.out);
  std::vector<std::string> printLines;
  for (std::string line; std::getline(lines, line);) {
    // The filter keeps the order of the key records, so line i belongs to case i. The count is
    // asserted before the loop because the loop indexes both lists together.
    if (line.find("  first       print ") != std::string::npos) printLines.push_back(line);
  }
  ASSERT_EQ(printLines.size(), cases.size()) << listed.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // `handed` is empty when the player fails on the field instead of passing on a text; the
    // listing must then say fault 5. Comparing the end of the line, quotes included, also catches
    // stray blanks after the text.
    const std::string shown = cases[i].handed ? "\"" + *cases[i].handed + "\"" : "fault 5 when used)";
    EXPECT_TRUE(printLines[i].ends_with(shown)) << printLines[i];
  }
}

TEST_F(Wadpack, DamagedContainersSayWhatIsWrongAndListWhatTheyCan) {
  const std::string keydef = KeyDefData({{65, 9, "", ""}});
  std::string truncatedKeys = Container({{"KEYDEF", KeyDefData({{65, 9, "", ""}, {66, 9, "", ""}})}});
  // KEYDEF is the only entry, so the 30 bytes come off its last key record. The first record stays
  // whole and must still be listed.
  truncatedKeys.resize(truncatedKeys.size() - 30);
  struct DamageCase {
    const char* what;
    std::string bytes;
    std::string problem;
    std::string listed;  // a piece of what is still listed, or ""
  };
  // `problem` is the text right after the file name. Several cases claim more than the file holds:
  // BIG says 5000 bytes and has one, and a directory said to have 20 entries runs out of file
  // inside the eighth. The magic with a zero byte needs its explicit length, and must be shown
  // escaped.
  const DamageCase cases[] = {
      {"empty file", "", "short header: 0 bytes", ""},
      {"short header", "UTAV\x01", "short header: 5 bytes", ""},
      {"wrong magic", Container({{"KEYDEF", keydef}}, INT64_MIN, "utav"), "wrong magic \"utav\"", ""},
      {"binary magic", std::string("\x7F\0AB\1\0\0\0", 8), "wrong magic \"\\x7F\\x00AB\"", ""},
      {"no entries", Container({}, 0), "the header lists 0 entries", ""},
      {"too many entries", Container({}, 2001), "the header lists 2001 entries", ""},
      {"directory past the end", Container({{"KEYDEF", keydef}}, 20),
       "the header lists 20 entries; the file ends inside entry 8", "KEYDEF"},
      {"data past the end", Container({{"KEYDEF", keydef}, {"BIG", "x", 5000}}), "entry 2 \"BIG\": its 5000 bytes",
       "BIG"},
      {"negative position", Container({{"KEYDEF", keydef}, {"NEG", "x", INT64_MIN, -4}}), "entry 2 \"NEG\"", "NEG"},
      {"no key table", Container({{"USERSCRN", FullScreen(' ', 7)}}), "no KEYDEF entry", "USERSCRN"},
      {"key table past the end", Container({{"KEYDEF", keydef, INT64_MIN, 90000}}), "the KEYDEF header", ""},
      {"more than 99 keys", Container({{"KEYDEF", KeyDefData({}, 120)}}), "KEYDEF holds 120 key definitions", ""},
      {"key records cut short", truncatedKeys, "KEYDEF claims 2 key definitions; the file ends inside number 2",
       "    1  A "},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("D.WAD", c.bytes);
    const Output listed = RunPack({"list", "D.WAD"});
    // Damage gives a failure status even when part of the container could be listed, so a script
    // can't take a partial listing for a full one.
    EXPECT_EQ(listed.status, pack::kFailure);
    EXPECT_NE(listed.err.find("D.WAD: " + c.problem), std::string::npos) << listed.err;
    if (!c.listed.empty()) {
      EXPECT_NE(listed.out.find(c.listed), std::string::npos) << listed.out;
    }
  }

  WriteFile("D.WAD", Container({{"KEYDEF", keydef}, {"BIG", "x", 5000}}));
  const Output extracted = RunPack({"extract", "D.WAD", "BIG", "big.out"});
  EXPECT_EQ(extracted.status, pack::kFailure);
  EXPECT_NE(extracted.err.find("past the end"), std::string::npos);
  // The claimed size has to be checked before the output is created, or a refused extract would
  // leave a file behind.
  EXPECT_FALSE(FileExists("big.out"));

  EXPECT_EQ(RunPack({"list", "missing.wad"}).status, pack::kFailure);
  // A directory is no container, and nothing waits for the end of a device.
  EXPECT_NE(RunPack({"list", "."}).err.find("not a regular file"), std::string::npos);
  EXPECT_NE(RunPack({"list", "/dev/zero"}).err.find("not a regular file"), std::string::npos);
}

// ---- the sample ------------------------------------------------------------------------

TEST_F(Wadpack, TheSampleBuildsCleanlyAndShowsEveryPage) {
  const pack::Manifest manifest =
      pack::ReadManifest(ReadFile(WADPLAY_SAMPLE_DIR "/sample.manifest"), WADPLAY_SAMPLE_DIR);
  // No diagnostics at all, so a new warning in the packer that the sample sets off fails here as
  // well.
  EXPECT_TRUE(manifest.diagnostics.empty()) << Describe(manifest);
  ASSERT_EQ(RunPack({"build", WADPLAY_SAMPLE_DIR "/sample.manifest", "SAMPLE.WAD"}).status, pack::kSuccess);
  const Output listed = RunPack({"list", "SAMPLE.WAD"});
  EXPECT_EQ(listed.status, pack::kSuccess) << listed.err;

  // The greeting, the menu, the two help pages, the colours page with its live line.
  const RunResult run = RunPlayer({"x", "h", "x", "x", "m", "x", " ", "\x1b"});
  EXPECT_EQ(run.status, 0);
  // The checks below index up to `atReads[6]`, so at least seven reads are needed; the assertion
  // stops the test before an index could run past the end.
  ASSERT_GE(run.atReads.size(), 7u);
  // Looks at one row at a time, so a text broken across two rows is not found.
  const auto contains = [](const console::Screen& screen, const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (RowText(screen, row).find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(contains(run.atReads[0], "Press any key to begin"));
  EXPECT_TRUE(contains(run.atReads[1], "Pick a page"));
  // Each screen is the one on view when its key was read: h is read at the menu, so its effect
  // shows in the next element, number 2.
  EXPECT_TRUE(contains(run.atReads[2], "page 1 of 2"));
  EXPECT_TRUE(contains(run.atReads[3], "page 2 of 2"));
  EXPECT_TRUE(contains(run.atReads[4], "Pick a page"));
  EXPECT_TRUE(contains(run.atReads[5], "Live from print"));
  EXPECT_TRUE(contains(run.atReads[6], "Pick a page"));
}

}  // namespace
