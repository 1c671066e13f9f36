// The screen-text writer: the mark-up printer's colour codes by what they set, and the
// shortest change between two cells' colours.
#include "pack/screen_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/markup.h"
#include "pack/cp437_text.h"
#include "wad/format.h"

namespace pack {

// Whether the text survives the way through UTF-8 (a zero byte, say, does not).
bool Expressible(const std::string& cp437Text) {
  const Converted back = ToCp437(ToUtf8(cp437Text));
  return back.problem.empty() && back.bytes == cp437Text;
}

namespace {

struct ColourCodes {
  std::vector<std::pair<char, uint8_t>> full;  // code, the attribute it sets
  std::array<char, 8> background{};            // the code for each background colour
};

// The printer's colour codes by what they set, in the order of their characters, so that
// of two codes for the same colours the same one is always written.
const ColourCodes& Codes() {
  static const ColourCodes codes = [] {
    std::array<console::ColourCode, console::kColourCodes.size()> sorted = console::kColourCodes;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    ColourCodes table;
    for (const console::ColourCode& colour : sorted) {
      if (colour.foreground) {
        table.full.emplace_back(colour.code, console::ColourAttribute(*colour.foreground, colour.background));
      } else {
        table.background[static_cast<size_t>(colour.background)] = colour.code;
      }
    }
    return table;
  }();
  return codes;
}

// The mark-up that turns colours `from` into `to`, or nullopt when none can.
std::optional<std::string> ColourChange(uint8_t from, uint8_t to) {
  const ColourCodes& codes = Codes();
  const char background = codes.background[(to >> 4) & 7];
  if ((from & 0x8F) == (to & 0x8F) && background) return std::string("~") + background;
  for (const auto& [code, attribute] : codes.full) {
    if (attribute == to) return std::string("~") + code;
  }
  for (const auto& [code, attribute] : codes.full) {
    if ((attribute & 0x8F) == (to & 0x8F) && background) return std::string("~") + code + "~" + background;
  }
  return std::nullopt;
}

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kStartColours = 0x07;

}  // namespace

ScreenText ScreenTextOf(const std::string& cells) {
  const auto cell = [&](int index) {
    const size_t at = 2 * static_cast<size_t>(index);
    return std::pair<uint8_t, uint8_t>(static_cast<uint8_t>(cells[at]), static_cast<uint8_t>(cells[at + 1]));
  };
  std::vector<std::string> lines;
  uint8_t colours = kStartColours;
  for (int row = 0; row < wad::kScreenRows; ++row) {
    const int first = row * wad::kScreenColumns;
    int end = first + wad::kScreenColumns;
    while (end > first && cell(end - 1) == std::pair<uint8_t, uint8_t>(' ', kStartColours)) --end;
    std::string line;
    for (int index = first; index < end; ++index) {
      const auto [character, attribute] = cell(index);
      // ~Z draws two blinking blocks and leaves the start colours.
      if (character == kFullBlock && attribute == 0xF4 && index + 1 < end &&
          cell(index + 1) == std::pair<uint8_t, uint8_t>(kFullBlock, 0xC7)) {
        line += "~Z";
        colours = kStartColours;
        ++index;
        continue;
      }
      if (attribute != colours) {
        const std::optional<std::string> change = ColourChange(colours, attribute);
        if (!change) return ScreenText{std::nullopt, index};
        line += *change;
        colours = attribute;
      }
      if (character == '~') line += "~";
      line += static_cast<char>(character);
    }
    if (!Expressible(line)) {
      for (int index = first; index < end; ++index) {
        if (!Expressible(std::string(1, cells[2 * static_cast<size_t>(index)]))) return ScreenText{std::nullopt, index};
      }
      return ScreenText{std::nullopt, first};
    }
    lines.push_back(ToUtf8(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return ScreenText{text, -1};
}

}  // namespace pack
