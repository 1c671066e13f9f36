// The terminal seam for unit tests.
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/terminal.h"
#include "host/signals.h"
#include "support/scripted_terminal.h"

namespace {

// Everything the script feeds in and everything the seam records, in one value, so that Reset can
// replace it whole.
struct ScriptState {
  std::deque<std::string> keys;
  // Set by a read that found no key left, not by taking the last one.
  bool exhausted = false;
  std::vector<std::pair<int, int>> tones;
  int scrolls = 0;
  std::deque<std::string> notices;
  std::vector<console::Screen> screens;
  int presents = 0;
  console::Screen presented{};
  terminal::Position handedOver{1, 1};
  int rows = 26;
  std::map<int, std::string> lines;
  bool mouse = false;
};
// Shared by both namespaces below: tests set and read it through scripted, the code under test
// through terminal.
ScriptState state;

void Notice(std::string notice) {
  state.notices.push_back(std::move(notice));
  // Only the newest four are kept, oldest first.
  if (state.notices.size() > 4) state.notices.pop_front();
}

}  // namespace

namespace scripted {

void Reset() {
  state = ScriptState{};
  // The pending signal is kept by the host code, not in `state`, so it would otherwise carry over
  // into the next test.
  host::ClearPendingSignal();
}

void QueueKeys(const std::vector<std::string>& keys) { state.keys.insert(state.keys.end(), keys.begin(), keys.end()); }

void QueueText(const std::string& text) {
  // Each char becomes a key of its own; a key of several bytes has to go through QueueKeys.
  for (char c : text) state.keys.emplace_back(1, c);
}

bool Exhausted() { return state.exhausted; }
int KeysLeft() { return static_cast<int>(state.keys.size()); }
std::vector<std::pair<int, int>> Tones() { return state.tones; }
int Scrolls() { return state.scrolls; }
// Oldest first with blanks between, such as "S1-24 W5+3".
std::string LastNotices() {
  std::string notices;
  for (const std::string& notice : state.notices) {
    if (!notices.empty()) notices += ' ';
    notices += notice;
  }
  return notices;
}
const std::vector<console::Screen>& ScreensAtReads() { return state.screens; }
int Presents() { return state.presents; }
const console::Screen& LastPresented() { return state.presented; }
void RaiseSignal(int signal) { host::NoteSignal(signal); }
void SetRows(int rows) { state.rows = rows; }
std::string LineDrawn(int row) {
  const auto found = state.lines.find(row);
  // A row never drawn reads the same as one drawn with an empty text.
  return found == state.lines.end() ? "" : found->second;
}
bool MouseReported() { return state.mouse; }

}  // namespace scripted

namespace terminal {

Position Open(bool /*clearFirst*/) { return Position{1, 1}; }
void Close() {}
void Present() {
  ++state.presents;
  // A copy, so later changes to the model do not alter what was presented.
  state.presented = console::Model();
}

std::string ReadKey(int /*waitMilliseconds*/, int /*wake*/) {
  // Taken before the key is handed out, so it shows the screen as it stood when the key was asked
  // for. After 100 reads no more are kept.
  if (state.screens.size() < 100) state.screens.push_back(console::Model());
  if (state.keys.empty()) {
    state.exhausted = true;
    // Never waits: with the queue empty every read gives an Escape, and the flag tells a test that
    // the script ran short.
    return "\x1b";
  }
  std::string key = state.keys.front();
  state.keys.pop_front();
  return key;
}

// A "" in the queue is a look that finds no key: none is waiting before it.
bool KeyWaiting() { return !state.keys.empty() && !state.keys.front().empty(); }

void Tone(int frequency, int duration) { state.tones.emplace_back(frequency, duration); }

void HandOver() { state.handedOver = Position{console::CursorRow(), console::CursorColumn()}; }
// Gives back the cursor noted at HandOver, as if nothing had moved it meanwhile; row 1, column 1
// if there was none.
Position TakeBack() { return state.handedOver; }
void Scrolled(int top, int bottom) {
  ++state.scrolls;
  std::string notice = "S";  // piece by piece: GCC 12 warns falsely about "S" + std::string
  notice += std::to_string(top);
  notice += '-';
  notice += std::to_string(bottom);
  Notice(notice);
}
void Wrote(int first, int count) {
  std::string notice = "W";
  notice += std::to_string(first);
  notice += '+';
  notice += std::to_string(count);
  Notice(notice);
}

int Rows() { return state.rows; }
void DrawLine(int row, const std::string& text, unsigned char /*attribute*/) {
  // Rows outside the current height are dropped without a notice.
  if (row >= 1 && row <= state.rows) state.lines[row] = text;
}
void EditorKeys(bool on) { state.mouse = on; }

}  // namespace terminal
