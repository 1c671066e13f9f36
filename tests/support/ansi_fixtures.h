// Small ANSI art fixtures shared by the import's unit tests and the terminal test that
// writes them to a real terminal.
#pragma once

#include <string>

#include "pack/sauce.h"

namespace testing_support {

// A SAUCE record for character art of `width` columns.
inline std::string Sauce(int width, bool ice) { return pack::SauceRecord(width, ice); }

inline std::string Rows(int count) {
  std::string art;
  for (int row = 1; row <= count; ++row) art += "row " + std::to_string(row) + "\r\n";
  return art;
}

inline const std::string kFullRow(80, 'a');

struct AnsiFixture {
  const char* what;
  std::string art;
  int firstRow;
};

// Each SGR and movement form, erasing, the deferred wrap, Ctrl-Z, SAUCE and tall art.
inline const AnsiFixture kAnsiFixtures[] = {
    {"SGR forms",
     "\x1b[1;31mA\x1b[5mB\x1b[7mC\x1b[22;25;27mD\x1b[0;44;33mE\x1b[39mF\x1b[49mG\x1b[92mH\x1b[0;104mI\x1b[mJ"
     "\x1b[97;100mK",
     1},
    {"cursor movement", "AB\x1b[2CD\x1b[3DE\x1b[2BF\x1b[1AG\x1b[10;20HH\x1b[5;5fI\x1b[sJ\x1b[20;1HK\x1b[uL\x1b[H*", 1},
    {"moves stop at the edges", "\x1b[99DA\x1b[99CB\x1b[99AC", 1},
    {"erase in line",
     "XXXXXXXXXX\x1b[5D\x1b[K\r\nYYYYYYYYYY\x1b[5D\x1b[1K\r\nZZZZ\x1b[2K\x1b[44m\x1b[K\x1b[0m\x1b[3;80H|", 1},
    {"erase in display", "junk\r\nmore\x1b[2J\x1b[3;3Hok", 1},
    {"the wrap waits for the next character", kFullRow + "\r\nb" + kFullRow.substr(2) + "cd\r\n" + kFullRow + "\ne", 1},
    {"Ctrl-Z ends the text", "ok\x1a\x1b[31mnot", 1},
    {"code page 437 bytes stay", "\xDB\xB0\x03", 1},
    {"a literal ESC before a sequence", "\x1b\x1b[31mA\x1b\x1b\x1b[44mB\x1b[0mC\x1b\x1b[2CD", 1},
    {"SAUCE without iCE colours", "\x1b[5;44mB\x1a" + Sauce(80, false), 1},
    {"SAUCE of width 0", "B\x1a" + Sauce(0, false), 1},
    {"SAUCE of width 44 on lines that fit 80", "short\r\n" + kFullRow + "\x1a" + Sauce(44, false), 1},
    {"SAUCE with iCE colours", "\x1b[5;44mBB\x1b[0mC\x1a" + Sauce(80, true), 1},
    {"iCE colours turned on in the art", "\x1b[?33h\x1b[5;44mBB\x1b[0mC", 1},
    {"tall art from row 1", Rows(40), 1},
    {"tall art from row 10", Rows(40), 10},
    {"the last rows", Rows(30), 20},
};

inline const AnsiFixture& Fixture(const std::string& what) {
  for (const AnsiFixture& fixture : kAnsiFixtures) {
    if (fixture.what == what) return fixture;
  }
  throw std::string("no fixture ") + what;
}

}  // namespace testing_support
