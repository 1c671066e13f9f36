// The author's loop: a manifest played straight from its sources, and with --watch every save
// of a source, or every new container, followed on the screen, a broken one named on the last
// row while the last good presentation plays on. Nothing it builds is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::FullScreen;
using testing_support::KeyDefData;
using Clock = std::chrono::steady_clock;

// A save is followed within a second (the bench measures it); on a loaded machine the test
// allows more.
constexpr int kFollowMs = 5000;

// A directory with the sources, and TMPDIR inside it, where the player's private copies go.
struct Sources {
  e2e::ScratchDir dir;
  std::string temporary = dir.File("tmp");
  Sources() {
    std::filesystem::create_directory(temporary);
    e2e::WriteFile(dir.File("main.txt"), "first version\n");
    e2e::WriteFile(dir.File("help.txt"), "the help page\n");
    e2e::WriteFile(dir.File("talk.manifest"), Manifest("main.txt", "H"));
  }
  static std::string Manifest(const std::string& mainScreen, const std::string& helpKey) {
    // The greeting appends a line to greeted.txt each time it runs.
    return "screen USERSCRN " + mainScreen + "\nscreen HELP help.txt\nkey " + helpKey + " show HELP\nkey " + helpKey +
           " wait\nkey first run echo \">> greeted.txt\"\n";
  }
  e2e::TmuxOptions Options(const std::vector<std::string>& arguments) const {
    e2e::TmuxOptions options;
    options.binary = WADPLAY_BINARY;
    options.arguments = arguments;
    options.environment = "LANG=C.UTF-8 TMPDIR=" + temporary;
    return options;
  }
  // As an editor that saves by rename writes the file.
  void SaveByRename(const std::string& name, const std::string& text) const {
    e2e::WriteFile(dir.File(name + ".swp"), text);
    ASSERT_EQ(std::rename(dir.File(name + ".swp").c_str(), dir.File(name).c_str()), 0);
  }
  // Nothing of the player's is left: no TempFile here, no private copy under TMPDIR.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("ntem", 0) == 0) left.push_back(entry.path().string());
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary)) {
      left.push_back(entry.path().string());
    }
    return left;
  }
};

std::string LastRow(const e2e::TmuxPlayer& player) {
  const std::vector<std::string> rows = player.Rows();
  return rows.size() >= 25 ? rows[24] : "";
}

bool LastRowReversed(const e2e::TmuxPlayer& player) {
  const auto rows = e2e::ParseCells(player.ScreenWithColours());
  return rows.size() >= 25 && !rows[24].empty() && rows[24][0].reverse;
}

// Waits for the text after a save, and says how long the save took to show.
testing::AssertionResult Follows(const e2e::TmuxPlayer& player, const std::string& text, bool present = true) {
  const Clock::time_point saved = Clock::now();
  testing::AssertionResult seen = player.WaitForText(text, present, kFollowMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - saved).count();
  if (seen) return testing::AssertionSuccess() << "followed in " << took << " ms";
  return seen;
}

TEST(Live, AWatchedManifestFollowsEverySaveAndNamesABrokenLineUntilItIsFixed) {
  Sources sources;
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.manifest"}));
  ASSERT_TRUE(player.WaitForText("first version")) << player.Screen();
  EXPECT_TRUE(sources.LeftBehind().size() == 1 && sources.LeftBehind()[0].ends_with("ntem1.$$W"));

  e2e::WriteFile(sources.dir.File("main.txt"), "edited in place\n");
  EXPECT_TRUE(Follows(player, "edited in place"));
  sources.SaveByRename("main.txt", "saved by rename\n");
  EXPECT_TRUE(Follows(player, "saved by rename"));
  // One TempFile for the user screen, whichever it is now.
  EXPECT_EQ(sources.LeftBehind().size(), 1u);

  // The key table: help moves from H to J (and the main screen says so, once it is in force).
  e2e::WriteFile(sources.dir.File("moved.txt"), "help is on J\n");
  sources.SaveByRename("talk.manifest", Sources::Manifest("moved.txt", "J"));
  ASSERT_TRUE(Follows(player, "help is on J"));
  player.Keys({"h"});
  player.Keys({"j"});
  ASSERT_TRUE(player.WaitForText("the help page")) << player.Screen();
  player.Keys({"x"});
  ASSERT_TRUE(player.WaitForText("help is on J")) << player.Screen();

  // While a key's definitions run (here a wait), a save waits for them to end.
  player.Keys({"j"});
  ASSERT_TRUE(player.WaitForText("the help page")) << player.Screen();
  e2e::WriteFile(sources.dir.File("moved.txt"), "help is still on J\n");
  EXPECT_FALSE(player.WaitForText("help is still on J", true, 1500)) << player.Screen();
  player.Keys({"x"});
  EXPECT_TRUE(Follows(player, "help is still on J"));

  // A broken line: named on the last row, in reverse video; the last good presentation plays.
  e2e::WriteFile(sources.dir.File("talk.manifest"), Sources::Manifest("moved.txt", "J") + "frob\n");
  ASSERT_TRUE(Follows(player, "talk.manifest:6: unknown line frob")) << player.Screen();
  EXPECT_TRUE(LastRowReversed(player)) << player.ScreenWithColours();
  EXPECT_NE(player.Screen().find("help is still on J"), std::string::npos) << player.Screen();
  player.Keys({"j"});
  EXPECT_TRUE(player.WaitForText("the help page")) << player.Screen();
  player.Keys({"x"});
  ASSERT_TRUE(player.WaitForText("help is still on J")) << player.Screen();
  // A screen file that is missing is the packer's message too.
  e2e::WriteFile(sources.dir.File("talk.manifest"), Sources::Manifest("gone.txt", "J"));
  EXPECT_TRUE(Follows(player, "talk.manifest:1:")) << player.Screen();
  EXPECT_NE(LastRow(player).find("gone.txt"), std::string::npos) << player.Screen();

  // Fixed: the notice goes with the good build.
  sources.SaveByRename("talk.manifest", Sources::Manifest("main.txt", "J"));
  EXPECT_TRUE(Follows(player, "talk.manifest:", false));
  EXPECT_TRUE(player.WaitForText("saved by rename")) << player.Screen();
  EXPECT_EQ(LastRow(player), "") << player.Screen();

  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
  // The greeting ran at the start only, not again with each presentation loaded since.
  EXPECT_EQ(e2e::ReadFile(sources.dir.File("greeted.txt")), "\n");
}

TEST(Live, AWatchedContainerFollowsARebuildByRenameAndARewriteInPlace) {
  Sources sources;
  const auto containerSaying = [](const std::string& text) {
    return Container({{"KEYDEF", KeyDefData({})}, {"USERSCRN", FullScreen(' ', 0x07, {text})}});
  };
  const std::string container = sources.dir.File("talk.wad");
  e2e::WriteFile(container, containerSaying("as packed first"));
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.wad"}));
  ASSERT_TRUE(player.WaitForText("as packed first")) << player.Screen();

  sources.SaveByRename("talk.wad", containerSaying("rebuilt and renamed"));
  EXPECT_TRUE(Follows(player, "rebuilt and renamed"));
  e2e::WriteFile(container, containerSaying("rewritten in place"));
  EXPECT_TRUE(Follows(player, "rewritten in place"));

  // What the start-up checks refuse is named; what plays is the copy taken of the last good one.
  e2e::WriteFile(container, "not a container");
  EXPECT_TRUE(Follows(player, "talk.wad is not a valid Tavrin WAD file.")) << player.Screen();
  EXPECT_NE(player.Screen().find("rewritten in place"), std::string::npos) << player.Screen();
  e2e::WriteFile(container, containerSaying("good again"));
  EXPECT_TRUE(Follows(player, "good again"));
  EXPECT_EQ(LastRow(player), "") << player.Screen();

  // Ended by a signal: nothing left either.
  ASSERT_EQ(kill(player.PlayerPid(), SIGTERM), 0);
  EXPECT_EQ(player.WaitForExit(), 128 + SIGTERM) << player.Screen();
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

TEST(Live, AWatchedContainerIsNeverReplacedByAnExport) {
  // What plays is a copy, but the container under its name is still the container.
  Sources sources;
  const std::string container = Container({{"KEYDEF", KeyDefData({{'E', 3, "NOTES", "talk.wad"}})},
                                           {"USERSCRN", FullScreen(' ', 0x07, {"exports"})},
                                           {"NOTES", "stored text\n"}});
  e2e::WriteFile(sources.dir.File("talk.wad"), container);
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.wad"}));
  ASSERT_TRUE(player.WaitForText("exports")) << player.Screen();
  player.Keys({"e"});
  EXPECT_EQ(player.WaitForExit(), 55) << player.Screen();
  EXPECT_EQ(e2e::ReadFile(sources.dir.File("talk.wad")), container);
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

TEST(Live, AManifestPlaysOrSaysWhyItDoesNotBeforeAnythingIsDrawn) {
  Sources sources;
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"talk.manifest"}));
  ASSERT_TRUE(player.WaitForText("first version")) << player.Screen();
  player.Keys({"h"});
  EXPECT_TRUE(player.WaitForText("the help page")) << player.Screen();
  ASSERT_EQ(kill(player.PlayerPid(), SIGTERM), 0);
  EXPECT_EQ(player.WaitForExit(), 128 + SIGTERM) << player.Screen();
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});

  // Standard error has the packer's messages, line by line; standard output nothing at all.
  e2e::WriteFile(sources.dir.File("talk.manifest"), "screen USERSCRN main.txt\nfrob\nkey H show\n");
  const e2e::ProcessResult run =
      e2e::RunWithPipes({"sh", "-c", "TMPDIR=tmp exec \"$0\" talk.manifest 2>stderr.txt", WADPLAY_BINARY},
                        sources.dir.path(), "", e2e::kWaitMs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  const std::string said = e2e::ReadFile(sources.dir.File("stderr.txt"));
  EXPECT_EQ(said.rfind("talk.manifest:2: error: unknown line frob", 0), 0u) << said;
  EXPECT_NE(said.find("\ntalk.manifest:3: error: "), std::string::npos) << said;
  EXPECT_NE(said.find("wadplay: 2 errors in talk.manifest; nothing played\n"), std::string::npos) << said;
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});

  // A manifest that is a FIFO (nothing would ever be written into it) or a device (it never
  // ends) is refused at once, with a status of 1, with --watch or without.
  ASSERT_EQ(mkfifo(sources.dir.File("fifo.manifest").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", sources.dir.File("zero.manifest").c_str()), 0);
  const std::pair<std::string, std::string> refusals[] = {{"fifo.manifest", "a FIFO"}, {"zero.manifest", "a device"}};
  for (const auto& [manifest, kind] : refusals) {
    for (const std::string watch : {"", "--watch"}) {
      SCOPED_TRACE(manifest + " " + watch);
      const e2e::ProcessResult refused = e2e::RunWithPipes(
          {"sh", "-c", "TMPDIR=tmp exec \"$0\" $1 " + manifest + " 2>stderr.txt", WADPLAY_BINARY, watch},
          sources.dir.path(), "", e2e::kWaitMs);
      EXPECT_FALSE(refused.timedOut);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(e2e::ReadFile(sources.dir.File("stderr.txt")),
                "wadplay: cannot read " + manifest + ": not a regular file (" + kind + ")\n");
    }
  }
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

TEST(Live, AWatchedManifestThatDoesNotBuildYetWaitsForTheSaveThatMendsIt) {
  Sources sources;
  e2e::WriteFile(sources.dir.File("talk.manifest"), Sources::Manifest("later.txt", "H"));
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.manifest"}));
  ASSERT_TRUE(player.WaitForText("talk.manifest:1: cannot read later.txt")) << player.Screen();
  EXPECT_TRUE(LastRowReversed(player)) << player.ScreenWithColours();
  // The file that was missing is watched too: making it mends the build.
  sources.SaveByRename("later.txt", "made at last\n");
  ASSERT_TRUE(Follows(player, "made at last"));
  EXPECT_EQ(LastRow(player), "") << player.Screen();
  player.Keys({"h"});
  EXPECT_TRUE(player.WaitForText("the help page")) << player.Screen();
  player.Keys({"x"});
  ASSERT_TRUE(player.WaitForText("made at last")) << player.Screen();

  // After a failed build as after the first: the file it now lacks is followed.
  e2e::WriteFile(sources.dir.File("talk.manifest"), Sources::Manifest("other.txt", "H"));
  ASSERT_TRUE(Follows(player, "talk.manifest:1: cannot read other.txt")) << player.Screen();
  e2e::WriteFile(sources.dir.File("other.txt"), "written in place\n");
  EXPECT_TRUE(Follows(player, "written in place"));
  EXPECT_EQ(LastRow(player), "") << player.Screen();

  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  // The first keys ran once, with the first presentation that built.
  EXPECT_EQ(e2e::ReadFile(sources.dir.File("greeted.txt")), "\n");
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

TEST(Live, AnExportOfAPlayedManifestNeverWritesOverTheManifestOrItsSources) {
  for (const std::string target : {"main.txt", "talk.manifest", "./notes.txt"}) {
    SCOPED_TRACE(target);
    Sources sources;
    e2e::WriteFile(sources.dir.File("notes.txt"), "stored text\n");
    const std::string manifest = "screen USERSCRN main.txt\nentry NOTES notes.txt\nkey E export NOTES " + target + "\n";
    e2e::WriteFile(sources.dir.File("talk.manifest"), manifest);
    e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"talk.manifest"}));
    ASSERT_TRUE(player.WaitForText("first version")) << player.Screen();
    player.Keys({"e"});
    EXPECT_EQ(player.WaitForExit(), 55) << player.Screen();
    EXPECT_EQ(e2e::ReadFile(sources.dir.File("main.txt")), "first version\n");
    EXPECT_EQ(e2e::ReadFile(sources.dir.File("talk.manifest")), manifest);
    EXPECT_EQ(e2e::ReadFile(sources.dir.File("notes.txt")), "stored text\n");
    EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
  }
}

// Allocation that fails while the manifest is read (under an address-space limit) ends the
// player with a message and status 1, not an abort. The limit leaves a small manifest room
// to play (it needs under 15 MiB) and this one none: at 60 MiB it sometimes fitted.
TEST(Live, OutOfMemoryIsSaidWithStatus1) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves a sanitized build no room to start";
#else
  Sources sources;
  std::string comments;
  for (int line = 0; line < 150000; ++line) comments += "#" + std::string(98, 'x') + "\n";
  e2e::WriteFile(sources.dir.File("huge.manifest"), comments);
  const e2e::ProcessResult run = e2e::RunWithPipes(
      {"sh", "-c", "ulimit -v 30720; TMPDIR=tmp exec \"$0\" huge.manifest 2>stderr.txt", WADPLAY_BINARY},
      sources.dir.path(), "", e2e::kWaitMs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(e2e::ReadFile(sources.dir.File("stderr.txt")), "wadplay: out of memory\n");
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
#endif
}

// A writer that keeps the file open and writes every 50 ms never lets the events pause: the
// presentation still follows, at the latest 300 ms after the first write, not only once the
// writes stop.
TEST(Live, WritesThatKeepComingStillShowWhileTheyGoOn) {
  Sources sources;
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.manifest"}));
  ASSERT_TRUE(player.WaitForText("first version")) << player.Screen();
  std::atomic<bool> stop = false;
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    std::FILE* file = std::fopen(sources.dir.File("main.txt").c_str(), "r+");
    for (int write = 10; file != nullptr && !stop && write < 99; ++write) {
      std::rewind(file);
      std::fprintf(file, "version %d\n", write);
      std::fflush(file);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    writing = false;
    if (file != nullptr) std::fclose(file);
  });
  // The writes go on for more than 4 s.
  const bool followed = player.WaitForText("version ", true, 3000);
  const bool whileWriting = writing;
  stop = true;
  writer.join();
  EXPECT_TRUE(followed) << player.Screen();
  EXPECT_TRUE(whileWriting) << "shown only once the writes stopped";
}

// A container that faults while it loads (its second key table holds 120 keys) is refused:
// the old presentation plays on whole, its key table and its directory with it.
TEST(Live, ARefusedReloadKeepsTheWholeOldPresentationItsKeysIncluded) {
  Sources sources;
  const std::string old = Container({{"KEYDEF", KeyDefData({{'H', 1, "HELP", ""}, {'H', 9, "", ""}})},
                                     {"USERSCRN", FullScreen(' ', 0x07, {"the old one"})},
                                     {"HELP", FullScreen(' ', 0x07, {"its help page"})}});
  e2e::WriteFile(sources.dir.File("talk.wad"), old);
  e2e::TmuxPlayer player(sources.dir.path(), sources.Options({"--watch", "talk.wad"}));
  ASSERT_TRUE(player.WaitForText("the old one")) << player.Screen();
  sources.SaveByRename("talk.wad", Container({{"KEYDEF", KeyDefData({{'J', 1, "OTHER", ""}})},
                                              {"KEYDEF", KeyDefData({}, 120)},
                                              {"USERSCRN", FullScreen(' ', 0x07, {"the refused one"})},
                                              {"OTHER", FullScreen(' ', 0x07, {"not this"})}}));
  ASSERT_TRUE(Follows(player, "talk.wad: Errorlevel 9 while loading it")) << player.Screen();
  player.Keys({"j"});
  player.Keys({"h"});
  EXPECT_TRUE(player.WaitForText("its help page")) << player.Screen();
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForText("the old one")) << player.Screen();
  EXPECT_EQ(player.Screen().find("not this"), std::string::npos) << player.Screen();
  player.Keys({"Escape"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
}

// A private copy that cannot be written whole (here past a file size limit) leaves nothing,
// says why, and the signals that end a run still end it at once.
TEST(Live, AFailedWriteOfThePrivateCopyLeavesNothingAndTheEndingSignalsStillEndTheRun) {
  Sources sources;
  e2e::TmuxOptions options = sources.Options({"--watch", "talk.manifest"});
  options.before = "ulimit -f 64";  // KiB: the first build and the TempFiles fit
  e2e::TmuxPlayer player(sources.dir.path(), options);
  ASSERT_TRUE(player.WaitForText("first version")) << player.Screen();
  e2e::WriteFile(sources.dir.File("big.bin"), std::string(1 << 20, 'b'));
  sources.SaveByRename("talk.manifest", Sources::Manifest("main.txt", "H") + "entry BIG big.bin\n");
  ASSERT_TRUE(Follows(player, "cannot write the private copy: File too large")) << player.Screen();
  const std::vector<std::string> left = sources.LeftBehind();
  EXPECT_TRUE(left.size() == 1 && left[0].ends_with("ntem1.$$W")) << testing::PrintToString(left);
  ASSERT_EQ(kill(player.PlayerPid(), SIGTERM), 0);
  EXPECT_EQ(player.WaitForExit(10000), 128 + SIGTERM) << player.Screen();
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

// Starts the player on the manifest with TMPDIR set, and kills it with SIGKILL as soon as its
// private copy is open and not yet whole. False when the build had ended first.
bool KilledMidBuild(const Sources& sources, int64_t size) {
  const std::string big = sources.dir.File("big.bin");
  if (truncate(big.c_str(), size) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(sources.dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TMPDIR", sources.temporary.c_str(), 1);
    execl(WADPLAY_BINARY, WADPLAY_BINARY, "big.manifest", nullptr);
    _exit(127);
  }
  bool killed = false;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (int polls = 0; !killed && polls < 20000; ++polls) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
      std::error_code unreadable;
      const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
      struct stat status {};
      if ((target.starts_with(sources.temporary + "/") || target.starts_with("/memfd:")) &&
          stat(entry.path().c_str(), &status) == 0 && status.st_size > 0 && status.st_size < size) {
        killed = kill(pid, SIGKILL) == 0;
        break;
      }
    }
    if (error) break;  // it has ended
  }
  int status = 0;
  if (!killed) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return killed;
}

TEST(Live, ASigkillDuringThePrivateBuildLeavesNothing) {
  Sources sources;
  e2e::WriteFile(sources.dir.File("big.manifest"), "screen USERSCRN main.txt\nentry BIG big.bin\n");
  e2e::WriteFile(sources.dir.File("big.bin"), "");
  bool killed = false;
  // A machine fast enough to finish first gets a larger file.
  for (int64_t size = int64_t{256} << 20; !killed && size <= (int64_t{2} << 30) - (int64_t{1} << 20); size *= 2) {
    killed = KilledMidBuild(sources, size);
  }
  ASSERT_TRUE(killed) << "the build always ended before the kill";
  EXPECT_EQ(sources.LeftBehind(), std::vector<std::string>{});
}

}  // namespace
