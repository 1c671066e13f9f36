// The browser's terminal: the presenter's frames go to the terminal emulator of the page as
// the same bytes a real terminal gets, and the bytes it sends for keys come back through the
// same key decoder. Waits are Asyncify suspensions: the player's own key loop waits on a
// promise the page resolves at the next key or at the timeout, so nothing of the loop is
// written again for the browser's events.
//
// Sections:
//   page        the few calls into the page (wadweb_page.js) and the one wait
//   state       what the seam keeps between calls
//   blink       the blinking cells, drawn by the seam since the emulator does not blink
//   the seam    Open, Present, ReadKey, KeyWaiting, Tone, HandOver/TakeBack, Scrolled, Wrote, Close
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/presenter.h"
#include "console/terminal.h"
#include "host/files.h"
#include "host/signals.h"
#include "web/command_notice.h"

// ---------------------------------------------------------------------------------------------
// page

// The page hands the module an object `wadwebPage` (see wadweb_page.js) that owns the emulator.
EM_JS(void, PageWrite, (const char* bytes, int size), { Module.wadwebPage.write(HEAPU8.slice(bytes, bytes + size)); });
// Resolves with 1 when key bytes wait, 0 at the timeout (negative: none).
EM_ASYNC_JS(int, PageWaitForBytes, (int milliseconds), { return await Module.wadwebPage.waitForBytes(milliseconds); });
// 1 when key bytes wait to be taken.
EM_JS(int, PageHasBytes, (), { return Module.wadwebPage.hasBytes() ? 1 : 0; });
// Copies the next piece the emulator sent (at most `room` bytes of it) to `into`; returns how many.
EM_JS(int, PageTakeBytes, (char* into, int room), {
  const bytes = Module.wadwebPage.takeBytes(room);
  HEAPU8.set(bytes, into);
  return bytes.length;
});

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Half of the PC's blink cycle: 16 of its 60 frames a second shown, 16 hidden.
constexpr auto kBlinkPhase = std::chrono::milliseconds(267);
// How long a wait for a key goes on before a file a show set aside is closed and removed.
constexpr auto kSetAsideWait = std::chrono::milliseconds(10);

// ---------------------------------------------------------------------------------------------
// state

struct WebTerminal {
  bool open = false;
  presenter::Front front;
  key_decoder::Decoder decoder;
  std::deque<std::string> keys;  // keys decoded ahead of being read
  Clock::time_point toneEnds{};
  Position handedOverAt{1, 1};
  bool blinkHidden = false;  // the blinking cells show their background only
  Clock::time_point blinkTurns{};
};
WebTerminal web;
std::string frameBytes;

void Write(const std::string& bytes) {
  if (!bytes.empty()) PageWrite(bytes.data(), static_cast<int>(bytes.size()));
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

// The next piece the emulator sent goes to the decoder.
void TakePiece() {
  std::array<char, 4096> bytes{};
  const int got = PageTakeBytes(bytes.data(), static_cast<int>(bytes.size()));
  if (got > 0) key_decoder::Feed(web.decoder, std::string_view(bytes.data(), static_cast<size_t>(got)));
}

// Waits for key bytes or the timeout (negative: none) and takes a piece; false at the timeout.
bool WaitForInput(int timeoutMilliseconds) {
  if (PageWaitForBytes(timeoutMilliseconds) == 0) return false;
  TakePiece();
  return true;
}

// ---------------------------------------------------------------------------------------------
// blink

// The blinking cells as the terminal shows them, drawn in the phase now due: in their colours,
// or in their background only. The cursor and the colours in force are saved around them
// (DECSC, DECRC), so the presenter's knowledge of the terminal holds; the cells themselves
// keep their characters, so the page's text never changes with the phase. A notice on the
// last row stays over that row's cells.
void DrawBlinkPhase() {
  const presenter::Front& front = web.front;
  const int cells = front.shown.noticeShown ? console::kCells - console::kColumns : console::kCells;
  std::string out =
      "\x1b"
      "7";
  bool any = false;
  for (int cell = 0; cell < cells; ++cell) {
    const console::Cell shown = front.shown.cells[cell];
    if ((shown.attribute & 0x80) == 0 || !front.shown.known[cell]) continue;
    const int background = (shown.attribute >> 4) & 0x07;
    const uint8_t attribute =
        web.blinkHidden ? static_cast<uint8_t>((shown.attribute & 0x70) | background) : shown.attribute;
    out += "\x1b[" + std::to_string(cell / console::kColumns + 1) + ";" + std::to_string(cell % console::kColumns + 1) +
           "H";
    presenter::AppendCellColours(out, attribute, front.terminal.trueColour);
    out += cp437::Utf8Glyph(shown.character);
    any = true;
  }
  out +=
      "\x1b"
      "8";
  if (any) Write(out);
}

// Turns the phase when it is due; returns how long until the next turn (-1: nothing blinks,
// so a wait for a key needs no turns and the page sleeps).
int TurnBlink() {
  const presenter::Front& front = web.front;
  const bool anyBlinking = std::any_of(front.shown.cells.begin(), front.shown.cells.end(),
                                       [](const console::Cell& cell) { return (cell.attribute & 0x80) != 0; });
  if (!anyBlinking) return -1;
  const Clock::time_point now = Clock::now();
  if (now >= web.blinkTurns) {
    web.blinkHidden = !web.blinkHidden;
    web.blinkTurns = now + kBlinkPhase;
    DrawBlinkPhase();
  }
  return MillisecondsUntil(web.blinkTurns);
}

// A frame draws blinking cells in their colours: the phase starts again shown.
void FrameDrawn() {
  if (!web.blinkHidden) return;
  web.blinkHidden = false;
  DrawBlinkPhase();
  web.blinkTurns = Clock::now() + kBlinkPhase;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// the seam

Position Open(bool clearFirst) {
  web = WebTerminal{};
  host::ClearPendingSignal();
  // The page's emulator takes UTF-8 and 24-bit colours, which show the PC's palette exactly,
  // and erases in the background in force.
  web.front.terminal.utf8 = true;
  web.front.terminal.trueColour = true;
  web.front.terminal.backColourErase = true;
  web.front.terminal.rows = console::kRows;
  web.front.terminal.columns = console::kColumns;
  web.decoder.utf8 = true;
  web.blinkTurns = Clock::now() + kBlinkPhase;
  web.open = true;
  // The page's emulator starts empty, with its cursor at the top left: the screen is known
  // blank either way, and a console that is not cleared starts where that cursor is.
  Write("\x1b[0m\x1b[H\x1b[2J");
  presenter::Begin(web.front, console::Model(), clearFirst);
  presenter::ShowNotice(web.front);
  return Position{1, 1};
}

void Present() {
  if (!web.open) return;
  frameBytes.clear();
  presenter::AppendFrame(web.front, console::Model(), frameBytes);
  Write(frameBytes);
  if (!frameBytes.empty()) FrameDrawn();
}

namespace {

std::string NextKey(int waitMilliseconds) {
  const bool forever = waitMilliseconds < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMilliseconds, 0));
  for (;;) {
    if (!web.keys.empty()) {
      std::string key = web.keys.front();
      web.keys.pop_front();
      return key;
    }
    const key_decoder::Event event = key_decoder::Next(web.decoder, false);
    if (event.kind == key_decoder::EventKind::kKey) return event.key;
    // A typed character the console has no code for is reported; the console refuses it.
    if (event.kind == key_decoder::EventKind::kRefused) return std::string(kRefusedKey);
    if (event.kind != key_decoder::EventKind::kNone) continue;
    // The emulator sends each key's bytes in one piece, and they are taken a piece at a time:
    // what is left undecided at the end of one is a lone Esc (or Esc O, Alt-O), decided now
    // instead of after the wait a terminal's line needs.
    if (key_decoder::Undecided(web.decoder)) {
      const key_decoder::Event settled = key_decoder::Settle(web.decoder);
      if (settled.kind == key_decoder::EventKind::kKey) return settled.key;
      continue;
    }
    if (!forever && Clock::now() >= deadline) return "";
    int timeout = forever ? -1 : MillisecondsUntil(deadline);
    // A file set aside by a show is finished once the wait has gone on a little, so that its
    // removal never holds up the answer to a key.
    const int setAsideWait = static_cast<int>(kSetAsideWait.count());
    const bool setAside = host::SetAsideFilePending();
    if (setAside && (timeout < 0 || timeout > setAsideWait)) timeout = setAsideWait;
    const int blinkWait = TurnBlink();
    if (blinkWait >= 0 && (timeout < 0 || timeout > blinkWait)) timeout = blinkWait;
    if (!WaitForInput(timeout) && setAside) host::FinishSetAsideFile();
  }
}

}  // namespace

std::string ReadKey(int waitMilliseconds, int /*wake*/) {
  if (!web.open) return "\x1b";
  std::string key = NextKey(waitMilliseconds);
  if (!key.empty()) web_notice::KeyArrived();
  return key;
}

// Takes what has arrived without waiting: a whole key decoded from it is kept for ReadKey.
bool KeyWaiting() {
  if (!web.open) return false;
  for (;;) {
    if (!web.keys.empty()) return true;
    const key_decoder::Event event = key_decoder::Next(web.decoder, false);
    if (event.kind == key_decoder::EventKind::kKey) {
      web.keys.push_back(event.key);
      return true;
    }
    if (event.kind == key_decoder::EventKind::kRefused) {
      web.keys.emplace_back(kRefusedKey);
      return true;
    }
    if (event.kind != key_decoder::EventKind::kNone) continue;
    if (key_decoder::Undecided(web.decoder)) {
      const key_decoder::Event settled = key_decoder::Settle(web.decoder);
      if (settled.kind == key_decoder::EventKind::kKey) web.keys.push_back(settled.key);
      continue;
    }
    if (PageHasBytes() == 0) return false;
    TakePiece();
  }
}

void Tone(int /*frequency*/, int duration) {
  if (!web.open) return;
  // The emulator has one sound, the bell: it rings once for a run of tones, and each tone
  // still takes its time so that what follows a melody waits for it as on a terminal.
  Clock::time_point now = Clock::now();
  if (now < web.toneEnds) {
    emscripten_sleep(static_cast<unsigned>(MillisecondsUntil(web.toneEnds)));
    now = std::max(Clock::now(), web.toneEnds);
  }
  if (duration <= 0) return;
  if (now > web.toneEnds + std::chrono::milliseconds(60)) Write("\a");
  const auto length = std::chrono::microseconds(static_cast<long long>(duration) * 1000000 * 10 / 182);
  web.toneEnds = now + std::chrono::duration_cast<Clock::duration>(length);
}

// No command runs in the page (web/command_web.cpp): the terminal stays the player's, and the
// cursor comes back where it was, as after a command that printed nothing.
void HandOver() {
  if (!web.open) return;
  web.handedOverAt = Position{console::CursorRow(), console::CursorColumn()};
}

Position TakeBack() { return web.open ? web.handedOverAt : Position{1, 1}; }

void Scrolled(int top, int bottom) {
  if (web.open) presenter::Scrolled(web.front, top, bottom);
}

void Wrote(int first, int count) {
  if (web.open && web.front.shown.anyUnknown) presenter::Wrote(web.front, first, count);
}

// The last frame stays on the page, the exit screen with it, in its colours; the cursor is
// left where the console's is, shown, for the line the page writes under it.
void Close() {
  if (!web.open) return;
  const console::Screen& model = console::Model();
  web.blinkHidden = false;
  std::string last = presenter::HideNotice(web.front);
  last += presenter::Frame(web.front, model);
  last += presenter::Leave(web.front, model);
  Write(last);
  DrawBlinkPhase();
  web.open = false;
}

}  // namespace terminal
