// The manifest's words for keys and behaviours, shared by its reader and by list, unpack
// and html, which write them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

struct Behaviour {
  const char* name;     // "" for a code no behaviour has
  const char* ds1Role;  // what DS1 must hold, nullptr where it is not needed
  const char* ds2Role;
};
const Behaviour& BehaviourOf(int16_t code);
// The code of a behaviour named by a lower-case word.
std::optional<int16_t> BehaviourNamed(const std::string& word);
std::vector<std::string> BehaviourNames();
// How the manifest names a behavior code, for messages and listings: its name, or the number.
std::string BehaviourName(int16_t code);

// The code of a key named by a lower-case word: first, backspace, tab, enter, esc, space,
// ctrl-a to ctrl-z.
std::optional<int16_t> KeyNamed(const std::string& word);
// Whether the word names a key that reaches the player as an extended key (up, f1, ...).
bool IsExtendedKeyName(const std::string& word);
// How the manifest names a key code: a name, the character, or the number.
std::string KeyLabel(int16_t code);

}  // namespace pack
