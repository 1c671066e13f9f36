// The mark-up printer.
#include "console/markup.h"

#include <array>
#include <optional>

#include "console/console.h"

namespace console {

const std::array<ColourCode, 37> kColourCodes = {{
    {'1', 11, 0}, {'2', 14, 0}, {'3', 5, 0},  {'4', 15, 1}, {'5', 2, 0},  {'6', 28, 0}, {'7', 12, 0}, {'8', 28, 0},
    {'9', 0, 4},  {'a', 0, 0},  {'A', 8, 0},  {'b', 4, 0},  {'B', 12, 0}, {'c', 2, 0},  {'C', 10, 0}, {'d', 6, 0},
    {'D', 14, 0}, {'e', 1, 0},  {'E', 9, 0},  {'f', 5, 0},  {'F', 13, 0}, {'g', 3, 0},  {'G', 11, 0}, {'h', 7, 0},
    {'H', 15, 0}, {'I', 1, 7},  {'J', 4, 7},  {'K', 14, 1}, {'q', 25, 0}, {'i', {}, 0}, {'j', {}, 4}, {'k', {}, 2},
    {'l', {}, 6}, {'m', {}, 1}, {'n', {}, 5}, {'o', {}, 3}, {'p', {}, 7},
}};

namespace {

constexpr char kFullBlock = '\xDB';

const ColourCode* FindColourCode(char code) {
  for (const ColourCode& entry : kColourCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

void CarryOut(char code) {
  if (const ColourCode* colour = FindColourCode(code)) {
    SetColors(colour->foreground, colour->background);
  } else if (code == 'Z') {
    SetColors(20, 7);
    Print(std::string(1, kFullBlock));
    SetColors(23, 4);
    Print(std::string(1, kFullBlock));
    SetColors(7, 0);
  } else if (code == '!') {
    PrintLine("");
  } else {
    // "~~" and every unlisted code print the code character itself.
    Print(std::string(1, code));
  }
}

}  // namespace

void PrintMarkup(const std::string& text) {
  size_t at = 0;
  for (;;) {
    const size_t tilde = text.find('~', at);
    // Each plain piece goes out in one Print, so it moves to the next line whole if it must.
    Print(text.substr(at, tilde == std::string::npos ? std::string::npos : tilde - at));
    if (tilde == std::string::npos || tilde + 1 == text.size()) return;
    CarryOut(text[tilde + 1]);
    at = tilde + 2;
  }
}

}  // namespace console
