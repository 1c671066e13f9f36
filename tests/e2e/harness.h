// Runs the real player for end-to-end tests: in tmux, as a person would see it, or with
// plain pipes for standard input and output that are not terminals.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A fresh directory under /tmp, removed with everything in it when the value goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  bool timedOut = false;
};

// Runs argv in `directory` with `input` on standard input (closed after it unless keepOpen),
// collects standard output, and kills it after timeoutMs. While keepOpen, quietMs of no output
// after the first byte end the wait too (the player is idle): then input closes and it ends.
ProcessResult RunWithPipes(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                           int timeoutMs, bool keepOpen = false, int quietMs = 0,
                           std::string* outputWhileOpen = nullptr);

struct TmuxOptions {
  std::string binary;  // the player to run
  int columns = 80;
  int rows = 25;
  std::string before;  // shell commands run in the pane before the player
  std::string environment = "LANG=C.UTF-8";
  // The pane's shell runs the player as a job: in its own group, and when it stops, the
  // shell writes the file `stopped` and continues it (fg) once the test writes `resume`.
  bool jobControl = false;
};

// One tmux server on a private socket with one 80 x 25 pane. The pane's shell (bash: one
// that carries on when its child survives a Ctrl-C) records the terminal settings before and
// after the player, its exit status, and then prints a prompt.
class TmuxPlayer {
 public:
  TmuxPlayer(const std::string& directory, const TmuxOptions& options);
  ~TmuxPlayer();
  TmuxPlayer(const TmuxPlayer&) = delete;
  TmuxPlayer& operator=(const TmuxPlayer&) = delete;

  // tmux send-keys with these key names (or, with literal, the text as it stands).
  void Keys(const std::vector<std::string>& keys, bool literal = false) const;
  std::string Screen() const;             // capture-pane -p
  std::string ScreenWithColours() const;  // capture-pane -p -e
  std::vector<std::string> Rows() const;
  // Polls the screen until it holds `text` (or, with present false, until it no longer does).
  bool WaitForText(const std::string& text, bool present = true, int timeoutMs = 10000) const;
  // Polls until the player has ended; its exit status, or -1 on timeout.
  int WaitForExit(int timeoutMs = 10000) const;
  // The pane's cursor, 1-based.
  int CursorRow() const;
  int CursorColumn() const;
  void Resize(int columns, int rows) const;
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string Format(const std::string& format) const;
  // The player's process id (the pane shell's child), 0 while there is none.
  int PlayerPid() const;
  std::string SttyBefore() const;
  std::string SttyAfter() const;

 private:
  std::string Tmux(const std::vector<std::string>& arguments) const;
  std::string directory_;
  std::string socket_;
};

// A cell of `capture-pane -e` output: its glyph and the colours tmux reports for it, as
// the SGR parameters that set them ("" for the default, "33", "38;2;170;85;0").
struct ShownCell {
  std::string glyph;
  std::string foreground;
  std::string background;
  bool blink = false;
};
// The cells of each row (rows end at their last non-blank cell, as tmux trims them).
std::vector<std::vector<ShownCell>> ParseCells(const std::string& captureWithColours);

// Polls `condition` every 20 ms until it holds (true) or timeoutMs passed (false).
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 10000) {
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The CPU time (user + system) a process has used, in clock ticks.
long CpuTicks(int pid);

}  // namespace e2e
