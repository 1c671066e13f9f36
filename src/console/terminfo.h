// What the terminal's terminfo entry says about it, for the real terminal only.
#pragma once

#include <string>

namespace terminfo {

// True when the entry of TERM has back-colour erase (bce): an erase fills with the background
// in force. False when it has not, when TERM names no entry, or without a terminfo library.
bool BackColourErase(int descriptor);

// The bytes that switch to the alternate screen and back (smcup, rmcup). Without an entry
// for TERM, or without a terminfo library, the private mode 1049 most terminals know; ""
// for both when the entry has no alternate screen (the Linux console).
void AlternateScreen(int descriptor, std::string& enter, std::string& leave);

}  // namespace terminfo
