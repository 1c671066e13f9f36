// The end-to-end harness: processes with pipes, and tmux driven through its command line.
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using testing_support::ProcessState;
using testing_support::ShellQuote;
using testing_support::Spawn;
using testing_support::StatusOf;

using Clock = std::chrono::steady_clock;

// How long what ran in a test's tmux server may take to end on its own after the server ends.
constexpr int kLeftoverWaitMs = 10000;

int Elapsed(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Runs a helper command to its end and returns what it printed.
std::string Capture(const std::vector<std::string>& argv) {
  // Only a timeout is turned into an exception here. A command that exits with an error still
  // returns whatever it wrote to standard output.
  const ProcessResult result = RunWithPipes(argv, "", "", kWaitMs);
  if (result.timedOut) throw std::runtime_error("timed out: " + argv[0]);
  return result.output;
}

// Feeds the child its input and gathers its output until end of file or the deadline, then reaps
// it. With keepOpen null the input closes straight after the write; otherwise the loop decides
// when to close it.
ProcessResult Run(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                  int timeoutMs, const KeepOpen* keepOpen) {
  int toChild[2];
  int fromChild[2];
  // Without O_CLOEXEC the child would inherit the writing end of its own input pipe and never see
  // that input end.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = Spawn(argv, directory, toChild[0], fromChild[1]);
  // The parent must drop its copies of the child's ends: while it held the writing end of the
  // output pipe, read could never report end of file.
  close(toChild[0]);
  close(fromChild[1]);
  // Writing to a child that has already ended must fail with an error instead of killing the test.
  // The setting covers the whole test process and outlasts this call, which is why Spawn resets
  // signals in each child.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t written = write(toChild[1], input.data(), input.size());
  }
  if (keepOpen == nullptr) {
    close(toChild[1]);
    // The value -1 marks the input as closed. The loop tests it before touching keepOpen, so a
    // null keepOpen is never dereferenced, and the code after the loop closes nothing twice.
    toChild[1] = -1;
  }

  ProcessResult result;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastOutput = start;
  for (;;) {
    pollfd ready{fromChild[0], POLLIN, 0};
    // The limit covers the whole run, not each wait: output that keeps coming does not extend it.
    const int left = timeoutMs - Elapsed(start);
    if (left <= 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    // Waiting at most 20 ms lets the loop check the quiet time and the deadline even when no
    // output arrives. With 5 ms left it waits only those 5.
    if (poll(&ready, 1, std::min(left, 20)) > 0) {
      char bytes[8192];
      const ssize_t got = read(fromChild[0], bytes, sizeof bytes);
      // End of file comes once every holder of the writing end has closed it, including processes
      // the child started that inherited its output.
      if (got <= 0) break;
      result.output.append(bytes, static_cast<size_t>(got));
      lastOutput = Clock::now();
    }
    // With quietMs 200 and the last output at 1000 ms, the input closes at about 1200 ms if ready
    // accepts the output so far. Any new output restarts the quiet time.
    if (toChild[1] >= 0 && keepOpen->ready(result.output) && Elapsed(lastOutput) >= keepOpen->quietMs) {
      // The copy is taken before the input closes, so it leaves out whatever the child prints in
      // answer to the end of its input.
      if (keepOpen->outputWhileOpen != nullptr) *keepOpen->outputWhileOpen = result.output;
      close(toChild[1]);
      toChild[1] = -1;
    }
  }
  if (toChild[1] >= 0) close(toChild[1]);
  close(fromChild[0]);
  int raw = 0;
  // This also reaps a child killed at the deadline, so that no zombie stays behind.
  waitpid(child, &raw, 0);
  result.status = StatusOf(raw);
  return result;
}

// Run with the test's end on standard input, the tmux socket and the test's directory as $1
// and $2: a line means the test ended the server itself; the end of input without one means
// the test process died. Then the server goes, which hangs up on the player, and a moment
// later whatever still runs in the directory is killed.
constexpr const char* kWatchdogScript =
    "if read -r line; then exit 0; fi\n"
    "tmux -S \"$1\" kill-server\n"
    "sleep 1\n"
    "for p in /proc/[0-9]*; do\n"
    "  [ \"$(readlink \"$p/cwd\")\" = \"$2\" ] && kill -KILL \"${p#/proc/}\"\n"
    "done\n"
    "exit 0\n";

// Starts the watchdog of one tmux server; returns the end of the pipe it reads.
int StartWatchdog(const std::string& socket, const std::string& directory) {
  int ends[2];
  // Close-on-exec matters on both sides: the watchdog's shell must not hold the writing end of its
  // own pipe, nor may commands the test starts later, or the end of the test would not show as end
  // of input.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t first = fork();
  if (first == 0) {
    // The watchdog's parent ends at once, so that it is no child of the test (a kill of the
    // test's process tree spares it), and a session of its own keeps it out of the test's group.
    if (fork() != 0) _exit(0);
    setsid();
    dup2(ends[0], STDIN_FILENO);
    const int none = open("/dev/null", O_WRONLY);
    // Nothing of the test's output stays open in it: ctest reads that to its end.
    dup2(none, STDOUT_FILENO);
    dup2(none, STDERR_FILENO);
    // The argument after the script becomes $0, so the socket is $1 and the directory $2.
    execl("/bin/sh", "sh", "-c", kWatchdogScript, "watchdog", socket.c_str(), directory.c_str(), nullptr);
    _exit(127);
  }
  close(ends[0]);
  // The intermediate process exits at once, so this wait is short and leaves no zombie.
  if (first > 0) waitpid(first, nullptr, 0);
  return ends[1];
}

}  // namespace

ProcessResult RunWithPipes(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                           int timeoutMs) {
  return Run(argv, directory, input, timeoutMs, nullptr);
}

ProcessResult RunWithPipes(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                           int timeoutMs, const KeepOpen& keepOpen) {
  return Run(argv, directory, input, timeoutMs, &keepOpen);
}

TmuxPlayer::TmuxPlayer(const std::string& directory, const TmuxOptions& options)
    : directory_(directory), binary_(std::filesystem::canonical(options.binary).string()) {
  // The socket lives in the test's directory: no other test, run or user can share it.
  static int sessions = 0;
  socket_ = directory + "/tmux-" + std::to_string(++sessions) + ".socket";
  watchdog_ = StartWatchdog(socket_, std::filesystem::canonical(directory).string());
  // What an earlier player in the same directory left must not pass for this one's.
  for (const char* left : {"player.pid", "status", "stty.before", "stty.after"}) {
    std::filesystem::remove(directory + "/" + left);
  }
  // The inner shell writes its own id and then becomes the player, so player.pid names the
  // player's process for certain; the steps after it stay in the pane's shell.
  std::string player =
      "echo $$ > player.pid.tmp && mv player.pid.tmp player.pid && exec env -u COLORTERM -u LC_ALL -u LC_CTYPE " +
      options.environment + " " + ShellQuote(options.binary);
  // Piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + a temporary at -O3.
  for (const std::string& argument : options.arguments) {
    player += ' ';
    player += ShellQuote(argument);
  }
  const std::string resumeStopped =
      options.jobControl ? "while [ $status -ge 128 ] && jobs %1 >/dev/null 2>&1; do\n"
                           "  : > stopped; until [ -e resume ]; do sleep 0.02; done; rm -f stopped resume\n"
                           "  fg >/dev/null; status=$?\n"
                           "done\n"
                         : "";
  WriteFile(directory + "/run.sh", (options.jobControl ? "set -m\n" : "") + options.before + "\n" +
                                       "stty -g > stty.before\n"
                                       "sh -c " +
                                       ShellQuote(player) +
                                       "\n"
                                       "status=$?\n" +
                                       resumeStopped +
                                       "echo $status > status.tmp; mv status.tmp status\n"
                                       "stty -g > stty.after\n" +
                                       options.after +
                                       "\n"
                                       "printf 'PROMPT>'\n"
                                       "exec sleep 100000\n");
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(options.columns), "-y",
        std::to_string(options.rows), "-c", directory, "bash run.sh"});
}

TmuxPlayer::~TmuxPlayer() {
  try {
    Tmux({"kill-server"});
  } catch (...) {
  }
  // The server's end hangs up on the pane. What still runs in the directory a while later
  // (a program that survives a hang-up, such as a detached GNU screen session and the player
  // in it) ends with the test too, pass or fail.
  const auto left = [&] {
    std::vector<int> pids = ProcessesIn(directory_);
    std::erase(pids, static_cast<int>(getpid()));
    return pids;
  };
  if (!Eventually([&] { return left().empty(); }, kLeftoverWaitMs)) {
    for (const int pid : left()) kill(pid, SIGKILL);
    // Gone once the kernel has taken them down, which a large process takes a moment for.
    Eventually([&] { return left().empty(); }, kLeftoverWaitMs);
  }
  [[maybe_unused]] const ssize_t told = write(watchdog_, "ended\n", 6);
  close(watchdog_);
}

std::string TmuxPlayer::Tmux(const std::vector<std::string>& arguments) const {
  // The test may itself be started inside tmux; dropping TMUX hides that session from the client,
  // and -S selects this player's own server.
  std::vector<std::string> argv = {"env", "-u", "TMUX", "tmux", "-S", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Capture(argv);
}

void TmuxPlayer::Keys(const std::vector<std::string>& keys, bool literal) const {
  // With tmux's default numbering, which the empty configuration preserves, 0 names the only
  // session and so its only pane.
  std::vector<std::string> arguments = {"send-keys", "-t", "0"};
  // Without -l the word Enter is a key press; with it, five letters are typed.
  if (literal) arguments.push_back("-l");
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxPlayer::KillPane() const { Tmux({"kill-pane", "-t", "0"}); }

void TmuxPlayer::RecordOutput(const std::string& path) const {
  // With -o tmux opens the pipe only when the pane has none, whereas PipeOutput replaces the one
  // in place.
  Tmux({"pipe-pane", "-o", "-t", "0", "cat >> " + ShellQuote(path)});
}

std::string TmuxPlayer::Screen() const { return Tmux({"capture-pane", "-p", "-t", "0"}); }
std::string TmuxPlayer::ScreenWithColours() const { return Tmux({"capture-pane", "-p", "-e", "-t", "0"}); }
std::string TmuxPlayer::EveryCellWithColours() const { return Tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}); }

std::vector<std::string> TmuxPlayer::Rows() const {
  std::vector<std::string> rows;
  // Empty lines in the middle become empty rows, while the newline ending the last line adds none:
  // "a\n\nb\n" gives three rows.
  std::istringstream lines(Screen());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

testing::AssertionResult TmuxPlayer::WaitForText(const std::string& text, bool present, int timeoutMs) const {
  std::string seen;
  // The screen is kept in seen as it is judged, so a failure shows the very screen that failed the
  // last check, not a later one.
  if (Eventually([&] { return ((seen = Screen()).find(text) != std::string::npos) == present; }, timeoutMs)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "after " << timeoutMs << " ms the screen "
                                     << (present ? "still lacks" : "still shows") << " \"" << text
                                     << "\"; last screen seen:\n"
                                     << seen << State();
}

testing::AssertionResult TmuxPlayer::WaitForRows(const std::vector<std::string>& rows, int timeoutMs) const {
  std::vector<std::string> seen;
  // The comparison is exact, in the number of rows too, so blank rows at the bottom of the pane
  // must be part of what is awaited.
  if (Eventually([&] { return (seen = Rows()) == rows; }, timeoutMs)) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "after " << timeoutMs << " ms the screen is not the one awaited; rows that differ:\n";
  // Running to the longer of the two lists also reports rows that only one side has.
  for (size_t i = 0; i < std::max(rows.size(), seen.size()); ++i) {
    const std::string want = i < rows.size() ? rows[i] : "(no row)";
    const std::string got = i < seen.size() ? seen[i] : "(no row)";
    if (want != got) failure << "row " << i + 1 << " awaited: " << want << "\n       seen: " << got << "\n";
  }
  return failure << State();
}

testing::AssertionResult TmuxPlayer::WaitFor(const std::function<bool()>& condition, const std::string& what,
                                             int timeoutMs) const {
  if (Eventually(condition, timeoutMs)) return testing::AssertionSuccess();
  // This screen is captured after the last check, so it can be slightly newer than what the
  // condition saw.
  return testing::AssertionFailure() << "after " << timeoutMs << " ms still not so: " << what << "; last screen seen:\n"
                                     << Screen() << State();
}

testing::AssertionResult TmuxPlayer::WaitUntilPlayerReads(int timeoutMs) const {
  // PlayerPid waits up to kWaitMs of its own, so timeoutMs covers only the wait for raw mode after
  // it.
  const int pid = PlayerPid();
  if (pid != 0 && Eventually([&] { return TerminalRaw(); }, timeoutMs)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the player never took the terminal; screen:\n" << Screen() << State();
}

bool TmuxPlayer::Exited() const {
  // The prompt is printed last, so seeing it means stty.after is complete and the extra commands
  // are done. The two files must exist as well, so the same text on the screen earlier does not
  // count as the end.
  return std::filesystem::exists(directory_ + "/status") && std::filesystem::exists(directory_ + "/stty.after") &&
         Screen().find("PROMPT>") != std::string::npos;
}

int TmuxPlayer::WaitForExit(int timeoutMs) const {
  if (!Eventually([&] { return Exited(); }, timeoutMs)) {
    ADD_FAILURE() << "the player did not end within " << timeoutMs << " ms; screen:\n" << Screen() << State();
    // No recorded exit status is negative, so -1 cannot be mistaken for one.
    return -1;
  }
  return std::atoi(ReadFile(directory_ + "/status").c_str());
}

// tmux counts the cursor position from 0, so a cursor_y of 0 is returned as row 1.
int TmuxPlayer::CursorRow() const { return std::atoi(Tmux({"display", "-p", "-t", "0", "#{cursor_y}"}).c_str()) + 1; }
int TmuxPlayer::CursorColumn() const {
  return std::atoi(Tmux({"display", "-p", "-t", "0", "#{cursor_x}"}).c_str()) + 1;
}

void TmuxPlayer::Resize(int columns, int rows) const {
  Tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxPlayer::Format(const std::string& format) const {
  // The newline tmux prints after the value is stripped below, so the result can be used directly,
  // as TerminalRaw does with the terminal's path.
  std::string value = Tmux({"display", "-p", "-t", "0", format});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

int TmuxPlayer::PlayerPid() const {
  int pid = 0;
  // The id in player.pid belongs in turn to sh, env and the player, since exec keeps the process
  // id. The file alone therefore proves too little, and the poll goes on until /proc/PID/exe
  // points at the binary. A file not written yet reads as "" and gives 0, which is refused.
  const auto runsThePlayer = [&] {
    pid = std::atoi(ReadFile(directory_ + "/player.pid").c_str());
    std::error_code gone;
    return pid > 0 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone) == binary_;
  };
  // Call this while the player runs: once it has ended, no process matches and the full wait
  // passes before the failure.
  if (Eventually(runsThePlayer)) return pid;
  ADD_FAILURE() << "no process ran the player; player.pid holds \"" << ReadFile(directory_ + "/player.pid")
                << "\"; screen:\n"
                << Screen();
  return 0;
}

bool TmuxPlayer::TerminalRaw() const {
  // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal, and
  // O_NONBLOCK keeps the open from waiting.
  const int terminal = open(Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return false;
  termios settings{};
  const bool read = tcgetattr(terminal, &settings) == 0;
  close(terminal);
  // Both flags must be off: a terminal with echo off but line editing still on does not count as
  // raw.
  return read && (settings.c_lflag & (ICANON | ECHO)) == 0;
}

std::string TmuxPlayer::State() const {
  // The file is read directly because PlayerPid could wait its full time and add a second failure
  // while this message is being built.
  const int pid = std::atoi(ReadFile(directory_ + "/player.pid").c_str());
  std::string state = "\nthe player (process " + std::to_string(pid) + "): " + (pid > 0 ? ProcessState(pid) : "none");
  state += std::string(", terminal ") + (TerminalRaw() ? "raw" : "not raw");
  if (std::filesystem::exists(directory_ + "/status"))
    state += ", ended with status " + ReadFile(directory_ + "/status");
  return state + "\n";
}

std::string TmuxPlayer::SttyBefore() const { return ReadFile(directory_ + "/stty.before"); }
std::string TmuxPlayer::SttyAfter() const { return ReadFile(directory_ + "/stty.after"); }

std::vector<std::vector<ShownCell>> ParseCells(const std::string& capture) {
  // There is always at least one row, so empty input gives one empty row, and a final newline
  // leaves an empty row at the end.
  std::vector<std::vector<ShownCell>> rows(1);
  // The pen holds the attributes in force and is copied into each cell. It carries over line ends,
  // so a colour set in one row lasts until a sequence changes it.
  ShownCell pen;
  for (size_t i = 0; i < capture.size();) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // An escape sequence ends at its first byte from @ to ~. The search starts at i + 2 because
      // the opening bracket is itself in that range.
      const size_t end =
          capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      // A sequence cut off at the end of the input stops the parse; the cells found so far are
      // returned.
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::vector<std::string> parameters;
        std::istringstream list(capture.substr(i + 2, end - i - 2));
        // An empty parameter counts as 0, so ";1" resets the pen and then sets bold. A sequence
        // with no parameters yields nothing here and gets its 0 from the next line, a plain reset.
        for (std::string p; std::getline(list, p, ';');) parameters.push_back(p.empty() ? "0" : p);
        if (parameters.empty()) parameters.push_back("0");
        for (size_t k = 0; k < parameters.size(); ++k) {
          const int code = std::atoi(parameters[k].c_str());
          if (code == 0) {
            pen = ShownCell{};
          } else if (code == 1 || code == 22) {
            pen.bold = code == 1;
          } else if (code == 7 || code == 27) {
            pen.reverse = code == 7;
          } else if (code == 5) {
            pen.blink = true;
          } else if (code == 25) {
            pen.blink = false;
          } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            pen.foreground = parameters[k];
          } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
            pen.background = parameters[k];
          } else if (code == 39) {
            pen.foreground.clear();
          } else if (code == 49) {
            pen.background.clear();
          } else if ((code == 38 || code == 48) && k + 1 < parameters.size()) {
            // An extended colour spans several parameters: "38;5;208" takes three and
            // "38;2;170;85;0" takes five. They are joined again as one string, and fewer are taken
            // if the list ends early.
            const size_t count = parameters[k + 1] == "2" ? 5 : 3;
            std::string colour = parameters[k];
            for (size_t n = 1; n < count && k + n < parameters.size(); ++n) colour += ";" + parameters[k + n];
            (code == 38 ? pen.foreground : pen.background) = colour;
            // The loop's own increment adds the last step: after "38;5;208" k moves by 2 and then
            // 1. Without the skip, the 5 would be read as blink.
            k += count - 1;
          }
        }
      }
      i = end + 1;
      continue;
    }
    // The first byte gives the length of a UTF-8 character: 0x41 is one byte, 0xC3 starts two,
    // 0xE2 three and 0xF0 four. Cells are counted by character, so after a double-width glyph the
    // index no longer equals the screen column.
    const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    ShownCell cell = pen;
    cell.glyph = capture.substr(i, length);
    rows.back().push_back(cell);
    i += length;
  }
  return rows;
}

}  // namespace e2e
