// The key decoder on any byte stream, cut into reads of any size, with the waits for more
// bytes running out at any point. An input is:
//   byte 0   bit 0: bytes above 127 are Latin-1, not UTF-8; bit 1: the cursor was asked for;
//            bit 2: the decoder has the key sequences of a terminfo entry (rxvt's and xterm's)
//   then     pieces: a byte whose low 5 bits give the length of the read that follows and
//            whose bit 7 lets the wait for more bytes run out after it
// Every key must be one character or code 0 and a scan code, the decoder must never hold
// more than a sequence's worth of bytes, and cutting the stream into reads must change
// nothing unless a sequence grew too long to keep.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_decoder.h"
#include "finding.h"

namespace {

// The longest undecided tail the decoder may keep between reads.
constexpr size_t kLongestTail = 32;

struct Piece {
  std::string_view bytes;
  bool settle;
};

void Check(const key_decoder::Event& event, bool cursorAsked) {
  if (event.kind == key_decoder::EventKind::kKey) {
    const bool character = event.key.size() == 1;
    const bool extended = event.key.size() == 2 && event.key[0] == '\0';
    if (!character && !extended) fuzzing::Finding("a key that is neither a character nor an extended key");
  }
  if (event.kind == key_decoder::EventKind::kCursorReport) {
    if (!cursorAsked) fuzzing::Finding("a cursor report nobody asked for");
    if (event.row < 1 || event.column < 1) fuzzing::Finding("a cursor report off the screen");
  }
}

std::string Describe(const key_decoder::Event& event) {
  if (event.kind == key_decoder::EventKind::kCursorReport) {
    return "R" + std::to_string(event.row) + "," + std::to_string(event.column) + ";";
  }
  return "K" + event.key + ";";
}

// Key capabilities as terminfo entries have them: rxvt-unicode's, with some of xterm's.
const std::vector<std::pair<std::string, std::string>> kEntryKeys = {
    {"kcuu1", "\x1b[A"},  {"kcud1", "\x1b[B"},  {"kri", "\x1b[a"},   {"kind", "\x1b[b"},   {"kLFT", "\x1b[d"},
    {"kRIT", "\x1b[c"},   {"khome", "\x1b[7~"}, {"kend", "\x1b[8~"}, {"kHOM", "\x1b[7$"},  {"kEND", "\x1b[8$"},
    {"kdch1", "\x1b[3~"}, {"kich1", "\x1b[2~"}, {"kf1", "\x1b[11~"}, {"kf11", "\x1b[23~"}, {"kcbt", "\x1b[Z"},
    {"kf2", "\x1bOQ"},    {"kpp", "\x1b[5~"},   {"knp", "\x1b[6~"},  {"kbs", "\x7f"}};

// Decodes the pieces and returns every event in order; `overlong` tells whether some
// sequence grew too long and was dropped unread.
std::string Decode(const std::vector<Piece>& pieces, bool latin1, bool cursorAsked, bool entryKeys, bool& overlong) {
  key_decoder::Decoder decoder;
  decoder.utf8 = !latin1;
  if (entryKeys) key_decoder::UseTerminalKeys(decoder, kEntryKeys);
  std::string events;
  size_t fed = 0;
  size_t produced = 0;
  for (const Piece& piece : pieces) {
    key_decoder::Feed(decoder, piece.bytes);
    fed += piece.bytes.size();
    for (;;) {
      const key_decoder::Event event = key_decoder::Next(decoder, cursorAsked);
      overlong = overlong || decoder.skipping;
      if (event.kind == key_decoder::EventKind::kNone) break;
      Check(event, cursorAsked);
      events += Describe(event);
      if (++produced > fed) fuzzing::Finding("more keys than bytes");
    }
    if (decoder.bytes.size() > kLongestTail) fuzzing::Finding("the decoder keeps too many bytes");
    // Settling twice decides everything: Esc Esc leaves its second Esc for the next time.
    for (int settled = 0; piece.settle && settled < 2 && key_decoder::Undecided(decoder); ++settled) {
      const key_decoder::Event event = key_decoder::Settle(decoder);
      if (event.kind != key_decoder::EventKind::kNone) {
        Check(event, cursorAsked);
        events += Describe(event);
      }
    }
    if (piece.settle && key_decoder::Undecided(decoder)) fuzzing::Finding("bytes left undecided after settling");
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool latin1 = (data[0] & 1) != 0;
  const bool cursorAsked = (data[0] & 2) != 0;
  const bool entryKeys = (data[0] & 4) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<Piece> pieces;
  size_t at = 0;
  while (at < input.size()) {
    const auto control = static_cast<uint8_t>(input[at++]);
    const size_t length = std::min<size_t>(control & 0x1F, input.size() - at);
    pieces.push_back(Piece{input.substr(at, length), (control & 0x80) != 0});
    at += length;
  }
  // The same bytes as one read per settling point, to compare the cut stream with.
  std::vector<std::string> texts(1);
  for (const Piece& piece : pieces) {
    texts.back().append(piece.bytes);
    if (piece.settle) texts.emplace_back();
  }
  std::vector<Piece> joined;
  for (size_t i = 0; i < texts.size(); ++i) joined.push_back(Piece{texts[i], i + 1 < texts.size()});

  bool overlong = false;
  const std::string cut = Decode(pieces, latin1, cursorAsked, entryKeys, overlong);
  const std::string whole = Decode(joined, latin1, cursorAsked, entryKeys, overlong);
  if (!overlong && cut != whole) fuzzing::Finding("cutting the stream into reads changed the keys");
  return 0;
}
