// Key sequences of xterm-compatible terminals, rxvt, st, the Linux console and screen/tmux, and
// those the terminal's terminfo entry names.
#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "console/cp437.h"

namespace key_decoder {
namespace {

constexpr char kEsc = '\x1b';
// Longer control sequences than this are no key of any terminal; the rest is dropped unread.
constexpr size_t kLongestSequence = 32;

// The keys named by the final letter of a CSI or SS3 sequence.
struct FinalKey {
  char final;
  uint8_t scan;
};
constexpr std::array<FinalKey, 11> kFinalKeys = {{{'A', kUp},
                                                  {'B', kDown},
                                                  {'C', kRight},
                                                  {'D', kLeft},
                                                  {'H', kHome},
                                                  {'F', kEnd},
                                                  {'P', kF1},
                                                  {'Q', kF1 + 1},
                                                  {'R', kF1 + 2},
                                                  {'S', kF1 + 3},
                                                  {'Z', kShiftTab}}};

// The keys named by the number of a CSI ... ~ sequence (vt220 style, with rxvt's Home/End).
struct TildeKey {
  int number;
  uint8_t scan;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {
    {{1, kHome},    {2, kInsert},  {3, kDelete},  {4, kEnd},     {5, kPageUp},  {6, kPageDown}, {7, kHome},
     {8, kEnd},     {11, kF1},     {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3}, {15, kF1 + 4},  {17, kF1 + 5},
     {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9}, {23, kF11},    {24, kF12}}};

// Alt plus a letter, as the PC keyboard numbers them (Esc followed by the letter).
constexpr std::array<uint8_t, 26> kAltLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The keypad in application mode, left on by an earlier program: SS3 p-y are the digits.
constexpr std::string_view kKeypadFinals = "pqrstuvwxyjklmnoM";
constexpr std::string_view kKeypadKeys = "0123456789*+,-./\r";

Event Key(std::string key) { return Event{EventKind::kKey, std::move(key), 0, 0}; }
Event Extended(uint8_t scan) { return Key(std::string{'\0', static_cast<char>(scan)}); }

bool IsParameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// Numbers of a parameter string "1;5"; an empty field counts as 0, sub-parameters are ignored.
std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  if (parameters.empty()) return numbers;
  int value = 0;
  bool inSub = false;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      value = value > 9999 ? value : value * 10 + (c - '0');
    }
  }
  numbers.push_back(value);
  return numbers;
}

// A letter-final key carries at most "1;modifier" as parameters; anything else is another
// kind of sequence.
bool PlainOrModified(const std::vector<int>& numbers) {
  return numbers.empty() || (numbers.size() <= 2 && numbers[0] <= 1);
}

// Shift (modifier 2) plus a cursor key: ESC [ 1 ; 2 A to D.
constexpr std::string_view kShiftFinals = "ABCD";
constexpr std::string_view kShiftKeys = {"\xE0\xE1\xE2\xE3", 4};

Event KeyOfFinal(char final, const std::vector<int>& numbers, bool editorKeys) {
  if (!PlainOrModified(numbers)) return Event{};
  if (const size_t shifted = kShiftFinals.find(final);
      editorKeys && shifted != std::string_view::npos && numbers.size() == 2 && numbers[1] == 2) {
    return Key(std::string{'\0', kShiftKeys[shifted]});
  }
  for (const FinalKey& entry : kFinalKeys) {
    if (entry.final == final) return Extended(entry.scan);
  }
  return Event{};
}

Event KeyOfTilde(const std::vector<int>& numbers) {
  if (numbers.empty() || numbers.size() > 2) return Event{};
  for (const TildeKey& entry : kTildeKeys) {
    if (entry.number == numbers[0]) return Extended(entry.scan);
  }
  return Event{};
}

// How a look at the front of the buffer ended: a sequence of `length` bytes giving `event`
// (kNone: swallowed), or not enough bytes yet.
struct Parse {
  bool complete;
  size_t length;
  Event event;
};
const Parse kIncomplete{false, 0, {}};

// ESC [ < button ; column ; row M (pressed or dragged) or m (released). Only the left button
// counts; the wheel and the other buttons are dropped.
Event MouseReport(std::string_view parameters, char final) {
  const std::vector<int> numbers = Numbers(parameters.substr(1));
  if (numbers.size() != 3 || numbers[1] < 1 || numbers[2] < 1) return Event{};
  const int button = numbers[0] & ~(4 | 8 | 16);  // without Shift, Alt and Ctrl
  char action = kMousePress;
  if (final == 'm') {
    action = kMouseRelease;
  } else if (button == 32) {
    action = kMouseDrag;
  } else if (button != 0) {
    return Event{};
  }
  if (final == 'm' && button != 0) return Event{};
  return Key(std::string{'\0', kMouseReport, action, static_cast<char>(std::min(numbers[2], 255)),
                         static_cast<char>(std::min(numbers[1], 255))});
}

// ESC [ ... : parameters, intermediates, one final byte.
Parse ParseCsi(std::string_view bytes, bool cursorAsked, bool editorKeys) {
  if (bytes.size() < 3) return kIncomplete;
  if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
    if (bytes.size() < 4) return kIncomplete;
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') return Parse{true, 4, Extended(static_cast<uint8_t>(kF1 + (letter - 'A')))};
    return Parse{true, 4, {}};
  }
  size_t end = 2;
  while (end < bytes.size() && IsParameter(static_cast<unsigned char>(bytes[end]))) ++end;
  const std::string_view parameters = bytes.substr(2, end - 2);
  while (end < bytes.size() && IsIntermediate(static_cast<unsigned char>(bytes[end]))) ++end;
  if (end == bytes.size()) return kIncomplete;
  const auto final = static_cast<unsigned char>(bytes[end]);
  // Broken off by a byte that belongs to no sequence: drop what came before it.
  if (!IsFinal(final)) return Parse{true, end, {}};
  const size_t length = end + 1;
  if (end != 2 + parameters.size()) return Parse{true, length, {}};  // intermediates: no key
  if (editorKeys && !parameters.empty() && parameters[0] == '<' && (final == 'M' || final == 'm')) {
    return Parse{true, length, MouseReport(parameters, static_cast<char>(final))};
  }
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) {
    return Parse{true, length, {}};  // private parameters (<, =, >, ?): replies, not keys
  }
  const std::vector<int> numbers = Numbers(parameters);
  if (final == 'R' && cursorAsked && numbers.size() == 2 && numbers[0] >= 1 && numbers[1] >= 1) {
    return Parse{true, length, Event{EventKind::kCursorReport, "", numbers[0], numbers[1]}};
  }
  if (final == '~') return Parse{true, length, KeyOfTilde(numbers)};
  return Parse{true, length, KeyOfFinal(static_cast<char>(final), numbers, editorKeys)};
}

// ESC O, optionally a modifier, one final byte.
Parse ParseSs3(std::string_view bytes) {
  size_t end = 2;
  while (end < bytes.size() && IsParameter(static_cast<unsigned char>(bytes[end]))) ++end;
  if (end == bytes.size()) return kIncomplete;
  const auto final = static_cast<unsigned char>(bytes[end]);
  if (!IsFinal(final)) return Parse{true, end, {}};
  const size_t length = end + 1;
  if (const size_t keypad = kKeypadFinals.find(static_cast<char>(final)); keypad != std::string_view::npos) {
    return Parse{true, length, Key(std::string(1, kKeypadKeys[keypad]))};
  }
  return Parse{true, length, KeyOfFinal(static_cast<char>(final), {}, false)};
}

// Esc and a key that is no sequence's start, for the screen editor: the Esc alone, and the key
// after it is read as itself. The editor takes Esc as a prefix (Esc 1 is F1, Esc b the
// background key), so it must see both, whether they came in one read (Alt plus the key, or
// an Esc typed just before it under a multiplexer's escape time) or apart.
bool EscapeStandsAlone(unsigned char next, bool editorKeys) {
  return editorKeys && next != '[' && next != 'O' && next != kEsc;
}

// Esc followed by another byte: a sequence, Alt plus a key, or Esc pressed twice.
Parse ParseEscape(std::string_view bytes, bool cursorAsked, bool editorKeys) {
  if (bytes.size() < 2) return kIncomplete;
  const auto next = static_cast<unsigned char>(bytes[1]);
  if (EscapeStandsAlone(next, editorKeys)) return Parse{true, 1, Key("\x1b")};
  if (next == '[') return ParseCsi(bytes, cursorAsked, editorKeys);
  if (next == 'O') return ParseSs3(bytes);
  if (next == kEsc) {
    // Some terminals send Alt plus a cursor key as Esc and the key's sequence; until the
    // third byte is here, Esc Esc may still be the start of one.
    if (bytes.size() < 3) return kIncomplete;
    if (bytes[2] == '[' || bytes[2] == 'O') return Parse{true, 1, {}};
    return Parse{true, 1, Key("\x1b")};
  }
  // Alt plus a typed character or a control key (an Esc and Ctrl-Z come as one read under a
  // multiplexer's escape time): the character or the key, with the Alt dropped, not the key.
  if (next >= 0x80 || next < 0x20 || next == 127) return Parse{true, 1, {}};
  if (next >= 'a' && next <= 'z') return Parse{true, 2, Extended(kAltLetters[next - 'a'])};
  if (next >= 'A' && next <= 'Z') return Parse{true, 2, Extended(kAltLetters[next - 'A'])};
  if (next >= '1' && next <= '9') return Parse{true, 2, Extended(static_cast<uint8_t>(kAlt1 + (next - '1')))};
  if (next == '0') return Parse{true, 2, Extended(kAlt1 + 9)};
  return Parse{true, 2, {}};
}

// ---- sequences listed whole: the terminal's own, and those the rules above misread ----------

// The keys of terminfo's key capabilities.
struct CapabilityKey {
  std::string_view name;
  char scan;
};
constexpr std::array<CapabilityKey, 29> kCapabilityKeys = {{
    {"kcuu1", kUp},
    {"kcud1", kDown},
    {"kcub1", kLeft},
    {"kcuf1", kRight},
    {"khome", kHome},
    {"kend", kEnd},
    {"kpp", kPageUp},
    {"knp", kPageDown},
    {"kich1", kInsert},
    {"kdch1", kDelete},
    {"kf1", kF1},
    {"kf2", kF1 + 1},
    {"kf3", kF1 + 2},
    {"kf4", kF1 + 3},
    {"kf5", kF1 + 4},
    {"kf6", kF1 + 5},
    {"kf7", kF1 + 6},
    {"kf8", kF1 + 7},
    {"kf9", kF1 + 8},
    {"kf10", kF1 + 9},
    {"kf11", static_cast<char>(kF11)},
    {"kf12", static_cast<char>(kF12)},
    {"kcbt", kShiftTab},
    {"kri", kShiftUp},
    {"kind", kShiftDown},
    {"kLFT", kShiftLeft},
    {"kRIT", kShiftRight},
    {"kHOM", kHome},
    {"kEND", kEnd},
}};

// Sequences of terminals that the rules above would read as another key or as none: rxvt's
// shifted cursor keys (ESC [ a to d; ESC [ 7 $ and ESC [ 8 $, Shift+Home and Shift+End) and its
// cursor keys with Ctrl (ESC O a to d, the plain keys, as Ctrl moves without selecting), and
// what st sends while keypad transmit mode is off for Delete (ESC [ P, which is no F1),
// Insert, Shift+Home and Shift+End.
struct ListedKey {
  std::string_view bytes;
  char scan;
};
constexpr std::array<ListedKey, 14> kListedKeys = {{
    {"\x1b[a", kShiftUp},
    {"\x1b[b", kShiftDown},
    {"\x1b[c", kShiftRight},
    {"\x1b[d", kShiftLeft},
    {"\x1bOa", kUp},
    {"\x1bOb", kDown},
    {"\x1bOc", kRight},
    {"\x1bOd", kLeft},
    {"\x1b[7$", kHome},
    {"\x1b[8$", kEnd},
    {"\x1b[P", kDelete},
    {"\x1b[4h", kInsert},
    {"\x1b[2J", kHome},
    {"\x1b[K", kEnd},
}};

// A listed key as the decoder gives it: a shifted cursor key is the plain one but for the editor.
Event ListedEvent(char scan, bool editorKeys) {
  if (const size_t shifted = kShiftKeys.find(scan); shifted != std::string_view::npos) {
    if (editorKeys) return Key(std::string{'\0', scan});
    return Extended(kFinalKeys[shifted].scan);
  }
  return Extended(static_cast<uint8_t>(scan));
}

// The longest of the terminal's sequences, then of the listed ones, that the bytes start with.
// Not complete when none is there: the rules decide, and wait for more bytes where they need them.
Parse ParseListed(const Decoder& decoder) {
  const std::string_view bytes = decoder.bytes;
  Parse found{false, 0, {}};
  for (const auto& [sequence, key] : decoder.terminalKeys) {
    if (sequence.size() > found.length && bytes.starts_with(sequence)) found = Parse{true, sequence.size(), Key(key)};
  }
  if (found.complete) {
    if (found.event.key.size() == 2) found.event = ListedEvent(found.event.key[1], decoder.editorKeys);
    return found;
  }
  for (const ListedKey& listed : kListedKeys) {
    if (listed.bytes.size() > found.length && bytes.starts_with(listed.bytes)) {
      found = Parse{true, listed.bytes.size(), ListedEvent(listed.scan, decoder.editorKeys)};
    }
  }
  return found;
}

Event TypedCharacter(char32_t codePoint) {
  if (const std::optional<uint8_t> character = cp437::FromUnicode(codePoint)) {
    return Key(std::string(1, static_cast<char>(*character)));
  }
  return Event{EventKind::kRefused, "", 0, 0};
}

// The digits of a report's number from `at`; the index after them, or `at` when there are none.
size_t Digits(std::string_view bytes, size_t at, int& value) {
  value = 0;
  size_t end = at;
  for (; end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9'; ++end) {
    value = value > 9999 ? value : value * 10 + (bytes[end] - '0');
  }
  return end;
}

// One UTF-8 character; what is not one is dropped.
Parse ParseUtf8(std::string_view bytes) {
  const cp437::Utf8Character character = cp437::DecodeUtf8(bytes);
  if (character.length == 0) return kIncomplete;
  if (!character.valid) return Parse{true, character.length, {}};
  return Parse{true, character.length, TypedCharacter(character.codePoint)};
}

Parse ParseOne(const Decoder& decoder, bool cursorAsked) {
  const std::string_view bytes = decoder.bytes;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEsc) {
    if (const Parse listed = ParseListed(decoder); listed.complete) return listed;
    return ParseEscape(bytes, cursorAsked, decoder.editorKeys);
  }
  if (first == 127 || first == 8) return Parse{true, 1, Key("\x08")};
  if (first == 0) return Parse{true, 1, Extended(kCtrl2)};  // Ctrl-@ is an extended key on the PC
  if (first < 0x80) return Parse{true, 1, Key(std::string(1, static_cast<char>(first)))};
  if (!decoder.utf8) return Parse{true, 1, TypedCharacter(first)};
  return ParseUtf8(bytes);
}

// Drops the tail of an over-long sequence: its parameter and intermediate bytes, then its final.
void Skip(Decoder& decoder) {
  size_t i = 0;
  while (i < decoder.bytes.size()) {
    const auto byte = static_cast<unsigned char>(decoder.bytes[i]);
    if (IsParameter(byte) || IsIntermediate(byte)) {
      ++i;
      continue;
    }
    if (IsFinal(byte)) ++i;
    decoder.skipping = false;
    break;
  }
  decoder.bytes.erase(0, i);
}

}  // namespace

void Feed(Decoder& decoder, std::string_view bytes) { decoder.bytes.append(bytes); }

void UseTerminalKeys(Decoder& decoder, const std::vector<std::pair<std::string, std::string>>& capabilities) {
  decoder.terminalKeys.clear();
  for (const auto& [name, bytes] : capabilities) {
    for (const CapabilityKey& known : kCapabilityKeys) {
      if (known.name == name && !bytes.empty()) decoder.terminalKeys.emplace_back(bytes, std::string{'\0', known.scan});
    }
  }
}

std::vector<std::string> CapabilityNames() {
  std::vector<std::string> names;
  for (const CapabilityKey& known : kCapabilityKeys) names.emplace_back(known.name);
  return names;
}

Event Next(Decoder& decoder, bool cursorAsked) {
  for (;;) {
    if (decoder.skipping) Skip(decoder);
    if (decoder.bytes.empty()) return Event{};
    const Parse parse = ParseOne(decoder, cursorAsked);
    if (!parse.complete) {
      if (decoder.bytes.size() <= kLongestSequence) return Event{};
      decoder.bytes.clear();
      decoder.skipping = true;
      continue;
    }
    decoder.bytes.erase(0, parse.length);
    if (parse.event.kind != EventKind::kNone) return parse.event;
  }
}

Event TakeCursorReport(Decoder& decoder) {
  const std::string_view bytes = decoder.bytes;
  for (size_t start = bytes.find(kEsc); start != std::string_view::npos; start = bytes.find(kEsc, start + 1)) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') continue;
    int row = 0;
    int column = 0;
    const size_t rowEnd = Digits(bytes, start + 2, row);
    if (rowEnd == start + 2 || rowEnd >= bytes.size() || bytes[rowEnd] != ';') continue;
    const size_t columnEnd = Digits(bytes, rowEnd + 1, column);
    if (columnEnd == rowEnd + 1 || columnEnd >= bytes.size() || bytes[columnEnd] != 'R') continue;
    if (row < 1 || column < 1) continue;
    decoder.bytes.erase(start, columnEnd + 1 - start);
    return Event{EventKind::kCursorReport, "", row, column};
  }
  return Event{};
}

bool Undecided(const Decoder& decoder) { return !decoder.bytes.empty(); }

Event Settle(Decoder& decoder) {
  Event event;
  if (decoder.bytes == "\x1b") event = Key("\x1b");
  // The editor reads Esc O as Esc, then O.
  if (decoder.bytes == "\x1bO" && decoder.editorKeys) {
    decoder.bytes = "O";
    return Key("\x1b");
  }
  if (decoder.bytes == "\x1bO") event = Extended(kAltO);
  // Esc pressed twice: one Esc now, and the second is a lone Esc waiting to be settled.
  if (decoder.bytes == "\x1b\x1b") {
    decoder.bytes = "\x1b";
    return Key("\x1b");
  }
  decoder.bytes.clear();
  decoder.skipping = false;
  return event;
}

}  // namespace key_decoder
