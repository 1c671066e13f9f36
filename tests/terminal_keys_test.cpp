// The key decoder over the bytes eleven real terminal emulators sent for each key (recorded
// with keypad transmit mode off, in data/terminal-keys.tsv): per terminal and key, the key the
// editor must get, and the keys a terminal keeps for itself, which reach nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

struct Recorded {
  std::string terminal;
  std::string key;
  std::string bytes;
};

std::vector<Recorded> ReadRecordings() {
  std::vector<Recorded> rows;
  std::ifstream file(WADPLAY_TERMINAL_KEYS);
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) continue;
    Recorded row{fields[0], fields[3], ""};
    const std::string hex = fields.size() > 4 ? fields[4] : "";
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
      row.bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    rows.push_back(row);
  }
  return rows;
}

// A decoded key by name: "F1", "S-Up" (Shift plus a cursor key), "C-a", "Esc", or the character.
std::string Name(const std::string& key) {
  static const std::map<int, std::string> kExtended = {
      {59, "F1"},       {60, "F2"},        {61, "F3"},      {62, "F4"},     {63, "F5"},    {64, "F6"},
      {65, "F7"},       {66, "F8"},        {67, "F9"},      {68, "F10"},    {133, "F11"},  {134, "F12"},
      {71, "Home"},     {72, "Up"},        {73, "PgUp"},    {75, "Left"},   {77, "Right"}, {79, "End"},
      {80, "Down"},     {81, "PgDn"},      {82, "Insert"},  {83, "Delete"}, {15, "S-Tab"}, {0xE0, "S-Up"},
      {0xE1, "S-Down"}, {0xE2, "S-Right"}, {0xE3, "S-Left"}};
  if (key.size() >= 2 && key[0] == '\0') {
    const auto found = kExtended.find(static_cast<unsigned char>(key[1]));
    if (found != kExtended.end()) return found->second;
    std::string unknown = "scan";
    unknown += std::to_string(static_cast<unsigned char>(key[1]));
    return unknown;
  }
  if (key == "\x1b") return "Esc";
  if (key == "\r") return "Enter";
  if (key == "\t") return "Tab";
  if (key == "\b") return "Backspace";
  if (key.size() == 1 && key[0] > 0 && key[0] < 27) {
    std::string control = "C-";
    control += static_cast<char>('a' + key[0] - 1);
    return control;
  }
  return key;
}

// Every key the editor's decoder gives for the bytes, then for a pause after them; names joined by spaces.
std::string Decoded(const std::string& bytes) {
  key_decoder::Decoder decoder;
  decoder.editorKeys = true;
  key_decoder::Feed(decoder, bytes);
  std::string names;
  const auto add = [&](const key_decoder::Event& event) {
    if (event.kind != key_decoder::EventKind::kKey) return false;
    if (!names.empty()) names += ' ';
    names += Name(event.key);
    return true;
  };
  while (add(key_decoder::Next(decoder, false))) {
  }
  if (key_decoder::Undecided(decoder)) add(key_decoder::Settle(decoder));
  return names;
}

// What each key must decode to on every terminal, unless one of the exceptions below says otherwise.
const std::map<std::string, std::string>& Wanted() {
  static const std::map<std::string, std::string> wanted = [] {
    std::map<std::string, std::string> keys = {{"Up", "Up"},
                                               {"Down", "Down"},
                                               {"Left", "Left"},
                                               {"Right", "Right"},
                                               {"shift+Up", "S-Up"},
                                               {"shift+Down", "S-Down"},
                                               {"shift+Left", "S-Left"},
                                               {"shift+Right", "S-Right"},
                                               // Ctrl and Alt move without selecting.
                                               {"ctrl+Up", "Up"},
                                               {"alt+Up", "Up"},
                                               {"Home", "Home"},
                                               {"End", "End"},
                                               {"Prior", "PgUp"},
                                               {"Next", "PgDn"},
                                               {"Insert", "Insert"},
                                               {"Delete", "Delete"},
                                               {"KP_Home", "Home"},
                                               {"KP_Up", "Up"},
                                               {"shift+Home", "Home"},
                                               {"shift+End", "End"},
                                               {"shift+Prior", "PgUp"},
                                               {"shift+Next", "PgDn"},
                                               {"BackSpace", "Backspace"},
                                               {"Escape", "Esc"},
                                               {"Return", "Enter"},
                                               {"Tab", "Tab"},
                                               {"a", "a"},
                                               {"shift+F1", "F1"},
                                               {"shift+F1+esc", "F1 Esc"}};
    // Piece by piece: GCC 12 warns falsely (-Wrestrict) about "F" + a temporary at -O3.
    for (int number = 1; number <= 12; ++number) {
      std::string f = "F";
      f += std::to_string(number);
      keys[f] = f;
      std::string pressed = f;
      pressed += "+esc";
      std::string decoded = f;
      decoded += " Esc";
      keys[pressed] = decoded;
    }
    for (const char letter : std::string("abcdefgkloqstvxyz")) {
      std::string pressed = "ctrl+";
      pressed += letter;
      std::string decoded = "C-";
      decoded += letter;
      keys[pressed] = decoded;
    }
    return keys;
  }();
  return wanted;
}

// Per terminal, the keys that decode otherwise: "" where the terminal keeps the key for itself
// and sends nothing (the second way of the editor's key is the way there); nullptr where it
// is tested elsewhere.
struct Exception {
  const char* terminal;
  const char* key;
  const char* decoded;
};
constexpr Exception kExceptions[] = {
    // Their help (F1), menu (F10) and full screen (F11), recorded with an Esc after each.
    {"xfce4-terminal", "F1+esc", ""},
    {"xfce4-terminal", "F10+esc", ""},
    {"xfce4-terminal", "F11+esc", "Esc"},
    {"gnome-terminal", "F10+esc", ""},
    {"gnome-terminal", "F11+esc", "Esc"},
    {"konsole", "F11", ""},
    // Scrolling back and its own selection and paste: Shift with the cursor and page keys.
    {"konsole", "shift+Up", ""},
    {"konsole", "shift+Down", ""},
    {"konsole", "shift+Left", ""},
    {"konsole", "shift+Right", ""},
    {"konsole", "shift+Home", ""},
    {"konsole", "shift+End", ""},
    {"konsole", "shift+Prior", ""},
    {"konsole", "shift+Next", ""},
    {"konsole", "KP_Up", ""},
    {"konsole", "shift+F1", ""},
    {"xfce4-terminal", "shift+Home", ""},
    {"xfce4-terminal", "shift+End", ""},
    {"xfce4-terminal", "shift+Prior", ""},
    {"xfce4-terminal", "shift+Next", ""},
    {"gnome-terminal", "shift+Home", ""},
    {"gnome-terminal", "shift+End", ""},
    {"gnome-terminal", "shift+Prior", ""},
    {"gnome-terminal", "shift+Next", ""},
    {"alacritty", "shift+Home", ""},
    {"alacritty", "shift+End", ""},
    {"alacritty", "shift+Prior", ""},
    {"alacritty", "shift+Next", ""},
    {"xterm", "shift+Prior", ""},
    {"xterm", "shift+Next", ""},
    {"urxvt", "shift+Prior", ""},
    {"urxvt", "shift+Next", ""},
    {"mlterm", "shift+Prior", ""},
    {"mlterm", "shift+Next", ""},
    {"mlterm", "shift+F1", ""},
    {"tmux", "shift+Prior", ""},
    {"tmux", "shift+Next", ""},
    {"screen", "shift+Prior", ""},
    {"screen", "shift+Next", ""},
    // rxvt numbers Shift+F1 as F11.
    {"urxvt", "shift+F1", "F11"},
    // The multiplexers' prefixes, and the key recorded after each, which the prefix took.
    {"tmux", "ctrl+b", ""},
    {"tmux", "ctrl+c", ""},
    {"screen", "ctrl+a", ""},
    {"screen", "ctrl+b", ""},
    // GNU screen holds a lone Esc while mouse reports are on, and sends it before the next key
    // (Return): what an Esc and a key then are is the editor's Esc prefix, tested with it.
    {"screen", "Escape", ""},
    {"screen", "Return", nullptr},
};

TEST(TerminalKeys, EveryRecordedKeyDecodesAsTheEditorMustGetIt) {
  const std::vector<Recorded> recorded = ReadRecordings();
  ASSERT_GT(recorded.size(), 600U) << "the recordings were not read from " << WADPLAY_TERMINAL_KEYS;
  std::set<std::string> terminals;
  std::set<const Exception*> used;
  for (const Recorded& row : recorded) {
    const auto wanted = Wanted().find(row.key);
    if (wanted == Wanted().end()) continue;  // mouse reports and modified keys: tested apart
    terminals.insert(row.terminal);
    const char* expected = wanted->second.c_str();
    for (const Exception& exception : kExceptions) {
      if (row.terminal == exception.terminal && row.key == exception.key) {
        expected = exception.decoded;
        used.insert(&exception);
      }
    }
    if (expected == nullptr) continue;
    EXPECT_EQ(Decoded(row.bytes), expected) << row.terminal << ", " << row.key;
  }
  EXPECT_EQ(terminals.size(), 11U);
  for (const Exception& exception : kExceptions) {
    EXPECT_TRUE(used.contains(&exception)) << "no recording of " << exception.terminal << ", " << exception.key;
  }
}

// The terminal's own sequences, from its terminfo entry, come before the decoder's rules: a
// terminal whose kf1 were ESC [ P would get F1 for it; its shifted cursor keys are plain
// ones but for the editor; names the decoder does not know are left out.
TEST(TerminalKeys, TheTerminalsOwnSequencesComeFirst) {
  struct Case {
    bool editorKeys;
    std::string bytes;
    std::string decoded;
  };
  const Case cases[] = {
      {false, "\x1b[P", "F1"},     {true, "\x1b[P", "F1"}, {true, "\x1bOa", "S-Up"}, {false, "\x1bOa", "Up"},
      {true, "\x1b[3~", "Delete"}, {true, "\x1b[Q", "F2"},  // kbs is no key of the table: the rules decide
  };
  for (const Case& test : cases) {
    key_decoder::Decoder decoder;
    decoder.editorKeys = test.editorKeys;
    key_decoder::UseTerminalKeys(decoder, {{"kf1", "\x1b[P"}, {"kri", "\x1bOa"}, {"kbs", "\x1b[Q"}});
    key_decoder::Feed(decoder, test.bytes);
    const key_decoder::Event event = key_decoder::Next(decoder, false);
    EXPECT_EQ(event.kind == key_decoder::EventKind::kKey ? Name(event.key) : "", test.decoded) << test.bytes.substr(1);
  }
}

}  // namespace
