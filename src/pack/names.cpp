// The names of keys and behaviours.
#include "pack/names.h"

#include <algorithm>
#include <array>

#include "pack/cp437_text.h"
#include "wad/format.h"

namespace pack {
namespace {

struct KeyName {
  const char* name;
  int16_t code;
};

// Searched in both directions: KeyNamed looks for the word, KeyLabel for the code. Codes 8, 9 and
// 13 are also ctrl-h, ctrl-i and ctrl-m, so both spellings are read, but the name here is the one
// written back.
constexpr std::array<KeyName, 6> kKeyNames = {
    {{"first", 0}, {"backspace", 8}, {"tab", 9}, {"enter", 13}, {"esc", 27}, {"space", 32}}};

// Extended keys reach the player as code 0 and a scan code, and the key loop never runs
// definitions for them.
constexpr std::array<const char*, 17> kExtendedKeys = {"up",     "down", "left",    "right",     "home",   "end",
                                                       "pgup",   "pgdn", "page-up", "page-down", "insert", "ins",
                                                       "delete", "del",  "alt",     "shift",     "ctrl"};

// Indexed by behavior code.
constexpr std::array<Behaviour, wad::kBehaviorCount> kBehaviours = {{
    {"none", nullptr, nullptr},
    {"show", "the name of the entry to show", nullptr},
    {"run", "a command", nullptr},
    {"export", "the name of the entry to export", "the file to write"},
    {"move", "a column", "a row"},
    {"print", nullptr, "the text to print"},
    {"input", "the longest line to read", nullptr},
    {"run-input", "a command", nullptr},
    {"pause", "a number of tenths of a second", nullptr},
    {"wait", nullptr, nullptr},
}};

constexpr Behaviour kUnnamed{"", nullptr, nullptr};

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The range is checked before the cast, since a negative code would turn into a huge index. The
// reference is to static data and stays valid.
const Behaviour& BehaviourOf(int16_t code) {
  return code >= 0 && code < wad::kBehaviorCount ? kBehaviours[static_cast<size_t>(code)] : kUnnamed;
}

// The table index is the code, so "move" gives 4. The match is exact, and case counts.
std::optional<int16_t> BehaviourNamed(const std::string& word) {
  for (size_t code = 0; code < kBehaviours.size(); ++code) {
    if (word == kBehaviours[code].name) return static_cast<int16_t>(code);
  }
  return std::nullopt;
}

std::vector<std::string> BehaviourNames() {
  std::vector<std::string> names;
  for (const Behaviour& behaviour : kBehaviours) names.push_back(behaviour.name);
  return names;
}

// Tests the range itself, as the empty name BehaviourOf gives would hide an unknown number: -1
// comes back as "-1".
std::string BehaviourName(int16_t code) {
  if (code >= 0 && code < wad::kBehaviorCount) return kBehaviours[static_cast<size_t>(code)].name;
  return std::to_string(code);
}

std::optional<int16_t> KeyNamed(const std::string& word) {
  for (const KeyName& key : kKeyNames) {
    if (word == key.name) return key.code;
  }
  // The length is tested first so that word[5] exists. Letters count from 1: ctrl-c gives 'c' -
  // 'a' + 1 = 3.
  if (word.size() == 6 && word.starts_with("ctrl-") && word[5] >= 'a' && word[5] <= 'z') {
    return static_cast<int16_t>(word[5] - 'a' + 1);
  }
  return std::nullopt;
}

// An f followed by digits alone counts, f1 and f99 alike; a lone f does not.
bool IsExtendedKeyName(const std::string& word) {
  const bool function = word.size() >= 2 && word[0] == 'f' && AllDigits(word.substr(1));
  return function || std::find(kExtendedKeys.begin(), kExtendedKeys.end(), word) != kExtendedKeys.end();
}

std::string KeyLabel(int16_t code) {
  for (const KeyName& key : kKeyNames) {
    if (key.code == code) return key.name;
  }
  if (code >= 1 && code <= 26) return std::string("ctrl-") + static_cast<char>('a' + code - 1);
  // The code is taken as one code page 437 byte. What is left, such as 127, a negative code or one
  // above 255, is written as a number.
  if ((code > 32 && code < 127) || (code >= 128 && code <= 255)) {
    return ToUtf8(std::string(1, static_cast<char>(code)));
  }
  return std::to_string(code);
}

}  // namespace pack
