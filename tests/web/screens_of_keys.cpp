// The console model of a run of the player in-process (scripted terminal) on the keys given:
// the screen at each key read and at the end, as UTF-8 rows drawn with the glyphs the
// presenter draws, for the browser test to compare the page with.
//
//   wadplay_screens CONTAINER OUT KEY...   (KEY: one character, or esc, enter, f1..f10)
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "support/player_run.h"

namespace {

std::string Key(const std::string& given) {
  static const std::map<std::string, std::string> named = {{"esc", "\x1b"},
                                                           {"enter", "\r"},
                                                           {"space", " "},
                                                           {"f1", std::string("\0;", 2)},
                                                           {"f2", std::string("\0<", 2)},
                                                           {"f10", std::string("\0D", 2)}};
  const auto found = named.find(given);
  return found != named.end() ? found->second : given;
}

void WriteScreen(std::ostream& out, const console::Screen& screen) {
  for (int row = 0; row < console::kRows; ++row) {
    std::string text;
    for (int column = 0; column < console::kColumns; ++column) {
      text += cp437::Utf8Glyph(screen.cells[row * console::kColumns + column].character);
    }
    out << text << "\n";
  }
  out << "\f\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: wadplay_screens CONTAINER OUT KEY...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string container((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> keys;
  for (int i = 3; i < argc; ++i) keys.push_back(Key(argv[i]));
  std::ofstream out(argv[2], std::ios::binary);
  // Its commands run for real, in a scratch directory; what they print is not the console's.
  const testing_support::ScratchDirectory scratch;
  const testing_support::RunResult result = testing_support::RunContainer(container, keys);
  for (const console::Screen& screen : result.atReads) WriteScreen(out, screen);
  WriteScreen(out, result.screen);
  out << "status " << result.status << (result.keysExhausted ? " exhausted" : "") << "\n";
  return out ? 0 : 1;
}
