// The key decoder: byte sequences as terminals send them, whole or split over reads.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using key_decoder::Decoder;
using key_decoder::EventKind;

// A read that stands for "no more bytes came in time": the caller settles what waits.
const std::string kPause = "PAUSE";

std::string Ext(int scan) { return key_decoder::ExtendedKey(static_cast<uint8_t>(scan)); }

// Feeds each read in turn and collects every key the decoder gives; reports show as
// "R<row>,<column>", a typed character without a code as "REFUSED".
std::vector<std::string> Decode(const std::vector<std::string>& reads, bool utf8 = true, bool cursorAsked = false,
                                bool editorKeys = false) {
  Decoder decoder;
  decoder.utf8 = utf8;
  decoder.editorKeys = editorKeys;
  std::vector<std::string> keys;
  auto take = [&](const key_decoder::Event& event) {
    if (event.kind == EventKind::kKey) keys.push_back(event.key);
    if (event.kind == EventKind::kCursorReport) {
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "R" + a temporary string.
      std::string report = "R";
      report += std::to_string(event.row) + "," + std::to_string(event.column);
      keys.push_back(report);
    }
    if (event.kind == EventKind::kRefused) keys.emplace_back("REFUSED");
    return event.kind != EventKind::kNone;
  };
  for (const std::string& read : reads) {
    // After a settled Esc the bytes it left are decoded, as the terminal's next read does.
    if (read == kPause) {
      take(key_decoder::Settle(decoder));
    } else {
      key_decoder::Feed(decoder, read);
    }
    while (take(key_decoder::Next(decoder, cursorAsked))) {
    }
  }
  while (key_decoder::Undecided(decoder)) take(key_decoder::Settle(decoder));
  return keys;
}

// One row of the table: the reads go to a single decoder in order, and keys is everything it
// gives, in UTF-8 mode and with no cursor report asked for.
struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> keys;
};

const std::string kUp = Ext(key_decoder::kUp), kDown = Ext(key_decoder::kDown), kLeft = Ext(key_decoder::kLeft),
                  kRight = Ext(key_decoder::kRight);
const std::string kHome = Ext(key_decoder::kHome), kEnd = Ext(key_decoder::kEnd), kPgUp = Ext(key_decoder::kPageUp),
                  kPgDn = Ext(key_decoder::kPageDown);
const std::string kIns = Ext(key_decoder::kInsert), kDel = Ext(key_decoder::kDelete);
std::string F(int n) { return n <= 10 ? Ext(key_decoder::kF1 + n - 1) : Ext(key_decoder::kF11 + n - 11); }

const std::vector<Case> kCases = {
    {"letters", {"ab1 "}, {"a", "b", "1", " "}},
    {"control keys arrive as their codes",
     {"\x11\x13\x18\x03\x1a\x09\r"},
     {"\x11", "\x13", "\x18", "\x03", "\x1a", "\t", "\r"}},
    {"both backspaces are 8", {"\x7f\x08"}, {"\x08", "\x08"}},
    {"ctrl-@ is an extended key", {std::string(1, '\0')}, {Ext(3)}},
    {"cursor keys CSI", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {kUp, kDown, kRight, kLeft}},
    {"cursor keys SS3", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {kUp, kDown, kRight, kLeft}},
    {"modified cursor keys", {"\x1b[1;5A\x1b[1;2D\x1bO5C"}, {kUp, kLeft, kRight}},
    {"home and end, every form",
     {"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[F\x1bOF\x1b[4~\x1b[8~"},
     {kHome, kHome, kHome, kHome, kEnd, kEnd, kEnd, kEnd}},
    {"editing keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;5~"}, {kIns, kDel, kPgUp, kPgDn, kDel}},
    {"F1-F4 SS3 and modified", {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[1;2P"}, {F(1), F(2), F(3), F(4), F(1)}},
    {"F1-F5 vt220 and Linux console",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {F(1), F(2), F(3), F(4), F(5), F(1), F(2), F(3), F(4), F(5)}},
    {"F6-F12",
     {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {F(6), F(7), F(8), F(9), F(10), Ext(133), Ext(134)}},
    {"shift-tab", {"\x1b[Z"}, {Ext(15)}},
    {"split reads", {"\x1b", "[", "A", "\x1b[1", ";5", "C", "\x1b[2", "4~"}, {kUp, kRight, Ext(134)}},
    {"lone esc after a pause", {"\x1b", kPause, "a"}, {"\x1b", "a"}},
    {"esc twice", {"\x1b\x1b"}, {"\x1b", "\x1b"}},
    {"esc before a sequence is alt", {"\x1b\x1b[A"}, {kUp}},
    {"esc before a sequence split after the second esc", {"\x1b\x1b", "[A"}, {kUp}},
    {"alt letters and digits",
     {"\x1bx\x1bQ\x1b"
      "1\x1b"
      "0"},
     {Ext(45), Ext(16), Ext(120), Ext(129)}},
    {"esc O alone is alt-O", {"\x1bO", kPause}, {Ext(24)}},
    {"esc and a control key in one read is the key, alt dropped",
     {"\x1b\x1a\x1b\r\x1b\x7f\x1b\x11"},
     {"\x1a", "\r", "\x08", "\x11"}},
    {"esc [ alone is dropped", {"\x1b[", kPause, "z"}, {"z"}},
    {"unknown sequences are swallowed whole",
     {"\x1b[99~x\x1b[?1;2cy\x1b[<0;3;4Mz\x1b[1;2;3Z!\x1b[5 q."},
     {"x", "y", "z", "!", "."}},
    {"a cursor report nobody asked for is swallowed", {"\x1b[12;40Rq"}, {"q"}},
    {"shift-F3 looks like a report of row 1", {"\x1b[1;2R"}, {F(3)}},
    {"a sequence broken off by a control key", {"\x1b[1\x03"}, {"\x03"}},
    {"over-long sequence", {"\x1b[" + std::string(100, '1') + "Ab"}, {"b"}},
    {"over-long sequence over reads", {"\x1b[" + std::string(40, '2'), std::string(40, '3'), ";4Ac"}, {"c"}},
    {"keypad in application mode", {"\x1bOp\x1bOy\x1bOM"}, {"0", "9", "\r"}},
    {"utf-8 with a code page character", {"\xc3\xa9\xe2\x96\x91\xc3\x9f\xce\xb2"}, {"\x82", "\xb0", "\xe1", "\xe1"}},
    {"utf-8 split", {"\xe2", "\x96", "\x92"}, {"\xb1"}},
    {"utf-8 without one is refused",
     {"\xe2\x82\xac\xf0\x9f\x98\x80"
      "a"},
     {"REFUSED", "REFUSED", "a"}},
    {"symbols of control codes are their codes, as they are drawn",
     {"\xe2\x98\xba\xe2\x99\xa5\xe2\x97\x84\xe2\x8c\x82"
      "b"},
     {"\x01", "\x03", "\x11", "\x7f", "b"}},
    {"malformed utf-8 is dropped byte by byte",
     {"\xff\xc3"
      "A\x80\xc3",
      kPause},
     {"A"}},
};

TEST(KeyDecoder, GivesTheKeysOfEachSequence) {
  // Decode makes a new decoder for each row, so bytes left over from one case cannot change the
  // next.
  for (const Case& c : kCases) {
    EXPECT_EQ(Decode(c.reads), c.keys) << c.name;
  }
}

// The screen editor takes Esc as a prefix of its own: an Esc before a key that starts no
// sequence is the Esc key, then that key, whether they came in one read or apart; sequences
// and Alt plus a sequence are as for the player.
TEST(KeyDecoder, TheEditorGetsEscAndTheKeyAfterIt) {
  const std::vector<Case> cases = {
      {"esc and a digit in one read",
       {"\x1b"
        "1\x1b"
        "0"},
       {"\x1b", "1", "\x1b", "0"}},
      {"esc, a pause, a digit", {"\x1b", kPause, "1"}, {"\x1b", "1"}},
      {"esc and letters",
       {"\x1b"
        "b\x1b"
        "B\x1b"
        " "},
       {"\x1b", "b", "\x1b", "B", "\x1b", " "}},
      {"esc and a control key", {"\x1b\x1a\x1b\r"}, {"\x1b", "\x1a", "\x1b", "\r"}},
      {"esc and a typed character", {"\x1b\xc3\xa9"}, {"\x1b", "\x82"}},
      {"esc O alone is esc, then O", {"\x1bO", kPause}, {"\x1b", "O"}},
      {"esc twice", {"\x1b\x1b", kPause}, {"\x1b", "\x1b"}},
      {"sequences stay keys", {"\x1bOA\x1b[B\x1b\x1b[C\x1b[1;2D"}, {kUp, kDown, kRight, Ext(0xE3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.reads, true, false, true), c.keys) << c.name;
  }
}

TEST(KeyDecoder, LatinOneTerminalsSendOneBytePerCharacter) {
  // With utf8 off each byte is looked up alone: \xe9 is e acute, \x82 in the code page, and \xe7
  // is c cedilla, \x87. \x80 has no counterpart there and is refused, and the "a" after it still
  // arrives.
  EXPECT_EQ(Decode({"\xe9\xe7\x80"
                    "a"},
                   false),
            (std::vector<std::string>{"\x82", "\x87", "REFUSED", "a"}));
}

TEST(KeyDecoder, CursorReportOnlyWhileAsking) {
  EXPECT_EQ(Decode({"a\x1b[5;7Rb"}, true, true), (std::vector<std::string>{"a", "R5,7", "b"}));
  EXPECT_EQ(Decode({"\x1b[", "25;8", "0R"}, true, true), (std::vector<std::string>{"R25,80"}));
  // The same bytes that gave R5,7 above give nothing at all when no report is asked for; they must
  // not turn into typed characters.
  EXPECT_EQ(Decode({"\x1b[5;7R"}, true, false), (std::vector<std::string>{}));
}

// The answer is taken out of typed bytes wherever it sits; every typed byte stays, in order.
TEST(KeyDecoder, CursorAnswerAmongTypedBytesLeavesEveryKey) {
  // Unlike Case, this takes the report out with TakeCursorReport before any key is decoded, so
  // report and keys are expected separately.
  struct AnswerCase {
    const char* name;
    std::vector<std::string> reads;
    const char* report;  // "" when no whole answer came
    std::vector<std::string> keys;
  };
  const std::vector<AnswerCase> cases = {
      {"an esc typed just before", {"\x1b\x1b[1;1R"}, "R1,1", {"\x1b"}},
      {"an esc read apart from it", {"\x1b", "\x1b[12;40R"}, "R12,40", {"\x1b"}},
      {"keys on both sides", {"a\x1b[5;7Rb"}, "R5,7", {"a", "b"}},
      {"a sequence before it", {"\x1b[A\x1b[25;80R"}, "R25,80", {kUp}},
      {"a sequence after it", {"\x1b[3;4R\x1b[B"}, "R3,4", {kDown}},
      {"split over reads", {"x\x1b[", "25;8", "0Ry"}, "R25,80", {"x", "y"}},
      {"not come yet", {"q\x1b[7;"}, "", {"q"}},
      {"a lone esc and no answer", {"\x1b"}, "", {"\x1b"}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder decoder;
    std::string report;
    for (const std::string& read : c.reads) {
      key_decoder::Feed(decoder, read);
      // Called after every read and before any Next, so typed bytes are still in the decoder when
      // the answer is cut out. In "split over reads" the first two calls find no whole answer; the
      // third finds 25;80 and leaves "x" and "y".
      const key_decoder::Event event = key_decoder::TakeCursorReport(decoder);
      if (event.kind == EventKind::kCursorReport) {
        // Built in a string of its own: GCC 12 warns falsely (-Wrestrict) about assigning "R".
        std::string seen = "R";
        seen += std::to_string(event.row) + "," + std::to_string(event.column);
        report = seen;
      }
    }
    EXPECT_EQ(report, c.report);
    // What is left decodes as the keys alone (a partial answer left is dropped as any sequence).
    std::vector<std::string> keys;
    // Empties the decoder: Next first, and Settle only when Next gives nothing while bytes still
    // wait. A lone "\x1b" comes out through Settle as a key. For the rest of "q\x1b[7;" Settle
    // gives no key either, which ends the loop.
    for (;;) {
      key_decoder::Event event = key_decoder::Next(decoder, false);
      if (event.kind == EventKind::kNone && key_decoder::Undecided(decoder)) event = key_decoder::Settle(decoder);
      if (event.kind == EventKind::kNone) break;
      keys.push_back(event.key);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// No event can mean that nothing is left or that more bytes are needed; Undecided tells the two
// apart. The halves join to "\x1b[1;5B", and the modifier 5 is not kept: the key is the plain
// cursor down.
TEST(KeyDecoder, PartialSequenceWaitsUndecided) {
  Decoder decoder;
  key_decoder::Feed(decoder, "\x1b[1;");
  EXPECT_EQ(key_decoder::Next(decoder, false).kind, EventKind::kNone);
  EXPECT_TRUE(key_decoder::Undecided(decoder));
  key_decoder::Feed(decoder, "5B");
  EXPECT_EQ(key_decoder::Next(decoder, false).key, kDown);
  EXPECT_FALSE(key_decoder::Undecided(decoder));
}

TEST(KeyDecoder, HostileBytesNeverLeakEscapes) {
  // Every byte string of up to three bytes: no decoded key is a sequence, every key is one
  // character or an extended key, and the decoder always settles with nothing left.
  for (int a = 0; a < 256; ++a) {
    // Steps of 7 give 37 second bytes, "[" (91) among them. With 256 first and 7 third bytes that
    // makes 66304 strings.
    for (int b = 0; b < 256; b += 7) {
      // The third bytes are those that matter to a sequence: a new escape, two introducers, two
      // final characters and two UTF-8 continuation bytes.
      for (int c : {0x1b, int{'['}, int{'O'}, int{'~'}, int{'A'}, 0x80, 0xa9}) {
        const std::string bytes{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        // Decode returns only once nothing is undecided, so a decoder that failed to settle would
        // show as a test that never ends.
        for (const std::string& key : Decode({bytes})) {
          // This is the marker Decode itself puts in for a refused character, not a key, and its
          // seven letters would fail the length check below.
          if (key == "REFUSED") continue;
          ASSERT_TRUE(key.size() == 1 || (key.size() == 2 && key[0] == '\0')) << a << " " << b << " " << c;
        }
      }
    }
  }
}

}  // namespace
