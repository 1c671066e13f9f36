// Turns the bytes a terminal sends for keys into the player's keys: one character, or code 0
// plus the PC scan code for an extended key. Sequences may arrive split over several reads;
// whether a lone Esc is the Esc key or the start of a sequence is decided by the caller,
// which waits briefly for more bytes and then calls Settle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace key_decoder {

struct Decoder {
  std::string bytes;      // received, not yet decoded
  bool utf8 = true;       // bytes above 127 are UTF-8; otherwise each one is a Latin-1 character
  bool skipping = false;  // inside an over-long control sequence, dropping bytes up to its end
  // The screen editor's keys: Shift plus a cursor key (otherwise the plain cursor key), SGR
  // mouse reports (otherwise dropped), and an Esc before a key that starts no sequence given
  // as Esc and then that key (otherwise Alt plus a letter or digit is the PC's Alt key, and
  // Alt plus anything else is the key alone or nothing).
  bool editorKeys = false;
  // The terminal's own key sequences, from its terminfo entry: bytes and the key they are.
  std::vector<std::pair<std::string, std::string>> terminalKeys;
};

// The PC's scan codes of the extended keys the decoder gives, the byte after code 0.
enum Scan : uint8_t {
  kCtrl2 = 3,  // Ctrl-@, Ctrl-2 and Ctrl-Space: a terminal sends a NUL byte for each
  kShiftTab = 15,
  kAltO = 24,
  kF1 = 59,
  kF10 = 68,
  kHome = 71,
  kUp = 72,
  kPageUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPageDown = 81,
  kInsert = 82,
  kDelete = 83,
  kAlt1 = 120,
  kF11 = 133,
  kF12 = 134,
};

// An extended key as the terminal layer gives it: code 0, then the scan code.
inline std::string ExtendedKey(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Takes the sequences of the terminal's key capabilities (by terminfo name: "kdch1", "kLFT")
// as the keys they name, before any rule of the decoder's own; names it does not know are left out.
void UseTerminalKeys(Decoder& decoder, const std::vector<std::pair<std::string, std::string>>& capabilities);
// The names of the key capabilities UseTerminalKeys knows, for the terminal to read.
std::vector<std::string> CapabilityNames();

// Keys the PC has no scan code of their own for, after code 0 like the extended keys:
// Shift plus a cursor key, and a mouse report, which carries three more bytes: the action
// (kMousePress, kMouseDrag, kMouseRelease), the row and the column (1-based, at most 255).
inline constexpr char kShiftUp = '\xE0';
inline constexpr char kShiftDown = '\xE1';
inline constexpr char kShiftRight = '\xE2';
inline constexpr char kShiftLeft = '\xE3';
inline constexpr char kMouseReport = '\xE8';
inline constexpr char kMousePress = 'P';
inline constexpr char kMouseDrag = 'D';
inline constexpr char kMouseRelease = 'R';

// kRefused: a typed character that has no code in the player's character set.
enum class EventKind { kNone, kKey, kCursorReport, kRefused };

struct Event {
  EventKind kind = EventKind::kNone;
  std::string key;  // for kKey
  int row = 0;      // for kCursorReport, 1-based as the terminal counts
  int column = 0;
};

void Feed(Decoder& decoder, std::string_view bytes);

// The next key (or, while the terminal is being asked where its cursor is, the answer).
// kNone when no bytes are left or the bytes left are the start of a sequence.
Event Next(Decoder& decoder, bool cursorAsked);

// While the terminal is asked where its cursor is, its answer (ESC [ row ; column R) may
// come among typed bytes, even right after a typed Esc (ESC ESC [1;1R). Takes the first whole
// answer out wherever it sits and leaves every other byte, in order, for the keys; kNone
// while no whole answer has come.
Event TakeCursorReport(Decoder& decoder);

// True when bytes wait that more input may complete (a lone Esc, a partial sequence or
// a partial UTF-8 character).
bool Undecided(const Decoder& decoder);

// No more bytes came in time: a lone Esc is the Esc key, Esc O is Alt-O (for the editor Esc,
// then O), and any other partial sequence is dropped. Esc Esc gives one Esc and leaves the other undecided.
Event Settle(Decoder& decoder);

}  // namespace key_decoder
