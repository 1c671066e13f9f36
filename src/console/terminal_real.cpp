// The real terminal: termios raw mode and ECMA-48 control sequences on standard input and
// output, shared with the commands the player runs and given back as found on every way out.
//
// Sections, in the order a run meets them:
//   state        what the terminal layer keeps between calls
//   signals      the terminal's steps in the handlers of host/signals.h: the crash restore
//   output       one write per frame, the size, the locale
//   input        reading key bytes with a bounded wait; asking where the cursor is
//   the seam     Open, Present, ReadKey, KeyWaiting, Tone, HandOver/TakeBack, Scrolled, Wrote, Close
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "base/text.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/presenter.h"
#include "console/terminal.h"
#include "console/terminfo.h"
#include "host/command.h"
#include "host/files.h"
#include "host/locale.h"
#include "host/signals.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take to arrive before a lone Esc counts.
constexpr auto kEscapeWait = std::chrono::milliseconds(25);
// How long a wait for a key goes on before a file a show set aside is closed and removed: by
// then the frame has reached the terminal.
constexpr auto kSetAsideWait = std::chrono::milliseconds(10);
// How long a terminal may take to say where its cursor is; one that never answers is not asked again.
constexpr auto kCursorAnswerWait = std::chrono::milliseconds(500);
// How long the way out waits for the answer of a terminal that was slow to give it.
constexpr auto kOwedAnswerWait = std::chrono::milliseconds(100);
// Tones closer together than this are one sequence and ring the bell once.
constexpr auto kToneGap = std::chrono::milliseconds(60);

// ---------------------------------------------------------------------------------------------
// state

struct RealTerminal {
  bool open = false;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool canAskCursor = false;  // both ends are the terminal and it answered so far
  termios saved{};            // the settings found at Open, given back at Close
  termios raw{};
  bool endOfInput = false;
  bool outputGone = false;
  presenter::Front front;
  key_decoder::Decoder decoder;
  std::deque<std::string> keys;  // keys decoded ahead of being read
  bool answerOwed = false;       // the cursor was asked for and the answer has not come yet
  Clock::time_point lastByte{};
  Clock::time_point toneEnds{};
  Position handedOverAt{1, 1};
  presenter::Line line;  // the editor's status line, as drawn
  // From the terminal's terminfo entry: keypad transmit mode on and off, the palette's reset.
  std::string keypadOn;
  std::string keypadOff;
  std::string paletteReset;
};
RealTerminal real;
// Asked for before Open by the editor (UseAlternateScreen), until Close.
bool alternateWanted = false;
const char* programName = "wadplay";
// The bytes of one frame, kept so that its room is reused from frame to frame.
std::string frameBytes;

// Read by the terminal's steps in the signal handlers (host/signals.h), which touch nothing else.
volatile sig_atomic_t rawActive = 0;        // the terminal is in raw mode and must be restored
volatile sig_atomic_t mouseActive = 0;      // the terminal reports the mouse and must stop
volatile sig_atomic_t alternateActive = 0;  // the alternate screen is on and must be left
volatile sig_atomic_t keypadActive = 0;     // keypad transmit mode is on and must be turned off
// What the last give-back turned off, for taking the terminal again after a stop.
volatile sig_atomic_t gaveRaw = 0;
volatile sig_atomic_t gaveAlternate = 0;
volatile sig_atomic_t gaveKeypad = 0;
termios savedForHandlers{};
termios rawForHandlers{};
// The terminal's bytes for entering and leaving the alternate screen, for the handlers too.
std::array<char, 64> alternateEnter{};
std::array<char, 64> alternateLeave{};
// The entry's keypad transmit strings, for the handlers too.
std::array<char, 64> keypadOnForHandlers{};
std::array<char, 64> keypadOffForHandlers{};

// ---------------------------------------------------------------------------------------------
// signals

void WriteRaw(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t done = write(STDOUT_FILENO, text, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    left -= static_cast<size_t>(done);
  }
}

constexpr const char* kMouseOn = "\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1002l\x1b[?1006l";

// What a handler can do without the rest of the program: settings, colours, cursor.
void RestoreFromHandler() {
  gaveRaw = rawActive;
  gaveAlternate = alternateActive;
  gaveKeypad = keypadActive;
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedForHandlers);
    rawActive = 0;
  }
  if (mouseActive) WriteRaw(kMouseOff);
  if (keypadActive) {
    WriteRaw(keypadOffForHandlers.data());
    keypadActive = 0;
  }
  WriteRaw("\x1b[0m\x1b[?25h");
  if (alternateActive) {
    WriteRaw(alternateLeave.data());
    alternateActive = 0;
  }
}

// Back from a stop: what the give-back before it turned off, on again.
void TakeAgainFromHandler() {
  if (gaveRaw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &rawForHandlers);
    rawActive = 1;
  }
  if (gaveAlternate) {
    WriteRaw(alternateEnter.data());
    alternateActive = 1;
  }
  if (gaveKeypad) {
    WriteRaw(keypadOnForHandlers.data());
    keypadActive = 1;
  }
}

void ContinuedFromHandler() {
  if (rawActive) tcsetattr(STDIN_FILENO, TCSANOW, &rawForHandlers);
}

constexpr host::TerminalSteps kSteps{RestoreFromHandler, TakeAgainFromHandler, ContinuedFromHandler};

// ---------------------------------------------------------------------------------------------
// output

void Write(const std::string& bytes) {
  if (real.outputGone || bytes.empty()) return;
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t done = write(STDOUT_FILENO, at, left);
    if (done >= 0) {
      at += done;
      left -= static_cast<size_t>(done);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    real.outputGone = true;  // a closed pipe or a hung-up terminal: nobody is watching
    return;
  }
}

// Modes a command may leave set, back at their defaults: the alternate screen (left by mode
// 47, without restoring a saved cursor: some terminals clear the normal screen on leaving
// 1047, which would wipe the command's output), the scroll region, origin mode, mouse and focus reports,
// bracketed paste, application cursor keys and keypad, insert mode, the character set (G0
// as ASCII and shifted in), autowrap, reverse video and the cursor shown. The region and
// origin resets home the cursor.
constexpr const char* kModeResets =
    "\x1b[?47l\x1b[r\x1b[?6l\x1b[?9;1000;1001;1002;1003;1004;1005;1006;1015;1016l\x1b[?2004l\x1b[?1l\x1b>"
    "\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";
// Then modifyOtherKeys, the keyboard flags a program pushed for its own key reports (set to
// none) and the cursor's shape. The Linux console knows none of these (it would print what
// follows their first bytes) and resets its palette with OSC R.
constexpr const char* kKeyboardAndShapeResets = "\x1b[>4m\x1b[=0;1u\x1b[0 q";
// The palette's reset ends with ST: mlterm drops everything written after one ended with BEL.
constexpr const char* kPaletteReset = "\x1b]104\x1b\\";
constexpr const char* kLinuxPaletteReset = "\x1b]R";
// Terminals whose TERM says they take OSC 104 ended with ST where the entry has no reset (oc)
// of its own. Not rxvt, which prints the ST's backslash.
constexpr std::array<std::string_view, 6> kPaletteResetTerms = {"xterm", "tmux", "screen", "mlterm", "alacritty", "st"};

// The palette is reset as the terminal's entry says where it has a reset of its own (the
// Linux console's OSC R; an OSC 104 there is sent ended with ST), else where TERM names a
// terminal that takes OSC 104, else not at all.
std::string PaletteReset() {
  const std::string& own = real.paletteReset;
  if (!own.empty()) return own.starts_with("\x1b]104") ? kPaletteReset : own;
  const char* type = std::getenv("TERM");
  const std::string_view term = type != nullptr ? type : "";
  if (term.starts_with("linux")) return kLinuxPaletteReset;
  for (const std::string_view family : kPaletteResetTerms) {
    if (term == family || term.starts_with(std::string(family) + "-")) return kPaletteReset;
  }
  return "";
}

std::string ModeResets() {
  const char* type = std::getenv("TERM");
  const bool linuxConsole = type != nullptr && std::string_view(type).starts_with("linux");
  std::string resets = std::string(kModeResets) + (linuxConsole ? "" : kKeyboardAndShapeResets) + PaletteReset();
  // On the editor's own alternate screen the way out leaves it last, restoring the cursor.
  constexpr std::string_view kAlternateScreenReset = "\x1b[?47l";
  if (alternateActive && resets.starts_with(kAlternateScreenReset)) resets.erase(0, kAlternateScreenReset.size());
  return resets;
}

// Copies a terminal's string for the handlers; one too long for them is not used.
bool KeepForHandlers(std::array<char, 64>& kept, const std::string& bytes) {
  kept.fill('\0');
  if (bytes.empty() || bytes.size() >= kept.size()) return false;
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  return true;
}

// The editor's screen: the terminal's alternate screen, so that what it showed comes back at the end.
void EnterAlternateScreen() {
  if (!alternateWanted || !real.outputIsTerminal) return;
  std::string enter;
  std::string leave;
  terminfo::AlternateScreen(STDOUT_FILENO, enter, leave);
  if (!KeepForHandlers(alternateEnter, enter) || !KeepForHandlers(alternateLeave, leave)) return;
  Write(enter);
  alternateActive = 1;
}

// What the terminal's entry says of its keys and its palette: keypad transmit mode where it
// has it (the keys then send the sequences its key capabilities name; st, for one, sends
// ESC [ P for Delete without it), those sequences for the decoder, and the palette's reset.
void ReadTerminfo() {
  const terminfo::Keyboard keyboard = terminfo::ReadKeyboard(STDOUT_FILENO, key_decoder::CapabilityNames());
  // Only a mode the handlers can turn off again is turned on.
  if (KeepForHandlers(keypadOnForHandlers, keyboard.keypadOn) &&
      KeepForHandlers(keypadOffForHandlers, keyboard.keypadOff)) {
    real.keypadOn = keyboard.keypadOn;
    real.keypadOff = keyboard.keypadOff;
  }
  real.paletteReset = keyboard.paletteReset;
  key_decoder::UseTerminalKeys(real.decoder, keyboard.keys);
}

void KeypadTransmit(bool on) {
  if (real.keypadOn.empty()) return;
  Write(on ? real.keypadOn : real.keypadOff);
  keypadActive = on ? 1 : 0;
}

// The terminal's rows and columns; output that is not a terminal is taken as 80 x 25.
void ReadSize(int& rows, int& columns) {
  rows = console::kRows;
  columns = console::kColumns;
  if (!real.outputIsTerminal) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

void ApplyResize() {
  host::ClearWindowChanged();
  real.line = presenter::Line{};
  int rows = 0;
  int columns = 0;
  ReadSize(rows, columns);
  presenter::Resize(real.front, rows, columns);
}

// Inside GNU screen (STY set, or a TERM of screen*) 24-bit colours are read as separate SGR
// parameters, whatever COLORTERM the outer terminal exported: the 16 colours are exact there.
bool TrueColour() {
  const char* value = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  const bool insideScreen =
      std::getenv("STY") != nullptr || (term != nullptr && std::string_view(term).starts_with("screen"));
  return !insideScreen && value != nullptr &&
         (base::ContainsNoCase(value, "truecolor") || base::ContainsNoCase(value, "24bit"));
}

// ---------------------------------------------------------------------------------------------
// input

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

enum class Woken { kTimeout, kInput, kWake, kWatched };

// Waits for key bytes, a signal, the descriptor `watched` (-1: none) becoming readable, or the
// timeout (negative: none). Bytes read go to the decoder. Nothing else wakes it: a player
// that waits for a key costs no processor time at all.
Woken WaitForInput(int timeoutMilliseconds, int watched = -1) {
  // After the end of input only the signals are waited for (poll skips a negative descriptor).
  std::array<pollfd, 3> fds = {pollfd{real.endOfInput ? -1 : STDIN_FILENO, POLLIN, 0},
                               pollfd{host::WakeReadEnd(), POLLIN, 0}, pollfd{watched, POLLIN, 0}};
  const int ready = poll(fds.data(), fds.size(), timeoutMilliseconds);
  if (ready < 0) return errno == EINTR ? Woken::kWake : Woken::kTimeout;
  if (ready == 0) return Woken::kTimeout;
  if (fds[1].revents != 0) {
    host::DrainWake();
    return Woken::kWake;
  }
  if (fds[0].revents == 0) return fds[2].revents != 0 ? Woken::kWatched : Woken::kTimeout;
  char bytes[4096];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) {
    key_decoder::Feed(real.decoder, std::string_view(bytes, static_cast<size_t>(got)));
    real.lastByte = Clock::now();
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    real.endOfInput = true;  // end of a pipe or file, a hung-up or closed terminal
    if (real.inputIsTerminal) host::NoteHangUp();
  }
  return Woken::kInput;
}

Position Clamped(int row, int column) {
  return Position{std::clamp(row, 1, console::kRows), std::clamp(column, 1, console::kColumns)};
}

// Asks the terminal where its cursor is. Bytes typed meanwhile stay where they are, in
// order, for the keys read later: only the answer is taken out of them. A run that is ending
// does not ask (the answer would reach the shell after it), and an ending signal that comes
// while the answer is awaited does not leave it unread.
Position AskCursor(Position fallback) {
  if (!real.canAskCursor || !rawActive || real.outputGone || real.endOfInput || host::PendingSignal() != 0) {
    return fallback;
  }
  Write("\x1b[6n");
  real.answerOwed = true;
  const Clock::time_point deadline = Clock::now() + kCursorAnswerWait;
  for (;;) {
    const key_decoder::Event report = key_decoder::TakeCursorReport(real.decoder);
    if (report.kind == key_decoder::EventKind::kCursorReport) {
      real.answerOwed = false;
      return Clamped(report.row, report.column);
    }
    if (real.endOfInput) return fallback;
    if (Clock::now() >= deadline) {
      real.canAskCursor = false;
      return fallback;
    }
    WaitForInput(MillisecondsUntil(deadline));
  }
}

// An answer that came too late for its question is read before the terminal is given back,
// so that the shell does not take it for typed input.
void DrainOwedAnswer() {
  const Clock::time_point deadline = Clock::now() + kOwedAnswerWait;
  while (real.answerOwed && rawActive && !real.endOfInput && Clock::now() < deadline) {
    if (key_decoder::TakeCursorReport(real.decoder).kind == key_decoder::EventKind::kCursorReport) {
      real.answerOwed = false;
    } else {
      WaitForInput(MillisecondsUntil(deadline));
    }
  }
}

void Sleep(Clock::time_point until) {
  while (host::PendingSignal() == 0 && Clock::now() < until) {
    pollfd wake{host::WakeReadEnd(), POLLIN, 0};
    if (poll(&wake, 1, MillisecondsUntil(until)) > 0) host::DrainWake();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// the seam

Position Open(bool clearFirst) {
  if (real.open) Close();
  real = RealTerminal{};
  host::ClearPendingSignal();
  real.inputIsTerminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &real.saved) == 0;
  real.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  real.canAskCursor = real.inputIsTerminal && real.outputIsTerminal;

  host::OpenWakePipe();
  if (real.inputIsTerminal) {
    // Every key as it is typed, no echo, no signals from the keyboard, no flow control:
    // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q reach the player as their codes.
    real.raw = real.saved;
    cfmakeraw(&real.raw);
    real.raw.c_cc[VMIN] = 1;
    real.raw.c_cc[VTIME] = 0;
    savedForHandlers = real.saved;
    rawForHandlers = real.raw;
  }
  host::InstallSignalHandlers();
  host::HoldTerminal(kSteps);
  if (real.inputIsTerminal && tcsetattr(STDIN_FILENO, TCSANOW, &real.raw) == 0) rawActive = 1;

  real.front.terminal.utf8 = host::LocaleIsUtf8();
  real.front.terminal.trueColour = TrueColour();
  real.front.terminal.backColourErase = real.outputIsTerminal && terminfo::BackColourErase(STDOUT_FILENO);
  ReadSize(real.front.terminal.rows, real.front.terminal.columns);
  real.decoder.utf8 = real.front.terminal.utf8;
  if (real.inputIsTerminal && real.outputIsTerminal) ReadTerminfo();
  real.front.terminal.program = programName;
  EnterAlternateScreen();
  frameBytes.reserve(size_t{64} * 1024);  // a whole screen in 24-bit colours and three-byte glyphs
  real.open = true;

  Position start{1, 1};
  if (clearFirst) {
    Write("\x1b[0m\x1b[H\x1b[2J");
  } else {
    start = AskCursor(start);
  }
  KeypadTransmit(true);
  presenter::Begin(real.front, console::Model(), clearFirst);
  presenter::ShowNotice(real.front);
  return start;
}

void Present() {
  if (!real.open) return;
  if (host::WindowChanged()) ApplyResize();
  frameBytes.clear();
  presenter::AppendFrame(real.front, console::Model(), frameBytes);
  Write(frameBytes);
}

namespace {

std::string NextKey(int waitMilliseconds, int wake) {
  const bool forever = waitMilliseconds < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMilliseconds, 0));
  for (;;) {
    if (!real.keys.empty()) {
      std::string key = real.keys.front();
      real.keys.pop_front();
      return key;
    }
    const key_decoder::Event event = key_decoder::Next(real.decoder, false);
    if (event.kind == key_decoder::EventKind::kKey) return event.key;
    if (event.kind == key_decoder::EventKind::kRefused) return std::string(kRefusedKey);
    if (host::PendingSignal() != 0) return "";
    if (real.endOfInput) {
      // The end of input ends the run like Esc, and every wait after it returns at once.
      const key_decoder::Event last = key_decoder::Settle(real.decoder);
      return last.kind == key_decoder::EventKind::kKey ? last.key : "\x1b";
    }
    const bool undecided = key_decoder::Undecided(real.decoder);
    int timeout = forever ? -1 : MillisecondsUntil(deadline);
    if (undecided) timeout = MillisecondsUntil(real.lastByte + kEscapeWait);
    // A file set aside by a show is finished once the wait has gone on a little, so that its
    // removal never holds up the answer to a key.
    const int setAsideWait = static_cast<int>(kSetAsideWait.count());
    if (host::SetAsideFilePending() && (timeout < 0 || timeout > setAsideWait)) timeout = setAsideWait;
    switch (WaitForInput(timeout, undecided ? -1 : wake)) {
      case Woken::kInput:
        break;
      case Woken::kWatched:
        return "";
      case Woken::kWake:
        if (host::WindowChanged()) {
          Present();
          // The editor draws its status line again for the new size.
          if (real.decoder.editorKeys) return "";
        }
        break;
      case Woken::kTimeout:
        host::FinishSetAsideFile();
        if (undecided && Clock::now() >= real.lastByte + kEscapeWait) {
          const key_decoder::Event settled = key_decoder::Settle(real.decoder);
          if (settled.kind == key_decoder::EventKind::kKey) return settled.key;
        }
        if (!forever && Clock::now() >= deadline && !key_decoder::Undecided(real.decoder)) return "";
        break;
    }
  }
}

}  // namespace

std::string ReadKey(int waitMilliseconds, int wake) {
  if (!real.open) return "\x1b";
  std::string key = NextKey(waitMilliseconds, wake);
  // A process an earlier command left running may have written over the screen meanwhile:
  // what the terminal shows is unknown again, and the console's next writes are all drawn.
  if (!key.empty() && host::CommandProcessesMayHaveWritten()) presenter::Forget(real.front);
  return key;
}

// Takes what has arrived without waiting: a whole key decoded from it is kept for ReadKey.
bool KeyWaiting() {
  if (!real.open) return false;
  for (;;) {
    if (!real.keys.empty()) return true;
    const key_decoder::Event event = key_decoder::Next(real.decoder, false);
    if (event.kind == key_decoder::EventKind::kKey) {
      real.keys.push_back(event.key);
      return true;
    }
    if (event.kind == key_decoder::EventKind::kRefused) {
      real.keys.emplace_back(kRefusedKey);
      return true;
    }
    if (real.endOfInput || host::PendingSignal() != 0 || WaitForInput(0) != Woken::kInput) return false;
  }
}

void Tone(int /*frequency*/, int duration) {
  if (!real.open) return;
  // A terminal has one sound, the bell: it rings once for a run of tones, and each tone
  // still takes its time so that what follows a melody waits for it as before.
  Clock::time_point now = Clock::now();
  if (now < real.toneEnds) {
    Sleep(real.toneEnds);
    now = std::max(Clock::now(), real.toneEnds);
  }
  if (duration <= 0) return;
  if (now > real.toneEnds + kToneGap) Write("\a");
  const auto length = std::chrono::microseconds(static_cast<long long>(duration) * 1000000 * 10 / 182);
  real.toneEnds = now + std::chrono::duration_cast<Clock::duration>(length);
}

void HandOver() {
  if (!real.open) return;
  const console::Screen& model = console::Model();
  real.handedOverAt = Clamped(console::CursorRow(), console::CursorColumn());
  // The command's output gets the whole terminal, the size notice's row included.
  std::string out = presenter::HideNotice(real.front);
  out += presenter::Leave(real.front, model);
  Write(out);
  KeypadTransmit(false);
  if (rawActive) {
    rawActive = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &real.saved);
  }
  // Ctrl-C and Ctrl-\ now stop the command, not the player.
  host::SetInterruptsIgnored(true);
}

Position TakeBack() {
  if (!real.open) return Position{1, 1};
  host::SetInterruptsIgnored(false);
  if (real.inputIsTerminal && tcsetattr(STDIN_FILENO, TCSANOW, &real.raw) == 0) rawActive = 1;
  presenter::Forget(real.front);
  real.line = presenter::Line{};
  presenter::ShowNotice(real.front);
  if (!real.outputIsTerminal) return real.handedOverAt;
  // In origin mode the terminal reports the cursor from the top of the scroll region: the
  // region is reset first (its reset homes the cursor, so the cursor is saved around it),
  // and the report is the screen position either way.
  Write(
      "\x1b"
      "7\x1b[r\x1b"
      "8");
  const Position at = AskCursor(real.handedOverAt);
  Write(ModeResets());
  // The resets turned the keypad's application mode off with the rest.
  KeypadTransmit(true);
  return at;
}

void Scrolled(int top, int bottom) {
  if (real.open) presenter::Scrolled(real.front, top, bottom);
}

void Wrote(int first, int count) {
  if (real.open && real.front.shown.anyUnknown) presenter::Wrote(real.front, first, count);
}

void Close() {
  if (!real.open) return;
  if (host::WindowChanged()) ApplyResize();
  const console::Screen& model = console::Model();
  // One after the other: each changes what the presenter knows, and the order of + is
  // unspecified. The notice goes first, so the last frame leaves the console's own cells.
  std::string last = presenter::HideNotice(real.front);
  if (!alternateActive) last += presenter::Frame(real.front, model);
  // The resets move the cursor: Leave places it again.
  if (real.outputIsTerminal) last += ModeResets();
  if (mouseActive) last += kMouseOff;
  if (keypadActive) last += real.keypadOff;
  keypadActive = 0;
  last += presenter::Leave(real.front, model);
  if (alternateActive) last += alternateLeave.data();  // the cursor goes back where it was before
  Write(last);
  mouseActive = 0;
  alternateActive = 0;
  alternateWanted = false;
  programName = "wadplay";
  DrainOwedAnswer();
  // At once rather than after the output drains: a terminal that stopped reading must not
  // hold up the way out.
  if (rawActive) {
    rawActive = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &real.saved);
  }
  host::ReleaseTerminal();
  host::RestoreSignalHandlers();
  host::CloseWakePipe();
  real.open = false;
}

int Rows() {
  if (!real.open) return console::kRows;
  if (host::WindowChanged()) ApplyResize();
  return real.front.terminal.rows;
}

void UseAlternateScreen(const char* program) {
  alternateWanted = true;
  programName = program;
}

void DrawLine(int row, const std::string& text, const std::string& attributes) {
  if (!real.open || !real.outputIsTerminal) return;
  if (host::WindowChanged()) ApplyResize();
  const presenter::Front& front = real.front;
  if (row < 1 || row > front.terminal.rows || (front.shown.noticeShown && row == front.terminal.rows)) return;
  // Over a console row it is drawn whole, and the next frame draws that row again.
  const bool over = row <= console::kRows;
  if (over) real.line = presenter::Line{};
  Write(presenter::LineBytes(real.line, row, front.terminal.columns, text, attributes, front.terminal.utf8,
                             front.terminal.trueColour));
  if (over) {
    presenter::Overdrawn(real.front, row);
    real.line = presenter::Line{};
  }
}

bool InputEnded() { return real.endOfInput; }

void EditorKeys(bool on) {
  if (!real.open || !real.outputIsTerminal) return;
  real.decoder.editorKeys = on;
  mouseActive = on ? 1 : 0;
  Write(on ? kMouseOn : kMouseOff);
}

}  // namespace terminal
