// The player as a command: a container named on the command line, help, version and usage
// errors, a terminal too small for the screen, and one that cannot show screens at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::FullScreen;
using testing_support::KeyDefData;
using testing_support::KeyRecord;

// Runs the built player, and once the packer, as child processes and checks what a user would see:
// screen, exit status, standard output and error, and files left behind. Tests that need a
// terminal write a container into a fresh scratch directory, start the player in a tmux pane, wait
// for text, send keys and then wait for the exit. Tests of plain command-line output go through
// pipes instead. The waits matter, because the player runs on its own: a key or a comparison that
// comes too early would meet a half-drawn screen.
e2e::TmuxOptions Options(const std::string& binary, int columns = 80, int rows = 25,
                         const std::vector<std::string>& arguments = {}) {
  e2e::TmuxOptions options;
  options.binary = binary;
  options.arguments = arguments;
  options.columns = columns;
  options.rows = rows;
  return options;
}

// Row r of the screens below: its own 80-character pattern, so a clipped or shifted row shows.
std::string PatternRow(const std::string& label, int row) {
  // The letters go on from the label's length plus the row number, so neighbouring rows differ in
  // every column. Label "r", row 1 gives "r1:" and then 'e', as (3 + 1) % 26 is 4; row 2 gives
  // "r2:" and then 'f'. No spaces occur, so a blank cell is a mismatch too.
  std::string text = label + std::to_string(row) + ":";
  while (text.size() < 80) text += static_cast<char>('a' + (text.size() + row) % 26);
  return text;
}

std::string PatternScreen(const std::string& label, int rows) {
  std::vector<std::string> texts;
  for (int row = 1; row <= rows; ++row) texts.push_back(PatternRow(label, row));
  return FullScreen(' ', 0x07, texts);
}

// Rows count from 1. A capture with too few rows gives an empty string, so the caller's comparison
// fails instead of reading past the end; row 0 must not be passed.
std::string Row(const e2e::TmuxPlayer& player, int row) {
  const std::vector<std::string> rows = player.Rows();
  return row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
}

// Runs the player with pipes; standard error is collected in a file of `dir`.
struct Outputs {
  int status;
  std::string out;
  std::string err;
};
Outputs RunCommand(const e2e::ScratchDir& dir, const std::vector<std::string>& argv) {
  // The last "sh" becomes $0, so the command starts at $1. The quoted "$@" keeps each argument
  // whole, even the empty one tested below, and exec makes the exit status the command's own. The
  // redirection empties stderr.txt first, so one directory can serve many runs.
  std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" 2>stderr.txt", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  const e2e::ProcessResult result = e2e::RunWithPipes(shell, dir.path(), "", e2e::kWaitMs);
  EXPECT_FALSE(result.timedOut) << argv[0] << " did not end within " << e2e::kWaitMs << " ms; it printed:\n"
                                << result.output;
  return Outputs{result.status, result.output, e2e::ReadFile(dir.File("stderr.txt"))};
}

TEST(CommandLine, PlaysAContainerNamedByRelativeOrAbsolutePath) {
  // The container's TempFiles and its export land in the current directory, not beside it.
  const std::string container = Container({{"KEYDEF", KeyDefData({{'E', 3, "NOTES", "exported.txt"}})},
                                           {"USERSCRN", FullScreen(' ', 0x07, {"my own show"})},
                                           {"NOTES", "stored text\n"}});
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute" : "relative");
    // A new directory for each pass, so that a file exported by the first cannot satisfy the
    // second.
    e2e::ScratchDir dir;
    std::filesystem::create_directory(dir.File("shows"));
    e2e::WriteFile(dir.File("shows/MY.WAD"), container);
    e2e::TmuxPlayer player(dir.path(),
                           Options(WADPLAY_BINARY, 80, 25, {absolute ? dir.File("shows/MY.WAD") : "shows/MY.WAD"}));
    ASSERT_TRUE(player.WaitForText("my own show")) << player.Screen();
    // Seen here while the player runs, so that its absence after the exit shows a removal and not
    // a file that never existed.
    EXPECT_TRUE(std::filesystem::exists(dir.File("ntem1.$$W")));
    // A lower-case e reaches the record for 'E', which writes the NOTES entry to exported.txt. The
    // file is read only after the exit, so no separate wait for the export is needed.
    player.Keys({"e"});
    player.Keys({"C-q"});
    EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
    EXPECT_EQ(e2e::ReadFile(dir.File("exported.txt")), "stored text\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("shows/exported.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("ntem1.$$W")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("shows/ntem1.$$W")));
  }
}

TEST(CommandLine, MissingContainerIsNamedAsGiven) {
  e2e::ScratchDir dir;
  // A UTF-8 name in a UTF-8 locale: shown through code page 437, so "Ü" stays "Ü".
  e2e::TmuxPlayer player(dir.path(), Options(WADPLAY_BINARY, 80, 25,
                                             {"--",
                                              "-shows/\xC3\x9C"
                                              "ber.WAD"}));
  EXPECT_EQ(player.WaitForExit(), 1) << player.Screen();
  // The literal is split after \x9C because b and e are hexadecimal digits and would otherwise be
  // taken into the escape. The leading dash reaches the player as part of a name thanks to the
  // "--" before it.
  EXPECT_NE(player.Screen().find("-shows/\xC3\x9C"
                                 "ber.WAD does not exist!"),
            std::string::npos)
      << player.Screen();
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  e2e::ScratchDir dir;
  for (const char* option : {"-h", "--help"}) {
    const Outputs help = RunCommand(dir, {WADPLAY_BINARY, option});
    EXPECT_EQ(help.status, 0) << option;
    // rfind with position 0 can match only at the start, so this is a prefix test; further help
    // text may follow.
    EXPECT_EQ(help.out.rfind("usage: wadplay [OPTION]... [CONTAINER]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("current directory"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  // regex_match must cover the whole output, so a second line or a missing newline fails.
  const std::regex version("wadplay [0-9]+\\.[0-9]+\\.[0-9]+\n");
  for (const char* option : {"-V", "--version"}) {
    const Outputs shown = RunCommand(dir, {WADPLAY_BINARY, option});
    EXPECT_EQ(shown.status, 0) << option;
    EXPECT_TRUE(std::regex_match(shown.out, version)) << shown.out;
    EXPECT_EQ(shown.err, "");
  }
  // Both program names have seven letters, so substr(7) below leaves just the space, the version
  // and the newline to compare. Shorter output would make substr throw.
  const Outputs packer = RunCommand(dir, {WADPACK_BINARY, "--version"});
  EXPECT_EQ(packer.status, 0);
  EXPECT_TRUE(std::regex_match(packer.out, std::regex("wadpack [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << packer.out;
  // The same version for both programs.
  EXPECT_EQ(packer.out.substr(7), RunCommand(dir, {WADPLAY_BINARY, "-V"}).out.substr(7));

  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  // After "--" a leading dash no longer marks an option, so '-B.WAD' is reported as a second
  // container, while '-x' before a container is an unknown option.
  const Case errors[] = {
      {{"--bogus"}, "wadplay: unknown option '--bogus'\n"},
      {{"-x", "A.WAD"}, "wadplay: unknown option '-x'\n"},
      {{"A.WAD", "B.WAD"}, "wadplay: one container at most, but 'B.WAD' is a second\n"},
      {{"--", "A.WAD", "-B.WAD"}, "wadplay: one container at most, but '-B.WAD' is a second\n"},
      {{""}, "wadplay: the container name is empty\n"},
  };
  for (const Case& c : errors) {
    std::vector<std::string> argv = {WADPLAY_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const Outputs failed = RunCommand(dir, argv);
    SCOPED_TRACE(c.problem);
    // Usage errors end with 2, unlike the 1 for a container that does not exist.
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.out, "");
    // The problem must come first on standard error; the usage text may stand anywhere after it.
    EXPECT_EQ(failed.err.rfind(c.problem, 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find("usage: wadplay"), std::string::npos) << failed.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("A.WAD")));
}

TEST(SmallTerminal, NoticeUntilEnlargedThenTheWholeScreen) {
  struct Size {
    int columns;
    int rows;
  };
  // One size lacks a single row, the other lacks both rows and columns, so clipping is checked in
  // both directions.
  for (const Size size : {Size{80, 24}, Size{60, 20}}) {
    const std::string shown = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    SCOPED_TRACE(shown);
    e2e::ScratchDir dir;
    // Key B shows another screen until a key: keys go on working under the notice.
    e2e::WriteFile(dir.File("SAMPLE.WAD"),
                   Container({{"KEYDEF", KeyDefData({KeyRecord{'B', 1, "OTHER", ""}, KeyRecord{'B', 9, "", ""}})},
                              {"USERSCRN", PatternScreen("r", 25)},
                              {"OTHER", PatternScreen("o", 25)},
                              {"EXITSCRN", PatternScreen("x", 23)}}));
    e2e::TmuxPlayer player(dir.path(), Options(WADPLAY_BINARY, size.columns, size.rows));
    // A screen's rows that fit above the notice, and the notice on the last row: a frame is
    // judged once it is all there, not while the terminal still takes it in.
    const auto framed = [&](const std::string& label, const std::string& notice) {
      // One capture serves both checks, so the notice and the rows above it belong to the same
      // moment.
      const std::vector<std::string> rows = player.Rows();
      // The row count is tested first, as a short capture has no last row to index.
      if (static_cast<int>(rows.size()) < size.rows || rows[size.rows - 1].find(notice) == std::string::npos)
        return false;
      for (int row = 1; row < size.rows; ++row) {
        if (rows[row - 1] != PatternRow(label, row).substr(0, size.columns)) return false;
      }
      return true;
    };
    ASSERT_TRUE(player.WaitForText(shown));
    ASSERT_TRUE(player.WaitFor([&] { return framed("r", "needs 80x25"); }, "the user screen above the size notice"));
    // The whole last row is kept, and the waits below look for exactly this text: switching
    // screens must not alter the notice.
    const std::string notice = Row(player, size.rows);
    EXPECT_NE(notice.find("needs 80x25"), std::string::npos) << notice;
    EXPECT_NE(notice.find(shown), std::string::npos) << notice;
    EXPECT_NE(player.ScreenWithColours().find("\x1b[7m"), std::string::npos) << "reverse video";
    // The same comparison as in framed, but here a failure names the row and shows both texts.
    for (int row = 1; row < size.rows; ++row) {
      EXPECT_EQ(Row(player, row), PatternRow("r", row).substr(0, size.columns)) << row;
    }

    ASSERT_TRUE(player.WaitUntilPlayerReads());
    player.Keys({"b"});
    ASSERT_TRUE(player.WaitFor([&] { return framed("o", notice); }, "the other screen above the same notice"));
    // This key only ends the wait on the other screen, so the user screen returns.
    player.Keys({"x"});
    ASSERT_TRUE(player.WaitFor([&] { return framed("r", notice); }, "the user screen again above the notice"));

    player.Resize(80, 25);
    std::vector<std::string> whole;
    for (int row = 1; row <= 25; ++row) whole.push_back(PatternRow("r", row));
    ASSERT_TRUE(player.WaitForRows(whole));
    EXPECT_EQ(player.Screen().find("needs 80x25"), std::string::npos);

    // Small again at the end: the notice goes, the exit screen stays as far as it fits.
    player.Resize(size.columns, size.rows);
    // The notice was gone at full size, so seeing the small size again proves that the player has
    // handled the resize before Ctrl-Q arrives.
    ASSERT_TRUE(player.WaitForText(shown));
    player.Keys({"C-q"});
    EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
    EXPECT_EQ(player.Screen().find("needs 80x25"), std::string::npos) << player.Screen();
    // For 80x24 this is min(23, 23) = 23 with the prompt on row 24; for 60x20 it is min(23, 19) =
    // 19 with the prompt on row 20.
    const int kept = std::min(23, size.rows - 1);  // the shell's prompt takes the cursor's row
    for (int row = 1; row <= kept; ++row) {
      EXPECT_EQ(Row(player, row), PatternRow("x", row).substr(0, size.columns)) << row;
    }
    EXPECT_EQ(Row(player, kept + 1).rfind("PROMPT>", 0), 0u) << player.Screen();
    EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
  }
}

TEST(DumbTerminal, StopsWithAPlainMessageAndLeavesTheTerminalAlone) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"),
                 Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", FullScreen(' ', 0x07, {"screen"})}}));
  e2e::TmuxOptions options = Options(WADPLAY_BINARY);
  options.environment = "LANG=C.UTF-8 TERM=dumb";
  e2e::TmuxPlayer player(dir.path(), options);
  EXPECT_EQ(player.WaitForExit(), 1) << player.Screen();
  // Row 1 holds the message, so nothing was printed before it.
  EXPECT_EQ(Row(player, 1).rfind("wadplay: the terminal type is dumb (TERM=dumb)", 0), 0u) << player.Screen();
  EXPECT_EQ(player.Screen().find("screen\n"), std::string::npos);
  EXPECT_EQ(player.ScreenWithColours().find("\x1b["), std::string::npos) << "no colours, no moves";
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
  // tmux reports 1 while the cursor is visible, so the refused start has not left it hidden.
  EXPECT_EQ(player.Format("#{cursor_flag}"), "1");
  EXPECT_FALSE(std::filesystem::exists(dir.File("ntem1.$$W")));
}

TEST(DumbTerminal, NoTermAtAllOrOutputThatIsNoTerminalPlaysAsBefore) {
  const std::string container =
      Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", FullScreen(' ', 0x07, {"screen without a TERM"})}});
  {
    e2e::ScratchDir dir;
    e2e::WriteFile(dir.File("SAMPLE.WAD"), container);
    e2e::TmuxOptions options = Options(WADPLAY_BINARY);
    // Written as env's -u option, which removes TERM altogether; an empty TERM would be a
    // different case.
    options.environment = "-u TERM LANG=C.UTF-8";
    e2e::TmuxPlayer player(dir.path(), options);
    ASSERT_TRUE(player.WaitForText("screen without a TERM")) << player.Screen();
    player.Keys({"Escape"});
    EXPECT_EQ(player.WaitForExit(), 0);
  }
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), container);
  // Here TERM is dumb as in the refused start, but output goes to a pipe, so the player plays. The
  // Esc byte waiting on standard input ends it, as the Escape key did above.
  const e2e::ProcessResult piped =
      e2e::RunWithPipes({"env", "TERM=dumb", WADPLAY_BINARY}, dir.path(), "\x1b", e2e::kWaitMs);
  EXPECT_FALSE(piped.timedOut) << piped.output;
  EXPECT_EQ(piped.status, 0);
  EXPECT_NE(piped.output.find("screen without a TERM"), std::string::npos);
}

}  // namespace
