// The processes a command starts and the terminal it leaves: the command runs in its own
// process group in the terminal's foreground, ends with the player, and cannot leave the
// terminal in another mode. A file-size limit and a hang-up end the run as faults and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/container_builder.h"

namespace {

using e2e::Eventually;
using testing_support::Container;
using testing_support::KeyDefData;
using testing_support::KeyRecord;

// What /proc says of a process.
struct Process {
  int pid = 0;
  char state = '?';
  int group = 0;
  int foregroundGroup = 0;  // of its controlling terminal
};

Process StatOf(int pid) {
  Process process;
  const std::string stat = e2e::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return process;
  std::istringstream fields(stat.substr(name + 2));
  int parent = 0;
  int session = 0;
  int terminal = 0;
  fields >> process.state >> parent >> process.group >> session >> terminal >> process.foregroundGroup;
  process.pid = pid;
  return process;
}

// The live processes of `directory` (the test's own) whose command line starts with
// `commandLine`: the same command run by another test or another run of the suite elsewhere
// is none of them.
std::vector<Process> Running(const std::string& directory, const std::string& commandLine) {
  std::vector<Process> found;
  for (const int pid : e2e::ProcessesIn(directory)) {
    if (e2e::CommandLine(pid).rfind(commandLine, 0) != 0) continue;
    const Process process = StatOf(pid);
    if (process.pid != 0 && process.state != 'Z' && process.state != 'X') found.push_back(process);
  }
  return found;
}

// Keys typed after a command wait for the player's own settings: a terminal still set for the
// command would echo them.
testing::AssertionResult WaitForPlayerSettings(const e2e::TmuxPlayer& player) {
  return player.WaitFor([&] { return player.TerminalRaw(); }, "the player has its terminal settings back");
}

KeyRecord Prints(int16_t key, const std::string& text) { return KeyRecord{key, 5, "", text}; }

class Processes : public ::testing::Test {
 protected:
  // A key that runs a shell script: the stored fields are too short for the command lines here.
  KeyRecord Runs(int16_t key, const std::string& script) {
    const std::string name = std::string("key") + static_cast<char>(key) + ".sh";
    e2e::WriteFile(dir.File(name), script + "\n");
    return KeyRecord{key, 2, "sh", name};
  }
  void Write(const std::vector<KeyRecord>& keys) {
    e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData(keys)}}));
  }
  e2e::TmuxOptions Options() const {
    e2e::TmuxOptions options;
    options.binary = WADPLAY_BINARY;
    return options;
  }
  std::vector<Process> Running(const std::string& commandLine) const { return ::Running(dir.path(), commandLine); }
  // The one live process of this test running `commandLine`, waited for; pid 0 (a failure
  // that shows what was seen) when none came.
  Process FindOne(const e2e::TmuxPlayer& player, const std::string& commandLine) const {
    std::vector<Process> found;
    EXPECT_TRUE(player.WaitFor([&] { return (found = Running(commandLine)).size() == 1; },
                               "one process runs \"" + commandLine + "\""))
        << found.size() << " do";
    return found.size() == 1 ? found[0] : Process{};
  }
  // Kills what the test left running in its directory, on purpose or after a failure, so
  // that nothing outlives it.
  void TearDown() override {
    for (const int pid : e2e::ProcessesIn(dir.path())) kill(pid, SIGKILL);
  }
  e2e::ScratchDir dir;
};

TEST_F(Processes, NothingACommandStartedOutlivesThePlayer) {
  struct Case {
    const char* name;
    const char* command;  // starts a process whose command line begins with `marker`
    const char* marker;
    int signals;  // SIGTERMs sent to the player
  };
  const Case cases[] = {
      // The outer shell ends at the first signal; its child, which ignores it, is orphaned.
      {"an orphan that ignores SIGTERM", "sh -c 'trap \"\" TERM; sleep 71.25 & wait'", "sleep 71.25", 1},
      {"the same, signalled twice", "sh -c 'trap \"\" TERM; sleep 71.5 & wait'", "sleep 71.5", 2},
      {"a process in a session of its own", "setsid sh -c 'trap \"\" TERM; sleep 71.75' & wait", "sleep 71.75", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Write({Runs('C', std::string("echo RUNNING; ") + test.command)});
    e2e::TmuxPlayer player(dir.path(), Options());
    ASSERT_TRUE(player.WaitUntilPlayerReads());
    player.Keys({"c"});
    ASSERT_TRUE(player.WaitForText("RUNNING")) << player.Screen();
    ASSERT_NE(FindOne(player, test.marker).pid, 0) << "the command's process did not start";
    const int pid = player.PlayerPid();
    ASSERT_GT(pid, 0);
    for (int i = 0; i < test.signals; ++i) ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(player.WaitForExit(), 128 + SIGTERM);
    EXPECT_TRUE(player.WaitFor([&] { return Running(test.marker).empty(); }, std::string(test.marker) + " has ended"));
    for (const Process& left : Running(test.marker)) kill(left.pid, SIGKILL);
  }
}

TEST_F(Processes, ACommandThatReturnsKeepsItsBackgroundProcesses) {
  Write({Runs('C', "sleep 72.25 > /dev/null 2>&1 & echo STARTED"), Prints('B', "BACK")});
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitForText("STARTED")) << player.Screen();
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"b"});
  ASSERT_TRUE(player.WaitForText("BACK")) << player.Screen();
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_EQ(Running("sleep 72.25").size(), 1u);
  // Kept, as it should be: ended here rather than by the harness's wait for leftovers.
  for (const Process& left : Running("sleep 72.25")) kill(left.pid, SIGKILL);
}

// Ctrl-C and Ctrl-Z go to the command's own group, which holds the terminal while it runs.
TEST_F(Processes, TheCommandHoldsTheTerminalAndCtrlZStopsItWithThePlayer) {
  Write({Runs('C', "echo RUNNING; sleep 73.25; echo AFTER"), Prints('B', "BACK")});
  e2e::TmuxOptions options = Options();
  options.jobControl = true;
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitForText("RUNNING")) << player.Screen();
  const int pid = player.PlayerPid();
  const Process command = FindOne(player, "sleep 73.25");
  ASSERT_NE(command.pid, 0);
  const Process playing = StatOf(pid);
  EXPECT_NE(command.group, playing.group);
  EXPECT_EQ(command.foregroundGroup, command.group);

  // Ctrl-Z stops the command, and the player with it: the shell has the terminal again.
  player.Keys({"C-z"});
  ASSERT_TRUE(
      player.WaitFor([&] { return std::filesystem::exists(dir.File("stopped")); }, "the shell saw the player stop"));
  EXPECT_EQ(StatOf(command.pid).state, 'T');
  EXPECT_EQ(StatOf(pid).state, 'T');
  // fg: the player gives the terminal to the command again and continues it.
  e2e::WriteFile(dir.File("resume"), "");
  EXPECT_TRUE(player.WaitFor(
      [&] {
        const Process now = StatOf(command.pid);
        return now.state == 'S' && now.foregroundGroup == command.group;
      },
      "the command runs again with the terminal"))
      << "the command's state " << StatOf(command.pid).state << ", foreground " << StatOf(command.pid).foregroundGroup;

  // Ctrl-C ends the command (and the shell that ran it, which saw it too), not the player.
  player.Keys({"C-c"});
  EXPECT_TRUE(player.WaitFor([&] { return Running("sleep 73.25").empty(); }, "the command has ended"));
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"b"});
  ASSERT_TRUE(player.WaitForText("BACK")) << player.Screen();
  EXPECT_EQ(player.Screen().find("AFTER"), std::string::npos);
  EXPECT_EQ(StatOf(pid).foregroundGroup, StatOf(pid).group);
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
}

// Modes a command sets are reset when the player takes the terminal back and at its end;
// the player goes on where the command left the cursor.
TEST_F(Processes, ACommandCannotLeaveTheTerminalInAnotherMode) {
  // Each mode while the player runs and after it: the player's own keypad transmit mode (the
  // smkx of tmux's TERM) is on while it runs, whatever the command left.
  struct Mode {
    const char* format;
    const char* whilePlaying;
    const char* after;
  };
  const Mode modes[] = {
      {"#{scroll_region_upper},#{scroll_region_lower}", "0,24", "0,24"},
      {"#{origin_flag}", "0", "0"},
      {"#{alternate_on}", "0", "0"},
      {"#{mouse_any_flag}#{mouse_standard_flag}#{mouse_sgr_flag}", "000", "000"},
      {"#{keypad_cursor_flag}#{keypad_flag}", "11", "00"},
      {"#{insert_flag}", "0", "0"},
      {"#{cursor_flag}", "1", "1"},
  };
  struct Case {
    const char* name;
    std::string command;
    std::string row;  // the row where the command's output ends, with the player's text after it
    int rowNumber;
  };
  const Case cases[] = {
      // Row 3 of the region 5-10 in origin mode is row 7 of the screen.
      {"scroll region and origin mode", "printf '\\033[5;10r\\033[?6h\\033[3;1HCMDOUT'", "CMDOUTqqBACK", 7},
      // The alternate screen goes with what the command wrote on it; the cursor stays.
      {"alternate screen, mouse, keys, insert, line drawing, hidden cursor",
       "printf 'MAIN\\033[?1049h\\033[2;1HALTOUT\\033[?1000h\\033[?1006h\\033[?2004h\\033[?1h\\033=\\033[4h'"
       "'\\033(0\\033)0\\016\\033[?25l'",
       "MAIN", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Write({Runs('C', test.command + "; touch ran"), Prints('B', "qqBACK"), Prints('Z', "zz")});
    e2e::TmuxPlayer player(dir.path(), Options());
    ASSERT_TRUE(WaitForPlayerSettings(player));
    player.Keys({"c"});
    ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
    ASSERT_TRUE(WaitForPlayerSettings(player));
    player.Keys({"b"});
    ASSERT_TRUE(player.WaitForText("qqBACK")) << player.Screen();
    const std::vector<std::string> rows = player.Rows();
    ASSERT_GE(rows.size(), static_cast<size_t>(test.rowNumber + 1)) << player.Screen();
    if (test.rowNumber == 7) {
      EXPECT_EQ(rows[6], test.row) << player.Screen();
    } else {
      EXPECT_EQ(rows[0], "MAIN") << player.Screen();
      EXPECT_EQ(rows[1], "      qqBACK") << player.Screen();
    }
    for (const Mode& mode : modes) EXPECT_EQ(player.Format(mode.format), mode.whilePlaying) << mode.format;
    // Later frames land where they belong: the next text follows on the same row.
    player.Keys({"z"});
    ASSERT_TRUE(player.WaitForText("qqBACKzz")) << player.Screen();
    player.Keys({"C-q"});
    EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
    for (const Mode& mode : modes) EXPECT_EQ(player.Format(mode.format), mode.after) << mode.format;
    EXPECT_EQ(player.SttyBefore(), player.SttyAfter());
    std::filesystem::remove(dir.File("status"));
    std::filesystem::remove(dir.File("stty.after"));
    std::filesystem::remove(dir.File("ran"));
  }
}

// A command that turns bracketed paste on cannot leave it on for the next one, which would get
// every paste wrapped in ESC [ 200 ~ and ESC [ 201 ~.
TEST_F(Processes, ACommandCannotLeaveBracketedPasteOnForTheNext) {
  Write({Runs('C', "printf '\\033[?2004h'; touch ran"),
         Runs('D',
              "settings=$(stty -g); stty raw -echo; tmux set-buffer -b wadplay PASTE; "
              "tmux paste-buffer -p -b wadplay; dd bs=1 count=5 of=pasted 2>/dev/null; stty \"$settings\"")});
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"d"});
  ASSERT_TRUE(player.WaitFor([&] { return e2e::ReadFile(dir.File("pasted")).size() == 5; }, "the paste was read"));
  EXPECT_EQ(e2e::ReadFile(dir.File("pasted")), "PASTE");
}

// Keys typed while a command runs wait in the terminal; after it the player's cursor question
// is answered behind them (an Esc and the answer come as ESC ESC [r;cR). Every key counts.
TEST_F(Processes, KeysTypedDuringACommandAllCountInOrder) {
  Write({Runs('C', "touch started; until [ -e go ]; do sleep 0.02; done"), Runs('B', "touch pressed-b")});
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("started")); }, "the command runs"));
  player.Keys({"b", "Escape"});
  e2e::WriteFile(dir.File("go"), "");
  // B runs, then Esc ends the run: no key has to be pressed again.
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_TRUE(std::filesystem::exists(dir.File("pressed-b")));
}

// A signal that ends the run during a command: the player asks the terminal nothing on its
// way out, so no answer is left for the shell to read as typed input.
TEST_F(Processes, ASignalDuringACommandLeavesNoAnswerForTheShell) {
  Write({Runs('C', "touch started; sleep 74.25")});
  e2e::TmuxOptions options = Options();
  // What the terminal holds unread once the player has gone.
  options.after = "stty -icanon min 0 time 3; cat > unread; stty \"$(cat stty.after)\"";
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return Running("sleep 74.25").size() == 1; }, "the command runs"));
  const int pid = player.PlayerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(player.WaitForExit(), 128 + SIGTERM) << player.Screen();
  EXPECT_EQ(e2e::ReadFile(dir.File("unread")), "");
}

// A process a command left in the background writes over the screen later; the next key
// draws the user screen whole again, even when the writer has ended by then.
TEST_F(Processes, OutputOfABackgroundProcessGoesAtTheNextKey) {
  std::string menu;
  for (int cell = 0; cell < 2000; ++cell) menu += std::string{cell < 4 ? "MENU"[cell] : '.', 0x07};
  const KeyRecord later = Runs('C', "(until [ -e go ]; do sleep 0.02; done; printf '\\033[5;5HSTRAY') & touch ran");
  e2e::WriteFile(dir.File("SAMPLE.WAD"),
                 Container({{"KEYDEF", KeyDefData({later})}, {"USERSCRN", testing_support::ScreenImage(menu)}}));
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(player.WaitForText("MENU"));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
  ASSERT_TRUE(WaitForPlayerSettings(player));
  e2e::WriteFile(dir.File("go"), "");
  ASSERT_TRUE(player.WaitForText("STRAY"));
  ASSERT_TRUE(player.WaitFor([&] { return Running("sh keyC.sh").empty(); }, "the background process ended"));
  player.Keys({"x"});
  EXPECT_TRUE(player.WaitForText("STRAY", false));
  EXPECT_EQ(player.Rows()[4], std::string(80, '.')) << player.Screen();
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
}

// Ended from outside (a ctest timeout kills the test process), a test still ends its tmux
// server and its player.
TEST_F(Processes, ATestKilledMidwayLeavesNoServerAndNoPlayer) {
  Write({Prints('B', "BACK")});
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t test = fork();
  if (test == 0) {
    close(report[0]);
    e2e::TmuxPlayer player(dir.path(), Options());
    const int pids[2] = {player.WaitUntilPlayerReads() ? player.PlayerPid() : 0,
                         std::atoi(player.Format("#{pid}").c_str())};
    [[maybe_unused]] const ssize_t told = write(report[1], pids, sizeof pids);
    pause();
    _exit(0);
  }
  ASSERT_GT(test, 0);
  close(report[1]);
  int pids[2] = {0, 0};
  const ssize_t got = read(report[0], pids, sizeof pids);
  close(report[0]);
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof pids));
  ASSERT_GT(pids[0], 0);
  ASSERT_GT(pids[1], 0);
  const auto gone = [](int pid) {
    const std::string stat = e2e::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  EXPECT_TRUE(Eventually([&] { return gone(pids[0]); })) << "the player " << pids[0] << " still runs";
  EXPECT_TRUE(Eventually([&] { return gone(pids[1]); })) << "the tmux server " << pids[1] << " still runs";
  for (const int pid : pids) kill(pid, SIGKILL);
}

// A test's terminal that runs something surviving the hang-up its end brings (GNU screen
// detaches its session then, and the player goes on in it) ends that with the test too.
TEST_F(Processes, WhatATestsTerminalRanEndsWithTheTest) {
  if (access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed (package screen)";
  Write({Prints('B', "BACK")});
  e2e::WriteFile(dir.File("screenrc"), "startup_message off\n");
  e2e::TmuxOptions options = Options();
  options.binary = "/usr/bin/screen";
  options.environment += " SCREENDIR=" + dir.File("screens");
  options.arguments = {"-c", dir.File("screenrc"), WADPLAY_BINARY};
  {
    const e2e::TmuxPlayer player(dir.path(), options);
    ASSERT_TRUE(player.WaitFor([&] { return Running(WADPLAY_BINARY).size() == 1; }, "the player runs in GNU screen"));
  }
  EXPECT_EQ(e2e::ProcessesIn(dir.path()), std::vector<int>{});
}

// Autowrap, reverse video, the keyboard's report modes, the cursor's shape and the palette
// a command changes are reset as well, when the player takes the terminal back and at its end.
TEST_F(Processes, ACommandCannotLeaveWrapVideoKeyboardShapeOrPalette) {
  Write({Runs('C',
              "printf 'CMDMODES\\033[?7l\\033[?5h\\033[>4;2m\\033[>1u\\033[5 q\\033]4;1;rgb:00/ff/00\\033\\\\'; "
              "touch ran"),
         Prints('B', "BACK")});
  e2e::TmuxPlayer player(dir.path(), Options());
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.RecordOutput(dir.File("pane.out"));
  player.Keys({"c"});
  ASSERT_TRUE(player.WaitFor([&] { return std::filesystem::exists(dir.File("ran")); }, "the command ran"));
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"b"});
  ASSERT_TRUE(player.WaitForText("BACK")) << player.Screen();
  EXPECT_EQ(player.Format("#{wrap_flag}"), "1");
  player.Keys({"C-q"});
  EXPECT_EQ(player.WaitForExit(), 0) << player.Screen();
  EXPECT_EQ(player.Format("#{wrap_flag}"), "1");
  // What tmux does not report: each reset follows the command's output twice, when the
  // terminal is taken back and when it is given back. The palette's OSC ends with ST: mlterm
  // drops what follows one ended with BEL.
  const std::string resets[] = {"\x1b[?7h", "\x1b[?5l", "\x1b[>4m", "\x1b[=0;1u", "\x1b[0 q", "\x1b]104\x1b\\"};
  const auto times = [&](const std::string& reset) {
    const std::string out = e2e::ReadFile(dir.File("pane.out"));
    const size_t command = out.find("CMDMODES");
    int count = 0;
    for (size_t at = out.find(reset, command); command != std::string::npos && at != std::string::npos;
         at = out.find(reset, at + 1)) {
      ++count;
    }
    return count;
  };
  for (const std::string& reset : resets) {
    EXPECT_TRUE(Eventually([&] { return times(reset) >= 2; })) << "ESC" << reset.substr(1) << ": " << times(reset);
  }
  EXPECT_EQ(times("\x1b]104\x07"), 0);
}

// A file-size limit makes a write fail as a full disk, not kill the player with SIGXFSZ; the
// command the player runs gets the signal at its default.
TEST_F(Processes, AFileSizeLimitIsADiskFullFault) {
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({{'E', 3, "BIG", "BIG.OUT"},
                                                                           Runs('C',
                                                                                "head -c 40000 /dev/zero > CMD.OUT;"
                                                                                " echo CMD=$?")})},
                                                    {"BIG", std::string(40000, 'x')}}));
  e2e::TmuxOptions options = Options();
  options.before = "ulimit -f 16";
  e2e::TmuxPlayer player(dir.path(), options);
  ASSERT_TRUE(player.WaitUntilPlayerReads());
  player.Keys({"c"});
  // 128 + SIGXFSZ: the command was killed by the limit's signal.
  ASSERT_TRUE(player.WaitForText("CMD=153")) << player.Screen();
  ASSERT_TRUE(WaitForPlayerSettings(player));
  player.Keys({"e"});
  ASSERT_TRUE(player.WaitForText("Errorlevel")) << player.Screen();
  EXPECT_NE(player.Screen().find("61"), std::string::npos) << player.Screen();
  EXPECT_EQ(player.WaitForExit(), 61) << player.Screen();
}

// A terminal that is not the player's controlling terminal sends no SIGHUP when it closes:
// the end of its input alone says that it hung up.
TEST_F(Processes, EndOfInputOnATerminalIsAHangUp) {
  e2e::WriteFile(dir.File("SAMPLE.WAD"), Container({{"KEYDEF", KeyDefData({Prints('A', "READY")})}}));
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    e2e::DefaultSignalsForChild();
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    execl(WADPLAY_BINARY, WADPLAY_BINARY, nullptr);
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // Drains the player's output until it answered a key, then closes the terminal.
  std::string seen;
  bool closed = false;  // the player's side went away first
  ASSERT_EQ(write(master, "a", 1), 1);
  Eventually([&] {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) {
      char bytes[4096];
      const ssize_t got = read(master, bytes, sizeof bytes);
      if (got > 0) seen.append(bytes, static_cast<size_t>(got));
      closed = got <= 0;
    }
    return closed || seen.find("READY") != std::string::npos;
  });
  const bool answered = seen.find("READY") != std::string::npos;
  close(master);
  int raw = 0;
  const bool ended = Eventually([&] { return waitpid(child, &raw, WNOHANG) == child; });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(answered) << "the player never printed READY; its output:\n" << seen;
  ASSERT_TRUE(ended) << "the player (process " << child << ") did not end within " << e2e::kWaitMs
                     << " ms of its terminal closing; its output:\n"
                     << seen;
  EXPECT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGHUP);
}

}  // namespace
