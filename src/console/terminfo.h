// What the terminal's terminfo entry says about it, for the real terminal only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace terminfo {

// True when the entry of TERM has back-colour erase (bce): an erase fills with the background
// in force. False when it has not, when TERM names no entry, or without a terminfo library.
bool BackColourErase(int descriptor);

// What the entry of TERM says of the keyboard and the palette: each string "" where the entry
// has none, TERM names no entry, or there is no terminfo library. Padding is left out.
struct Keyboard {
  std::string keypadOn;   // smkx: the keys send the sequences named below
  std::string keypadOff;  // rmkx
  // Those of the key capabilities asked for that start with Esc, by name ("kdch1", "kLFT"),
  // with their bytes.
  std::vector<std::pair<std::string, std::string>> keys;
  std::string paletteReset;  // oc: the colour palette reset
};
Keyboard ReadKeyboard(int descriptor, const std::vector<std::string>& keyNames);

// The bytes that switch to the alternate screen and back (smcup, rmcup). Without an entry
// for TERM, or without a terminfo library, the private mode 1049 most terminals know; ""
// for both when the entry has no alternate screen (the Linux console).
void AlternateScreen(int descriptor, std::string& enter, std::string& leave);

}  // namespace terminfo
