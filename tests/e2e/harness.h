// Runs the real player for end-to-end tests: in tmux, as a person would see it, or with
// plain pipes for standard input and output that are not terminals.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_signals.h"
#include "support/files.h"
#include "support/process.h"

namespace e2e {

// How long a wait for something the player should do soon may take: long enough for a
// machine with every core busy, and only ever spent in full when the player is at fault.
inline constexpr int kWaitMs = 30000;

// Polls `condition` until it holds or timeoutMs pass; true when it held.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Files, scratch directories and processes come from the support room, under the names the
// end-to-end tests have always used.
using testing_support::CommandLine;
using testing_support::CpuTicks;
using testing_support::DefaultSignalsForChild;
using testing_support::ForegroundIsAnotherGroup;
using testing_support::HasChildren;
using testing_support::ProcessesIn;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  bool timedOut = false;
};

// Runs argv in `directory` with `input` on standard input (closed after it unless keepOpen),
// collects standard output, and kills it after timeoutMs.
ProcessResult RunWithPipes(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                           int timeoutMs);

// Input kept open until the output so far satisfies `ready` and then stays quiet for quietMs
// (the player is idle); then input closes, and the player ends on its end.
struct KeepOpen {
  bool (*ready)(const std::string& output);
  int quietMs;
  std::string* outputWhileOpen = nullptr;
};
ProcessResult RunWithPipes(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                           int timeoutMs, const KeepOpen& keepOpen);

struct TmuxOptions {
  std::string binary;                  // the player to run
  std::vector<std::string> arguments;  // and its command-line arguments
  int columns = 80;
  int rows = 25;
  std::string before;  // shell commands run in the pane before the player
  // The player's variables: its locale is this one alone, whatever LC_ALL or LC_CTYPE the
  // suite was started with.
  std::string environment = "LANG=C.UTF-8";
  // The pane's shell runs the player as a job: in its own group, and when it stops, the
  // shell writes the file `stopped` and continues it (fg) once the test writes `resume`.
  bool jobControl = false;
  // Shell commands run in the pane once the player has ended, before the prompt.
  std::string after;
};

// One tmux server on a socket in the test's own directory with one 80 x 25 pane. The pane's
// shell (bash: one that carries on when its child survives a Ctrl-C) records the terminal
// settings before and after the player, its exit status, and then prints a prompt. The
// player's process writes its own id to player.pid before it becomes the player. However the
// test process ends (a ctest timeout kills it), the server and what runs in the directory end
// with it: a watchdog outside the test's process tree waits for its end. When the value goes,
// so does the server, and what still runs in the directory soon after is killed.
class TmuxPlayer {
 public:
  TmuxPlayer(const std::string& directory, const TmuxOptions& options);
  ~TmuxPlayer();
  TmuxPlayer(const TmuxPlayer&) = delete;
  TmuxPlayer& operator=(const TmuxPlayer&) = delete;

  // tmux send-keys with these key names (or, with literal, the text as it stands).
  void Keys(const std::vector<std::string>& keys, bool literal = false) const;
  // From now on, every byte written to the pane is appended to the file at `path`.
  void RecordOutput(const std::string& path) const;
  std::string Screen() const;                // capture-pane -p
  std::string ScreenWithColours() const;     // capture-pane -p -e
  std::string EveryCellWithColours() const;  // capture-pane -p -e -N: trailing blanks kept
  std::vector<std::string> Rows() const;
  // Polls the screen until it holds `text` (or, with present false, until it no longer does).
  // A failure shows the last screen seen and the player's state.
  testing::AssertionResult WaitForText(const std::string& text, bool present = true, int timeoutMs = kWaitMs) const;
  // Polls until the pane shows exactly these rows (as Rows() gives them).
  testing::AssertionResult WaitForRows(const std::vector<std::string>& rows, int timeoutMs = kWaitMs) const;
  // Polls until `condition` holds; a failure names `what` was awaited and shows the last
  // screen seen and the player's state.
  testing::AssertionResult WaitFor(const std::function<bool()>& condition, const std::string& what,
                                   int timeoutMs = kWaitMs) const;
  // Polls until the player has taken the terminal: it runs and the terminal is raw.
  testing::AssertionResult WaitUntilPlayerReads(int timeoutMs = kWaitMs) const;
  // The player has ended and the pane's shell has recorded what followed.
  bool Exited() const;
  // Polls until Exited(); the player's exit status, or -1 (a test failure, with what was
  // seen) on timeout.
  int WaitForExit(int timeoutMs = kWaitMs) const;
  // The pane's cursor, 1-based.
  int CursorRow() const;
  int CursorColumn() const;
  void Resize(int columns, int rows) const;
  // Closes the pane (tmux kill-pane): its terminal hangs up on the player and its shell.
  void KillPane() const;
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string Format(const std::string& format) const;
  // The player's process id, from player.pid, once that process runs the player; 0 (a test
  // failure) when it never does.
  int PlayerPid() const;
  // True while the pane's terminal has no line editing and no echo, as the player sets it.
  bool TerminalRaw() const;
  // What the player's process is doing and how it ended, for failure messages.
  std::string State() const;
  std::string SttyBefore() const;
  std::string SttyAfter() const;

 private:
  std::string Tmux(const std::vector<std::string>& arguments) const;
  std::string directory_;
  std::string binary_;
  std::string socket_;
  int watchdog_ = -1;  // the pipe the watchdog reads: a line means the test ended it itself
};

// A cell of `capture-pane -e` output: its glyph and the colours tmux reports for it, as
// the SGR parameters that set them ("" for the default, "33", "38;2;170;85;0").
struct ShownCell {
  std::string glyph;
  std::string foreground;
  std::string background;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};
// The cells of each row (rows end at their last non-blank cell, as tmux trims them).
std::vector<std::vector<ShownCell>> ParseCells(const std::string& captureWithColours);

}  // namespace e2e
