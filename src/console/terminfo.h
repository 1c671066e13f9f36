// What the terminal's terminfo entry says about it, for the real terminal only.
#pragma once

namespace terminfo {

// True when the entry of TERM has back-colour erase (bce): an erase fills with the background
// in force. False when it has not, when TERM names no entry, or without a terminfo library.
bool BackColourErase(int descriptor);

}  // namespace terminfo
