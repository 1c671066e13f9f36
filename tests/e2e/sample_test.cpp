// The sample presentation as a newcomer meets it: packed by the build, listed by wadpack,
// and played through its whole menu on a real terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.h"

namespace {

e2e::ScratchDir& CopyOfSample(e2e::ScratchDir& dir) {
  e2e::WriteFile(dir.File("SAMPLE.WAD"), e2e::ReadFile(WADPLAY_SAMPLE_WAD));
  return dir;
}

std::vector<std::string> TempFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with("ntem")) names.push_back(name);
  }
  return names;
}

TEST(Sample, WadpackListsItWithoutAComplaint) {
  e2e::ScratchDir dir;
  const e2e::ProcessResult listed =
      e2e::RunWithPipes({WADPACK_BINARY, "list", WADPLAY_SAMPLE_WAD}, dir.path(), "", e2e::kWaitMs);
  EXPECT_EQ(listed.status, 0) << listed.output;
  for (const char* name : {"KEYDEF", "USERSCRN", "EXITSCRN", "HELP", "NOTES"}) {
    EXPECT_NE(listed.output.find(name), std::string::npos) << name;
  }
  EXPECT_NE(listed.output.find("first       show       \"WELCOME\""), std::string::npos) << listed.output;
}

TEST(Sample, EveryMenuKeyWorks) {
  e2e::ScratchDir dir;
  CopyOfSample(dir);
  e2e::TmuxOptions options;
  options.binary = WADPLAY_BINARY;
  e2e::TmuxPlayer player(dir.path(), options);

  // The greeting runs before the menu and waits for a key.
  ASSERT_TRUE(player.WaitForText("Press any key to begin"));
  player.Keys({"x"});
  ASSERT_TRUE(player.WaitForText("Pick a page"));
  // The menu's last row is drawn last: only then is the screen the whole menu.
  ASSERT_TRUE(player.WaitForText("packed by wadpack"));
  const std::vector<std::string> menu = player.Rows();
  const std::string colours = player.ScreenWithColours();
  EXPECT_NE(colours.find("\x1b[44m        WADPLAY"), std::string::npos) << "white on blue title";
  EXPECT_NE(colours.find("\x1b[5m"), std::string::npos) << "blinking text";
  ASSERT_FALSE(menu.empty());
  EXPECT_NE(menu.front().find("╔═════"), std::string::npos);

  // H: two help pages, each until a key.
  player.Keys({"h"});
  EXPECT_TRUE(player.WaitForText("page 1 of 2"));
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForText("page 2 of 2"));
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // C: a command's output stays until a key; then the menu covers all of it. The greeting's
  // TempFile went once it was shown: the main screen's is the second.
  player.Keys({"c"});
  EXPECT_TRUE(player.WaitForText("ntem2.$$W"));
  EXPECT_NE(player.Screen().find("SAMPLE.WAD"), std::string::npos);
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // E: the stored file is written here and shown by a command.
  player.Keys({"e"});
  EXPECT_TRUE(player.WaitForText("This text was stored in SAMPLE.WAD"));
  const e2e::ProcessResult stored =
      e2e::RunWithPipes({WADPACK_BINARY, "extract", WADPLAY_SAMPLE_WAD, "NOTES", "-"}, dir.path(), "", e2e::kWaitMs);
  EXPECT_EQ(e2e::ReadFile(dir.File("wadplay-notes.txt")), stored.output);
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // I: the typed line reaches the command as one word, never as shell code.
  player.Keys({"i"});
  EXPECT_TRUE(player.WaitForText("What is your name?"));
  player.Keys({"Ada O'Brien; echo pwned"}, true);
  player.Keys({"Enter"});
  EXPECT_TRUE(player.WaitForText("Hello, Ada O'Brien; echo pwned"));
  for (const std::string& row : player.Rows()) EXPECT_NE(row.substr(0, 5), "pwned");
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // P: a countdown that returns to the menu by itself.
  player.Keys({"p"});
  EXPECT_TRUE(player.WaitForText("A timed countdown"));
  EXPECT_TRUE(player.WaitForText("Go!"));
  EXPECT_TRUE(player.WaitForRows(menu));

  // M: the colours page and a line printed live, blinking included.
  player.Keys({"m"});
  EXPECT_TRUE(player.WaitForText("Live from print: blinking"));
  EXPECT_NE(player.ScreenWithColours().find("\x1b[5m"), std::string::npos);
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // Space does nothing: the next key is taken at once.
  player.Keys({"Space", "h"});
  EXPECT_TRUE(player.WaitForText("page 1 of 2"));
  player.Keys({"x", "x"});
  EXPECT_TRUE(player.WaitForRows(menu));

  // Esc: the exit screen stays, the TempFiles are gone, the export stays.
  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_NE(player.Screen().find("Thanks for taking the tour"), std::string::npos) << player.Screen();
  EXPECT_TRUE(TempFilesIn(dir.path()).empty());
  EXPECT_TRUE(std::filesystem::exists(dir.File("wadplay-notes.txt")));
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

}  // namespace
