// wadpack edit on a real terminal: tmux panes of 80 x 26 type the editor's keys, and what it
// saved is read back through wadpack show; the sample's screens are drawn as the player
// draws them, and files saved unchanged keep every byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "console/cp437.h"
#include "e2e/harness.h"
#include "pack/ansi.h"
#include "pack/show.h"
#include "support/ansi_fixtures.h"
#include "wad/screen_image.h"

namespace {

// A pane running the editor on FILE [NAME] in the directory, once it has the terminal.
struct Editing {
  Editing(const e2e::ScratchDir& dir, const std::vector<std::string>& arguments,
          const std::string& environment = "LANG=C.UTF-8", const std::string& before = "") {
    e2e::TmuxOptions options;
    options.environment = environment;
    options.before = before;
    options.binary = WADPACK_BINARY;
    options.arguments = {"edit"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.rows = 26;
    pane = std::make_unique<e2e::TmuxPlayer>(dir.path(), options);
    EXPECT_TRUE(pane->WaitUntilPlayerReads());
    EXPECT_TRUE(pane->WaitForText("fg 7 bg 0"));
  }
  // Saves, waits for the status line to say so, quits and waits for the end.
  void SaveAndQuit() const {
    pane->Keys({"C-s"});
    EXPECT_TRUE(pane->WaitForText(" Saved "));
    pane->Keys({"C-q"});
    EXPECT_EQ(pane->WaitForExit(), 0);
  }
  // SGR mouse reports of the left button, as a terminal sends them (1-based row and column).
  void Mouse(char final, int button, int row, int column) const {
    const std::string report = "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
                               std::to_string(row) + std::string(1, final);
    std::vector<std::string> hex = {"-H"};
    for (char c : report) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
      hex.emplace_back(digits);
    }
    pane->Keys(hex);
  }
  void Click(int row, int column) const {
    Mouse('M', 0, row, column);
    Mouse('m', 0, row, column);
  }
  std::unique_ptr<e2e::TmuxPlayer> pane;
};

// What wadpack show prints for the manifest item (colours as SGR, or --plain).
std::string Shown(const e2e::ScratchDir& dir, const std::string& item, bool plain) {
  e2e::WriteFile(dir.File("check.manifest"), item + "\n");
  std::vector<std::string> argv = {WADPACK_BINARY, "show"};
  if (plain) argv.emplace_back("--plain");
  argv.insert(argv.end(), {"check.manifest", "S"});
  const e2e::ProcessResult shown = e2e::RunWithPipes(argv, dir.path(), "", e2e::kWaitMs);
  EXPECT_EQ(shown.status, 0) << shown.output;
  return shown.output;
}

// A blank screen with texts put on it, for comparing with what show prints.
struct Expected {
  pack::ScreenCells cells;
  Expected() { cells.fill(console::Cell{' ', 0x07}); }
  Expected& Put(int row, int column, const std::string& cp437Text, uint8_t attribute) {
    for (size_t i = 0; i < cp437Text.size(); ++i) {
      cells[static_cast<size_t>((row - 1) * 80 + column - 1) + i] =
          console::Cell{static_cast<uint8_t>(cp437Text[i]), attribute};
    }
    return *this;
  }
};

// The saved screen is exactly the expected one, glyphs and colours.
void ExpectShown(const e2e::ScratchDir& dir, const std::string& item, const Expected& expected) {
  EXPECT_EQ(Shown(dir, item, true), pack::PlainScreenText(expected.cells));
  EXPECT_EQ(Shown(dir, item, false), pack::ColouredScreenText(expected.cells, false));
}

TEST(Edit, TypingInColoursEachGlyphSetAndTheCharacterTable) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.txt"});
  const auto& pane = *editing.pane;
  pane.Keys({"H", "i", "C-f", "e", "C-b", "1"});
  pane.Keys({"Y", "o", "C-f", "c", "C-b", "0", "C-k", "!"});
  pane.Keys({"é"}, true);  // typed in UTF-8, written as its code page 437 code
  pane.Keys({"Enter"});
  pane.Keys({"C-f", "7", "C-k"});
  for (const char* set : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}) {
    pane.Keys({"C-g", set, "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Enter"});
  }
  // The table: down four rows and right once from character 0 is "A".
  pane.Keys({"C-a", "Down", "Down", "Down", "Down", "Right", "Enter"});
  ASSERT_TRUE(pane.WaitForText(" 12:2 "));
  editing.SaveAndQuit();
  Expected expected;
  expected.Put(1, 1, "Hi", 0x07).Put(1, 3, "Yo", 0x1E).Put(1, 5, "!\x82", 0x8C);
  const std::vector<std::string> sets = {
      "\xDA\xBF\xC0\xD9\xC4\xB3\xC3\xB4\xC2\xC1", "\xC9\xBB\xC8\xBC\xCD\xBA\xCC\xB9\xCB\xCA",
      "\xB0\xB1\xB2\xDB\xDF\xDC\xDD\xDE\xFE\xFA", "\xD5\xB8\xD4\xBE\xCD\xB3\xC6\xB5\xD1\xCF",
      "\xD6\xB7\xD3\xBD\xC4\xBA\xC7\xB6\xD2\xD0", "\xC5\xCE\xD8\xD7\xC4\xCD\xB3\xBA\xFE\xF9",
      "\x18\x19\x1A\x1B\x12\x1D\x1E\x1F\x10\x11", "\x01\x02\x03\x04\x05\x06\x07\x09\x0F\x0E",
      "\xF8\xF1\xFD\xF6\xF7\xF0\xFB\xAB\xAC\xEC", "\xAE\xAF\x14\x15\x16\x7F\x13\xA8\xAD\x9C"};
  for (size_t set = 0; set < sets.size(); ++set) expected.Put(static_cast<int>(set) + 2, 1, sets[set], 0x07);
  expected.Put(12, 1, "A", 0x07);
  // Blinking light red on black is ~6: the mark-up can say it.
  ExpectShown(dir, "screen S new.txt", expected);
}

// One undo takes back a run of typing (ended here by a move) or a paste; the status line says
// what the next undo and redo take back. Esc and Ctrl-Z in one read (as a multiplexer's escape
// time delivers them) are an undo too.
TEST(Edit, UndoByTheActionRedoAndAMouseClick) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.img"});
  const auto& pane = *editing.pane;
  pane.Keys({"a", "b", "c", "Home", "X", "Y", "Z"});
  ASSERT_TRUE(pane.WaitForText("undo typing"));
  pane.Keys({"C-z"});
  ASSERT_TRUE(pane.WaitForText("redo typing"));
  pane.Keys({"C-z", "C-y"});
  editing.Click(5, 10);
  pane.Keys({"m", "n"});
  ASSERT_TRUE(pane.WaitForText(" 5:12 "));
  pane.Keys({"-H", "1b", "1a"});
  ASSERT_TRUE(pane.WaitForText(" 5:10 "));
  editing.SaveAndQuit();
  ExpectShown(dir, "image S new.img", Expected().Put(1, 1, "abc", 0x07));
}

// Esc before a key is the second way to the keys a terminal or a multiplexer keeps for itself:
// typed apart (the editor waits for the key after Esc however long it takes) or arriving in
// one read.
TEST(Edit, EscIsASecondWayToTheKeysATerminalKeeps) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.img"});
  const auto& pane = *editing.pane;
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitForText(" Esc-"));
  pane.Keys({"1"});                                                              // F1, typed apart
  pane.Keys({"-H", "1b", "32"});                                                 // Esc 2 in one write: F2
  pane.Keys({"Escape", "3"});                                                    // F3
  pane.Keys({"Escape", "b", "1", "x"});                                          // the background key
  pane.Keys({"Escape", "f", "e", "y"});                                          // the foreground key
  pane.Keys({"Escape", "a", "Down", "Down", "Down", "Down", "Right", "Enter"});  // the table
  pane.Keys({"Escape"});
  // Shown once the wait for the rest of a sequence is over: the key after it is still its second key.
  ASSERT_TRUE(pane.WaitForText(" Esc-"));
  pane.Keys({"4"});
  ASSERT_TRUE(pane.WaitForText(" 1:8 "));
  editing.SaveAndQuit();
  ExpectShown(dir, "image S new.img",
              Expected().Put(1, 1, "\xDA\xBF\xC0", 0x07).Put(1, 4, "x", 0x17).Put(1, 5, "yA\xD9", 0x1E));
}

// Ctrl-Space, or Esc Space, sets a mark from which plain arrows select.
TEST(Edit, CtrlSpaceMarksASelectionForPlainArrows) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.txt"});
  const auto& pane = *editing.pane;
  pane.Keys({"a", "b", "c", "Enter", "d", "e", "f", "Enter"});
  pane.Keys({"Up", "Up", "C-Space", "Right", "Down"});
  ASSERT_TRUE(pane.WaitForText(" MARK"));
  pane.Keys({"C-c", "Down", "Down", "C-v"});
  pane.Keys({"Up", "Up", "Up", "Right"});
  pane.Keys({"-H", "1b", "20"});  // Esc Space
  pane.Keys({"Down", "C-x"});
  ASSERT_TRUE(pane.WaitForText(" 2:3 "));
  editing.SaveAndQuit();
  Expected expected;
  expected.Put(1, 1, "ab", 0x07).Put(2, 1, "de", 0x07).Put(4, 2, "ab", 0x07).Put(5, 2, "de", 0x07);
  ExpectShown(dir, "screen S new.txt", expected);
}

// The editor draws on the alternate screen with the terminal's cursor on the cell being edited;
// once it has ended the terminal shows what it showed before.
TEST(Edit, TheAlternateScreenGivesTheTerminalBackAsItWas) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.txt"}, "LANG=C.UTF-8", "echo shown before the editor");
  const auto& pane = *editing.pane;
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  pane.Keys({"a", "b", "Enter", "c"});
  ASSERT_TRUE(pane.WaitForText(" 2:2 "));
  EXPECT_TRUE(
      pane.WaitFor([&] { return pane.CursorRow() == 2 && pane.CursorColumn() == 2; }, "the cursor on row 2, column 2"));
  pane.Keys({"C-q"});
  ASSERT_TRUE(pane.WaitForText("Save changes?"));
  pane.Keys({"n"});
  EXPECT_EQ(pane.WaitForExit(), 0);
  EXPECT_TRUE(pane.WaitFor(
      [&] {
        const std::vector<std::string> rows = pane.Rows();
        return rows.size() >= 2 && rows[0] == "shown before the editor" && rows[1] == "PROMPT>" &&
               std::all_of(rows.begin() + 2, rows.end(), [](const std::string& row) { return row.empty(); });
      },
      "the shell's rows as they were, and nothing of the editor"));
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
}

// On a terminal too small the notice names the editor.
TEST(Edit, TheSizeNoticeNamesTheEditor) {
  e2e::ScratchDir dir;
  e2e::TmuxOptions options;
  options.binary = WADPACK_BINARY;
  options.arguments = {"edit", "new.txt"};
  options.rows = 24;
  const e2e::TmuxPlayer pane(dir.path(), options);
  ASSERT_TRUE(pane.WaitUntilPlayerReads());
  EXPECT_TRUE(pane.WaitForText("Terminal too small: wadpack edit needs 80x25, this one is 80x24"));
  pane.Keys({"C-q"});
  EXPECT_EQ(pane.WaitForExit(), 0);
}

TEST(Edit, SelectionsByShiftArrowsAndByDragCopyCutPasteAndRecolour) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.txt"});
  const auto& pane = *editing.pane;
  pane.Keys({"a", "b", "c", "Enter", "d", "e", "f", "Enter"});
  // Shift+arrows over "bc" and "ef", copied and pasted at row 4.
  pane.Keys({"Up", "Up", "Right", "S-Down", "S-Right", "C-c", "Down", "Down", "Home", "C-v"});
  // A drag from "ab" over two rows, cut, and pasted at row 7 column 10.
  editing.Mouse('M', 0, 1, 1);
  editing.Mouse('M', 32, 2, 2);
  editing.Mouse('m', 0, 2, 2);
  pane.Keys({"C-x"});
  editing.Click(7, 10);
  pane.Keys({"C-v"});
  // Row 4's pasted cells recoloured yellow on blue.
  pane.Keys({"C-f", "e", "C-b", "1"});
  editing.Click(4, 1);
  pane.Keys({"S-Right", "S-Down", "C-e"});
  ASSERT_TRUE(pane.WaitForText(" 5:2 "));
  editing.SaveAndQuit();
  Expected expected;
  expected.Put(1, 3, "c", 0x07).Put(2, 3, "f", 0x07);
  expected.Put(4, 1, "bc", 0x1E).Put(5, 1, "ef", 0x1E);
  expected.Put(7, 10, "ab", 0x07).Put(8, 10, "de", 0x07);
  ExpectShown(dir, "screen S new.txt", expected);
}

TEST(Edit, LineModeJoinsABox) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"box.txt"});
  const auto& pane = *editing.pane;
  // A box four wide and three high with a line down its middle, the middle one double.
  pane.Keys({"C-l", "Right", "Right", "Right", "Down", "Down", "Left", "Left", "Left", "Up", "Up"});
  pane.Keys({"C-l", "Right", "C-l", "C-d", "Down", "Down"});
  ASSERT_TRUE(pane.WaitForText(" 3:2 "));
  editing.SaveAndQuit();
  Expected expected;
  expected.Put(1, 1, "\xDA\xD2\xC4\xBF", 0x07).Put(2, 1, "\xB3\xBA \xB3", 0x07).Put(3, 1, "\xC0\xD0\xC4\xD9", 0x07);
  ExpectShown(dir, "screen S box.txt", expected);
}

TEST(Edit, QuitAsksOnlyWhenThereAreUnsavedChanges) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("old.txt"), "old\n");
  {
    const Editing editing(dir, {"old.txt"});
    editing.pane->Keys({"C-q"});
    EXPECT_EQ(editing.pane->WaitForExit(), 0);
    // The terminal is as it was: settings, no mouse reports, the cursor shown.
    EXPECT_EQ(editing.pane->SttyAfter(), editing.pane->SttyBefore());
    EXPECT_EQ(editing.pane->Format("#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}"), "001");
  }
  {
    const Editing editing(dir, {"old.txt"});
    const auto& pane = *editing.pane;
    pane.Keys({"n", "e", "w", "C-q"});
    ASSERT_TRUE(pane.WaitForText("Save changes? (y/n, Esc to go on editing)"));
    pane.Keys({"Escape"});
    ASSERT_TRUE(pane.WaitForText("Save changes?", false));
    pane.Keys({"C-q"});
    ASSERT_TRUE(pane.WaitForText("Save changes?"));
    pane.Keys({"n"});
    EXPECT_EQ(pane.WaitForExit(), 0);
    EXPECT_EQ(e2e::ReadFile(dir.File("old.txt")), "old\n");
  }
  {
    const Editing editing(dir, {"old.txt"});
    const auto& pane = *editing.pane;
    pane.Keys({"n", "e", "w", "C-q"});
    ASSERT_TRUE(pane.WaitForText("Save changes?"));
    pane.Keys({"y"});
    EXPECT_EQ(pane.WaitForExit(), 0);
    EXPECT_EQ(e2e::ReadFile(dir.File("old.txt")), "new\n");
  }
}

TEST(Edit, ASignalEndsItWithTheTerminalGivenBack) {
  e2e::ScratchDir dir;
  const Editing editing(dir, {"new.txt"});
  const auto& pane = *editing.pane;
  pane.Keys({"x", "C-l"});
  ASSERT_TRUE(pane.WaitForText("LINE-"));
  kill(pane.PlayerPid(), SIGTERM);
  EXPECT_EQ(pane.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(pane.SttyAfter(), pane.SttyBefore());
  EXPECT_EQ(pane.Format("#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}"), "001");
  // The unsaved "x" is kept beside the file, which is not made.
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.txt")));
  EXPECT_EQ(e2e::ReadFile(dir.File("new.txt.save")), "x\n");
}

// A closed terminal hangs up on the editor (the end of its input, the kernel's SIGHUP when
// the pane's shell ends), with SIGHUP caught or ignored as under nohup: the work is kept
// beside the file and the editor ends.
TEST(Edit, AClosedTerminalKeepsUnsavedWorkBesideTheFile) {
  for (const char* before : {"", "trap '' HUP"}) {
    SCOPED_TRACE(before);
    e2e::ScratchDir dir;
    e2e::WriteFile(dir.File("old.txt"), "old\n");
    e2e::WriteFile(dir.File("old.txt.save"), "kept\n");
    const Editing editing(dir, {"old.txt"}, "LANG=C.UTF-8", before);
    const auto& pane = *editing.pane;
    pane.Keys({"n", "e", "w"});
    ASSERT_TRUE(pane.WaitForText("*changed"));
    const int pid = pane.PlayerPid();
    pane.KillPane();
    EXPECT_TRUE(e2e::Eventually([&] { return kill(pid, 0) != 0; })) << "the editor still runs";
    EXPECT_TRUE(std::filesystem::exists(dir.File("old.txt.save.1")));
    EXPECT_EQ(e2e::ReadFile(dir.File("old.txt.save.1")), "new\n");
    EXPECT_EQ(e2e::ReadFile(dir.File("old.txt.save")), "kept\n");
    EXPECT_EQ(e2e::ReadFile(dir.File("old.txt")), "old\n");
    // The pane's shell ignores the hang-up as well, and waits on: ended here rather than by
    // the harness's wait for leftovers, which only a fault should need.
    for (const int left : e2e::ProcessesIn(dir.path())) kill(left, SIGKILL);
  }
}

TEST(Edit, AReadOnlyFileIsRefusedAndKept) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("old.txt"), "old\n");
  chmod(dir.File("old.txt").c_str(), 0444);
  const Editing editing(dir, {"old.txt"});
  const auto& pane = *editing.pane;
  pane.Keys({"x", "C-s"});
  EXPECT_TRUE(pane.WaitForText("Not saved: old.txt is read-only"));
  pane.Keys({"C-q"});
  ASSERT_TRUE(pane.WaitForText("Save changes?"));
  pane.Keys({"n"});
  EXPECT_EQ(pane.WaitForExit(), 0);
  EXPECT_EQ(e2e::ReadFile(dir.File("old.txt")), "old\n");
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(file.path().filename().string().starts_with(".wadplay-")) << "left behind: " << file.path();
  }
}

// The pane's first 25 rows, glyphs and colours, once two captures in a row agree.
std::vector<std::string> CanvasRows(const e2e::TmuxPlayer& pane) {
  std::vector<std::string> rows;
  std::string last;
  e2e::Eventually([&] {
    const std::string now = pane.ScreenWithColours();
    const bool settled = now == last;
    last = now;
    return settled;
  });
  std::istringstream lines(last);
  for (std::string line; rows.size() < 25 && std::getline(lines, line);) rows.push_back(line);
  return rows;
}

TEST(Edit, TheSampleScreensAreDrawnAsThePlayerDrawsThemAndSavedUnchanged) {
  struct Case {
    std::string name;
    std::string file;
    std::string environment;  // without a UTF-8 locale both draw the ASCII stand-ins
  };
  const std::vector<Case> screens = {
      {"USERSCRN", "main.txt", "LANG=C.UTF-8"},    {"EXITSCRN", "exit.txt", "LANG=C.UTF-8"},
      {"WELCOME", "welcome.txt", "LANG=C.UTF-8"},  {"HELP", "help1.txt", "LANG=C.UTF-8"},
      {"HELP2", "help2.txt", "LANG=C.UTF-8"},      {"COMMAND", "command.txt", "LANG=C.UTF-8"},
      {"EXPORTED", "export.txt", "LANG=C.UTF-8"},  {"INPUT", "input.txt", "LANG=C.UTF-8"},
      {"PAUSE", "pause.txt", "LANG=C.UTF-8"},      {"COLOURS", "colours.txt", "LANG=C.UTF-8"},
      {"USERSCRN", "main.txt", "LANG=C LC_ALL=C"}, {"COLOURS", "colours.txt", "LANG=C LC_ALL=C"}};
  for (const Case& screen : screens) {
    SCOPED_TRACE(screen.name + " in " + screen.environment);
    e2e::ScratchDir dir;
    for (const auto& source : std::filesystem::directory_iterator(std::string(WADPLAY_SAMPLE_DIR))) {
      std::filesystem::copy_file(source.path(), dir.File(source.path().filename().string()));
    }
    const std::string before = e2e::ReadFile(dir.File(screen.file));
    // The player shows the screen as its main screen, in a pane of the same size.
    e2e::WriteFile(dir.File("one.manifest"), "screen USERSCRN " + screen.file + "\n");
    ASSERT_EQ(
        e2e::RunWithPipes({WADPACK_BINARY, "build", "one.manifest", "ONE.WAD"}, dir.path(), "", e2e::kWaitMs).status,
        0);
    e2e::TmuxOptions options;
    options.binary = WADPLAY_BINARY;
    options.arguments = {"ONE.WAD"};
    options.rows = 26;
    options.environment = screen.environment;
    std::vector<std::string> played;
    {
      const e2e::TmuxPlayer player(dir.path(), options);
      ASSERT_TRUE(player.WaitUntilPlayerReads());
      played = CanvasRows(player);
      player.Keys({"Escape"});
      player.WaitForExit();
    }
    const Editing editing(dir, {"sample.manifest", screen.name}, screen.environment);
    EXPECT_EQ(CanvasRows(*editing.pane), played);
    editing.SaveAndQuit();
    EXPECT_EQ(e2e::ReadFile(dir.File(screen.file)), before);
  }
}

// Art in the style the art editors save: a SAUCE record with a comment, CP437 shades and
// blocks, colour changes, cursor moves and CR LF line ends.
std::string RealisticArt() {
  std::string art = "\x1b[0m\x1b[2J\x1b[1;1H";
  art += "\x1b[1;37;44m \xDA\xC4\xC4\xC4\xBF \x1b[0;36m\xB0\xB1\xB2\xDB\x1b[5;31m\xDC\xDF\x1b[0m\r\n";
  art += "\x1b[1;33m \xB3\x1b[0;30;47mART\x1b[1;33;40m\xB3\x1b[10C\x1b[35m\xFE\xFE\xFE\r\n";
  art += "\x1b[37m \xC0\xC4\xC4\xC4\xD9\x1b[0m\r\n";
  for (int row = 4; row <= 30; ++row)
    art += "\x1b[" + std::to_string(30 + row % 8) + "mline " + std::to_string(row) + "\r\n";
  std::string comment = "COMNT";
  comment += std::string("drawn for the editor's tests").append(64 - 28, ' ');
  std::string sauce = testing_support::Sauce(80, false);
  sauce[104] = 1;  // one comment line
  return art + "\x1a" + comment + sauce;
}

TEST(Edit, AnsiArtSavedUnchangedAndTallArtKeptWhole) {
  e2e::ScratchDir dir;
  const std::string art = RealisticArt();
  e2e::WriteFile(dir.File("art.ans"), art);
  {
    const Editing editing(dir, {"art.ans"});
    editing.SaveAndQuit();
    EXPECT_EQ(e2e::ReadFile(dir.File("art.ans")), art);
  }
  // Changed on its last row, reached by a screen down: every row stays, SAUCE and all.
  {
    e2e::WriteFile(dir.File("talk.manifest"), "ansi ART art.ans 6\n");
    const Editing editing(dir, {"talk.manifest", "ART"});
    const auto& pane = *editing.pane;
    EXPECT_TRUE(pane.WaitForText("shows 6-30"));
    pane.Keys({"NPage", "Home", "C-f", "a", "!"});
    ASSERT_TRUE(pane.WaitForText(" 30:2 "));
    editing.SaveAndQuit();
  }
  const std::string saved = e2e::ReadFile(dir.File("art.ans"));
  const pack::AnsiImport before = pack::ImportAnsi(art, 6);
  const pack::AnsiImport after = pack::ImportAnsi(saved, 6);
  ASSERT_EQ(after.problem, "");
  EXPECT_EQ(after.rows, 30);
  EXPECT_EQ(pack::ImportAnsi(saved, 1).image, pack::ImportAnsi(art, 1).image);  // rows 1-25 as they were
  std::string wanted = before.image;
  wanted[wad::kImageHeaderBytes + 2 * (24 * 80)] = '!';
  wanted[wad::kImageHeaderBytes + 2 * (24 * 80) + 1] = 0x0A;
  EXPECT_EQ(after.image, wanted);
  // The comment and the record as they were, but for the art's size and its row count.
  EXPECT_NE(saved.find(art.substr(art.size() - 128 - 69, 69 + 90)), std::string::npos);
  std::string record = saved.substr(saved.size() - 128);
  record.replace(90, 4, art.substr(art.size() - 128 + 90, 4));
  record.replace(98, 2, art.substr(art.size() - 128 + 98, 2));
  EXPECT_EQ(record, art.substr(art.size() - 128));
}

}  // namespace

namespace {

// iCE art in the editor: its bright backgrounds are on the terminal as bright backgrounds
// (SGR 100-107, not blinking), and an edit elsewhere writes every one of them back.
TEST(Edit, IceArtShowsItsBrightBackgroundsAndKeepsThem) {
  e2e::ScratchDir dir;
  const std::string art = "\x1b[5;44mBB\x1b[0mC\x1a" + testing_support::Sauce(80, true);
  e2e::WriteFile(dir.File("ice.ans"), art);
  const Editing editing(dir, {"ice.ans"});
  const auto& pane = *editing.pane;
  std::vector<std::vector<e2e::ShownCell>> rows;
  const bool bright = e2e::Eventually([&] {
    rows = e2e::ParseCells(pane.ScreenWithColours());
    return !rows.empty() && rows[0].size() >= 3 && rows[0][0].background == "104" && rows[0][1].background == "104";
  });
  ASSERT_TRUE(bright) << pane.ScreenWithColours();
  EXPECT_FALSE(rows[0][0].blink);
  EXPECT_TRUE(rows[0][2].background.empty() || rows[0][2].background == "40") << rows[0][2].background;
  pane.Keys({"End", "Right", "!"});
  ASSERT_TRUE(pane.WaitForText("!"));
  editing.SaveAndQuit();
  const pack::AnsiArt saved = pack::ReadAnsiArt(e2e::ReadFile(dir.File("ice.ans")));
  ASSERT_EQ(saved.problem, "");
  EXPECT_TRUE(saved.brightBackgrounds[0]);
  EXPECT_TRUE(saved.brightBackgrounds[1]);
  EXPECT_FALSE(saved.brightBackgrounds[2]);
}

}  // namespace
