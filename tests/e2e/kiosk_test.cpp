// The player as a kiosk: working in a directory of its own (-C) wherever it is started, and a
// cursor that stays hidden (--hide-cursor) but where something is typed or a command runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using testing_support::Container;
using testing_support::FullScreen;
using testing_support::KeyDefData;

// Plays small containers in a tmux terminal and judges the player by what it leaves on disk, by
// its exit status and by tmux's cursor flag. Each test makes its own ScratchDir, writes a
// container there and starts the player with Options, then alternates keys with waits, so that a
// file or flag is checked once the screen or the disk shows the step was reached. Start-ups that
// must be refused go through RunWithPipes instead, which hands back status and output. Existence
// is tested on the link itself, so a dangling symlink counts as present too.
bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

e2e::TmuxOptions Options(const std::vector<std::string>& arguments) {
  e2e::TmuxOptions options;
  options.binary = WADPLAY_BINARY;
  options.arguments = arguments;
  return options;
}

TEST(Kiosk, WorksInTheDirectoryOfMinusCAndFindsTheContainerFromWhereItStarted) {
  const std::string container = Container({{"KEYDEF", KeyDefData({{'E', 3, "NOTES", "exported.txt"},
                                                                  {'R', 2, "pwd", ">where.txt"},
                                                                  {'H', 1, "HELP", ""},
                                                                  {'H', 9, "", ""}})},
                                           {"USERSCRN", FullScreen(' ', 0x07, {"kiosk menu"})},
                                           {"HELP", FullScreen(' ', 0x07, {"kiosk help"})},
                                           {"NOTES", "stored text\n"}});
  e2e::ScratchDir dir;
  std::filesystem::create_directory(dir.File("shows"));
  std::filesystem::create_directory(dir.File("work"));
  ASSERT_EQ(chmod(dir.File("work").c_str(), 0755), 0);  // whatever the umask: only its owner writes there
  e2e::WriteFile(dir.File("shows/MY.WAD"), container);
  // Both relative: the directory to the start, and the container to the start as well.
  e2e::TmuxPlayer player(dir.path(), Options({"-C", "work", "shows/MY.WAD"}));
  ASSERT_TRUE(player.WaitForText("kiosk menu")) << player.Screen();
  EXPECT_TRUE(Exists(dir.File("work/ntem1.$$W")));
  player.Keys({"e", "r", "h"});
  ASSERT_TRUE(player.WaitForText("kiosk help"));
  ASSERT_TRUE(player.WaitFor([&] { return Exists(dir.File("work/where.txt")); }, "the command wrote where.txt"));
  EXPECT_EQ(e2e::ReadFile(dir.File("work/exported.txt")), "stored text\n");
  EXPECT_EQ(e2e::ReadFile(dir.File("work/where.txt")), std::filesystem::canonical(dir.File("work")).string() + "\n");

  // The lock is the working directory's: a second player there is refused, wherever it starts.
  const e2e::ProcessResult second = e2e::RunWithPipes(
      {WADPLAY_BINARY, "--directory=" + dir.File("work"), dir.File("shows/MY.WAD")}, "/", "", e2e::kWaitMs);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("Another player is running in this directory!"), std::string::npos) << second.output;

  player.Keys({"x"});
  ASSERT_TRUE(player.WaitForText("kiosk menu"));
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  for (const char* name : {"ntem1.$$W", "ntem2.$$W", "exported.txt", "where.txt"}) {
    EXPECT_FALSE(Exists(dir.File(name))) << name << " was written where the player started";
    EXPECT_FALSE(Exists(dir.File(std::string("shows/") + name))) << name << " was written beside the container";
  }
  EXPECT_FALSE(Exists(dir.File("work/ntem1.$$W")));
  EXPECT_FALSE(Exists(dir.File("work/ntem2.$$W")));
}

// A directory that is missing, cannot be written, or that someone else can write into (who could
// swap an exported script before it runs, or plant a TempFile) is refused.
TEST(Kiosk, ADirectoryThatIsMissingCannotBeWrittenOrIsOthersIsRefusedWithStatusOne) {
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({})}}));
  e2e::WriteFile(dir.File("a-file"), "");
  std::filesystem::create_directory(dir.File("locked"));
  // As root every directory can be written: the refused one is then tried as nobody.
  const bool root = geteuid() == 0;
  std::vector<std::string> asLockedOut;
  if (root) {
    // nobody may pass through the scratch directory to its locked one, not write there.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    asLockedOut = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
  }
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  std::vector<std::string> locked = asLockedOut;
  locked.insert(locked.end(), {WADPLAY_BINARY, "-C", dir.File("locked"), dir.File("SAMPLE.WAD")});
  std::vector<Case> cases = {
      {{WADPLAY_BINARY, "-C", "nowhere"}, "wadplay: cannot work in nowhere: No such file or directory\n"},
      {{WADPLAY_BINARY, "-Ca-file"}, "wadplay: cannot work in a-file: Not a directory\n"},
      {locked, "wadplay: cannot work in " + dir.File("locked") + ": files cannot be made there (Permission denied)\n"},
  };
  for (const char* mode : {"0777", "1777", "0770", "0730", "0703", "1703"}) {
    const std::string shared = std::string("shared-") + mode;
    std::filesystem::create_directory(dir.File(shared));
    ASSERT_EQ(chmod(dir.File(shared).c_str(), static_cast<mode_t>(std::stoi(mode, nullptr, 8))), 0);
    cases.push_back(
        {{WADPLAY_BINARY, "-C", shared},
         "wadplay: cannot work in " + shared + ": others than its owner can write into it (mode " + mode + ")\n"});
  }
  if (root) {
    std::filesystem::create_directory(dir.File("nobodys"));
    ASSERT_EQ(chmod(dir.File("nobodys").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.File("nobodys").c_str(), 65534, 65534), 0);
    cases.push_back({{WADPLAY_BINARY, "--directory=nobodys"},
                     "wadplay: cannot work in nobodys: it belongs to another user (uid 65534), who can change what is "
                     "in it\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    shell.insert(shell.end(), c.argv.begin(), c.argv.end());
    const e2e::ProcessResult result = e2e::RunWithPipes(shell, dir.path(), "", e2e::kWaitMs);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.message);
  }
  EXPECT_FALSE(Exists(dir.File("locked/ntem1.$$W")));
  EXPECT_FALSE(Exists(dir.File("shared-0777/ntem1.$$W")));
}

TEST(Kiosk, AHiddenCursorShowsOnlyWhileALineIsTypedOrACommandRuns) {
  // R's two strings form one command: it creates running, then loops until go exists, so the test
  // decides how long it lasts.
  const std::string container =
      Container({{"KEYDEF", KeyDefData({{'I', 4, "5", "10"},
                                        {'I', 6, "10", ""},
                                        {'R', 2, "touch running;", "while [ ! -e go ]; do sleep 0.05; done"}})},
                 {"USERSCRN", FullScreen(' ', 0x07, {"kiosk menu"})}});
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), container);
  {
    // The baseline without the option. The inner scope ends this player before the next starts in
    // the same directory, where a second one would be refused.
    e2e::TmuxPlayer shown(dir.path(), Options({}));
    ASSERT_TRUE(shown.WaitUntilPlayerReads());
    ASSERT_TRUE(shown.WaitForText("kiosk menu"));
    EXPECT_EQ(shown.Format("#{cursor_flag}"), "1");
    shown.Keys({"C-q"});
    EXPECT_EQ(shown.WaitForExit(), 0) << shown.Screen();
  }

  e2e::TmuxPlayer player(dir.path(), Options({"--hide-cursor"}));
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  // Polls the flag, since the cursor may change a moment after the text that was waited for.
  const auto cursorIs = [&](const char* flag, const std::string& when) {
    return player.WaitFor([&] { return player.Format("#{cursor_flag}") == flag; },
                          std::string("the cursor ") + (flag[0] == '1' ? "shown " : "hidden ") + when);
  };
  ASSERT_TRUE(player.WaitForText("kiosk menu"));
  EXPECT_TRUE(cursorIs("0", "at the menu"));
  player.Keys({"i"});
  EXPECT_TRUE(cursorIs("1", "in the input field"));
  player.Keys({"a", "b", "Enter"});
  EXPECT_TRUE(cursorIs("0", "after the field"));
  player.Keys({"r"});
  ASSERT_TRUE(player.WaitFor([&] { return Exists(dir.File("running")); }, "the command runs"));
  EXPECT_TRUE(cursorIs("1", "while the command runs"));
  e2e::WriteFile(dir.File("go"), "");
  const int pid = player.PlayerPid();
  // Both conditions are needed: the child must be gone and the terminal back in raw mode before
  // the cursor is expected to be hidden again.
  ASSERT_TRUE(player.WaitFor([&] { return !e2e::HasChildren(pid) && player.TerminalRaw(); }, "the command ended"));
  EXPECT_TRUE(cursorIs("0", "once the player has the terminal back"));
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_EQ(player.Format("#{cursor_flag}"), "1");  // shown again for the shell
}

// Players started in one directory at once, round after round, each ending soon after it took
// the lock: never two of them play at a time (each one's first command would find the other's
// mark), and once they are all gone nothing is left, the lock file neither.
TEST(Kiosk, PlayersStartedTogetherPlayOneAtATimeAndLeaveNothing) {
  e2e::ScratchDir dir;
  e2e::WriteFile(
      dir.File("SAMPLE.WAD"),
      Container({{"KEYDEF", KeyDefData({{0, 2, "mkdir inside||", "echo x>>overlaps;sleep .05;rmdir inside"}})}}));
  const std::string rounds =
      "for round in $(seq 20); do for i in 1 2 3 4 5 6 7 8; do \"$0\" </dev/null >/dev/null 2>&1 & done; wait; done; "
      "ls -A";
  const e2e::ProcessResult result = e2e::RunWithPipes({"sh", "-c", rounds, WADPLAY_BINARY}, dir.path(), "", 120000);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(Exists(dir.File("overlaps"))) << e2e::ReadFile(dir.File("overlaps"));
  EXPECT_EQ(result.output, "SAMPLE.WAD\n");
}

// A paste of characters the console has no code for rings the bell once, and the field takes
// the Enter behind them at once (each one's beep held the field about 220 ms before).
TEST(Kiosk, APasteOfRefusedCharactersDoesNotHoldTheField) {
  const std::string container = Container({{"KEYDEF", KeyDefData({{'I', 6, "10", ""}, {'I', 2, "touch", "ran"}})},
                                           {"USERSCRN", FullScreen(' ', 0x07, {"kiosk menu"})}});
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), container);
  e2e::TmuxPlayer player(dir.path(), Options({"--hide-cursor"}));
  ASSERT_TRUE(player.WaitForText("kiosk menu"));
  player.Keys({"i"});
  ASSERT_TRUE(player.WaitFor([&] { return player.Format("#{cursor_flag}") == "1"; }, "the field reads"));
  std::string paste;
  for (int i = 0; i < 300; ++i) paste += "\u4e2d";  // a CJK character: code page 437 has none
  const auto sent = std::chrono::steady_clock::now();
  player.Keys({paste + "\r"}, true);
  ASSERT_TRUE(player.WaitFor([&] { return Exists(dir.File("ran")); }, "the field's command ran"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::printf("300 refused characters and Enter: the command ran after %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_LT(took.count(), 1000);
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
}

// The kiosk unit as systemd runs it: booted in a container (systemd-nspawn, over the machine's
// own /usr) whose console is the tmux pane. The menu plays there under all of the unit's
// hardening, its command runs in the runtime directory, and it is started again after every
// exit, more often than systemd's default start limit would allow.
std::vector<std::string> NspawnArguments(const std::vector<std::string>& more) {
  std::vector<std::string> arguments = {
      "-q",
      "-D",
      "/",
      "--volatile=yes",
      "--register=no",
      "--keep-unit",
      "-M",
      "kiosk-test-" + std::to_string(getpid()),
      "--bind-ro=" + std::filesystem::path(WADPLAY_BINARY).parent_path().string() + ":/opt/wadplay"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Why a container cannot be booted here ("" when one can): one is booted that writes a file and
// powers off.
std::string WhyNoContainerBoots(const e2e::ScratchDir& dir) {
  if (geteuid() != 0) return "systemd-nspawn needs root";
  if (access("/usr/bin/systemd-nspawn", X_OK) != 0)
    return "systemd-nspawn is not installed (Debian's systemd-container)";
  std::filesystem::create_directory(dir.File("out"));
  e2e::WriteFile(dir.File("probe.service"),
                 "[Service]\nType=oneshot\nExecStart=/bin/sh -c 'echo up > /out/up; systemctl --no-block poweroff'\n");
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>&1", "sh", "/usr/bin/systemd-nspawn"};
  for (const std::string& argument :
       NspawnArguments({"--console=pipe", "--bind=" + dir.File("out") + ":/out",
                        "--bind-ro=" + dir.File("probe.service") + ":/etc/systemd/system/probe.service", "-b",
                        "systemd.wants=probe.service"})) {
    argv.push_back(argument);
  }
  const e2e::ProcessResult probe = e2e::RunWithPipes(argv, dir.path(), "", 90000);
  if (Exists(dir.File("out/up"))) return "";
  return "systemd-nspawn cannot boot a container here (status " + std::to_string(probe.status) + "): " + probe.output;
}

TEST(Kiosk, TheUnitPlaysTheMenuInABootedContainerAndStartsItAgainAfterEveryExit) {
  e2e::ScratchDir dir;
  if (const std::string why = WhyNoContainerBoots(dir); !why.empty()) GTEST_SKIP() << why;
  e2e::WriteFile(dir.File("kiosk.wad"),
                 Container({{"KEYDEF", KeyDefData({{'R', 2, "echo ran in", "$PWD"},
                                                   {'R', 9, "", ""},
                                                   {'N', 2, "python3 -c", "'from socket import*;socket()'&&echo net"},
                                                   {'N', 9, "", ""}})},
                            {"USERSCRN", FullScreen(' ', 0x07, {"kiosk menu"})}}));
  std::string unit = e2e::ReadFile(WADPLAY_KIOSK_UNIT);
  const size_t player = unit.find("/usr/bin/wadplay");
  ASSERT_NE(player, std::string::npos);
  unit.replace(player, std::string("/usr/bin/wadplay").size(), "/opt/wadplay/wadplay");
  e2e::WriteFile(dir.File("wadplay-kiosk@.service"), unit);
  // The container's console is the pane; the unit takes it in place of its login prompt.
  e2e::TmuxOptions options;
  options.binary = "/usr/bin/systemd-nspawn";
  options.arguments = NspawnArguments(
      {"--console=interactive", "--bind-ro=" + dir.File("kiosk.wad") + ":/etc/wadplay/kiosk.wad",
       "--bind-ro=" + dir.File("wadplay-kiosk@.service") + ":/etc/systemd/system/wadplay-kiosk@.service", "-b",
       "systemd.wants=wadplay-kiosk@console.service", "systemd.mask=console-getty.service", "systemd.firstboot=off",
       "systemd.show_status=false"});
  e2e::TmuxPlayer container(dir.path(), options);
  ASSERT_TRUE(container.WaitForText("kiosk menu", true, 90000));
  container.Keys({"r"});
  EXPECT_TRUE(container.WaitForText("ran in /run/wadplay-kiosk/console"));
  container.Keys({"x"});
  // The network stays for the commands: an Internet socket can be made.
  if (access("/usr/bin/python3", X_OK) == 0) {
    ASSERT_TRUE(container.WaitForText("ran in", false));
    container.Keys({"n"});
    EXPECT_TRUE(container.WaitForText("net"));
    container.Keys({"x"});
  }
  // Six quick exits: systemd's default allows five starts in ten seconds.
  for (int exits = 0; exits < 6; ++exits) {
    SCOPED_TRACE("exit " + std::to_string(exits + 1));
    ASSERT_TRUE(container.WaitForText("kiosk menu"));
    container.Keys({"Escape"});
    ASSERT_TRUE(container.WaitForText("kiosk menu", false));
  }
  EXPECT_TRUE(container.WaitForText("kiosk menu"));
  // The container halts on SIGTERM.
  kill(container.PlayerPid(), SIGTERM);
  EXPECT_EQ(container.WaitForExit(90000), 0) << container.Screen();
}

// A menu key runs an interactive program and the visitor types its shell escape. Without
// --restricted the escape runs the command (so the test reaches it); with it nothing is made
// and the program says that it will not: less that the command is not available, vi (which
// takes a refusing SHELL as its sign to run restricted) that shell commands are not allowed.
struct Escape {
  const char* name;
  const char* program;  // needed on the test machine
  char menuKey;
  // Typed one after another: the first is the escape, refused at once when restricted; when
  // not, `between` shows before the second is typed ("" for no wait).
  std::vector<std::string> steps;
  const char* between;
  const char* shownFirst;  // what shows once the program runs
  const char* refusal;
};

void PrintTo(const Escape& escape, std::ostream* out) { *out << escape.name; }

class KioskEscape : public ::testing::TestWithParam<Escape> {};

const Escape kEscapes[] = {
    {"less_bang", "/usr/bin/less", 'L', {"!", "touch pwned\r"}, "", "note one", "Command not available"},
    {"less_v", "/usr/bin/less", 'L', {"v", ":!touch pwned\r"}, "\"notes.txt\"", "note one", "Command not available"},
    {"man_bang", "/usr/bin/man", 'M', {"!", "touch pwned\r"}, "", "PAGE TEXT", "Command not available"},
    {"vi", "/usr/bin/vi", 'V', {":!touch pwned\r"}, "", "note one", "not allowed"},
};

TEST_P(KioskEscape, LeadsNowhereOnlyWhenRestricted) {
  const Escape& escape = GetParam();
  if (access(escape.program, X_OK) != 0) GTEST_SKIP() << escape.program << " is not installed";
  const std::string container = Container(
      {{"KEYDEF",
        KeyDefData({{'L', 2, "less", "notes.txt"}, {'M', 2, "man", "-l page.1"}, {'V', 2, "vi", "notes.txt"}})},
       {"USERSCRN", FullScreen(' ', 0x07, {"kiosk menu"})}});
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "with --restricted" : "without --restricted");
    e2e::ScratchDir dir;
    e2e::WriteFile(dir.File("SAMPLE.WAD"), container);
    e2e::WriteFile(dir.File("notes.txt"), "note one\nnote two\n");
    e2e::WriteFile(dir.File("page.1"), ".TH PAGE 1\n.SH NAME\npage \\- PAGE TEXT\n");
    e2e::TmuxOptions options =
        Options(restricted ? std::vector<std::string>{"--restricted"} : std::vector<std::string>{});
    // The programs' own defaults, whatever the test was started with; their files go to the
    // test's directory.
    options.environment =
        "-u PAGER -u MANPAGER -u VISUAL -u EDITOR -u LESSSECURE -u LESS LANG=C.UTF-8 SHELL=/bin/sh HOME=" + dir.path();
    e2e::TmuxPlayer player(dir.path(), options);
    ASSERT_TRUE(player.WaitForText("kiosk menu"));
    player.Keys({std::string(1, static_cast<char>(escape.menuKey + 'a' - 'A'))}, true);
    ASSERT_TRUE(player.WaitForText(escape.shownFirst));
    for (size_t step = 0; step < escape.steps.size(); ++step) {
      player.Keys({escape.steps[step]}, true);
      if (step > 0) continue;
      // Seen before anything else is typed, which would draw over it.
      if (restricted) {
        EXPECT_TRUE(player.WaitForText(escape.refusal));
      } else if (escape.between[0] != '\0') {
        ASSERT_TRUE(player.WaitForText(escape.between));
      }
    }
    if (!restricted) {
      EXPECT_TRUE(player.WaitFor([&] { return Exists(dir.File("pwned")); }, "the escape ran its command"));
    }
    // Out of the editor and the pager, back to the menu: their quit commands mean nothing there.
    const int pid = player.PlayerPid();
    const auto menuAgain = [&] { return !e2e::HasChildren(pid) && player.TerminalRaw(); };
    for (int tries = 0; tries < 5; ++tries) {
      player.Keys({"\r:qa!\r"}, true);
      if (e2e::Eventually(menuAgain, 3000)) break;
    }
    ASSERT_TRUE(player.WaitFor(menuAgain, "the program ended"));
    ASSERT_TRUE(player.WaitForText("kiosk menu"));
    EXPECT_EQ(Exists(dir.File("pwned")), !restricted);
    player.Keys({"C-q"});
    EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, KioskEscape, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

}  // namespace
