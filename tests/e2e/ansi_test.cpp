// ANSI art written to a real terminal: each fixture of the import's unit tests is sent by
// cat to an 80 x 25 tmux pane, and the pane's cells must be the cells the import gives.
#include "pack/ansi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/console.h"
#include "console/cp437.h"
#include "e2e/harness.h"
#include "pack/sauce.h"
#include "support/ansi_fixtures.h"
#include "wad/screen_image.h"

namespace {

// The art as a terminal in a UTF-8 locale takes it: up to Ctrl-Z, its code page 437
// characters as UTF-8, the controls it acts on left as they are.
std::string ForTheTerminal(const std::string& art) {
  std::string out;
  for (char c : art.substr(0, art.find('\x1a'))) {
    const auto byte = static_cast<uint8_t>(c);
    const bool control = c == '\x1b' || c == '\r' || c == '\n' || c == '\b' || c == '\t' || c == '\a';
    out += control || (byte >= 32 && byte < 127) ? std::string(1, c) : std::string(cp437::Utf8Glyph(byte));
  }
  return out;
}

// SGR colour numbers in the console's order, blue first.
int ConsoleColour(const std::string& sgr, int fallback) {
  if (sgr.empty()) return fallback;
  const int code = std::atoi(sgr.c_str()) % 10;
  // 38 and 48 bring a colour of 256 or of RGB, which no console colour is: it matches none.
  return code < 8 ? console::kPcAnsiColour[static_cast<size_t>(code)] : 0x100;
}

// A pane cell as the console's character and attribute, by the import's rules: bright is
// the foreground's, reverse swaps the colours, bright backgrounds are shown dim.
std::pair<std::string, int> AsConsoleCell(const e2e::ShownCell& cell, bool ignoreBlink) {
  const bool bright = cell.bold || cell.foreground.starts_with('9');
  int foreground = ConsoleColour(cell.foreground, 7);
  int background = ConsoleColour(cell.background, 0);
  if (cell.reverse) std::swap(foreground, background);
  const int attribute = (cell.blink && !ignoreBlink ? 0x80 : 0) | background << 4 | foreground | (bright ? 8 : 0);
  return {cell.glyph.empty() ? " " : cell.glyph, attribute};
}

// A row as its glyphs, with each attribute in braces where it starts (the first cell's too).
std::string Describe(const std::vector<std::pair<std::string, int>>& cells, int row) {
  // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string in Release.
  std::string text = "{";
  text += std::to_string(cells[static_cast<size_t>(row) * 80].second);
  text += "}";
  for (int column = 0; column < 80; ++column) {
    const auto& [glyph, attribute] = cells[static_cast<size_t>(row) * 80 + static_cast<size_t>(column)];
    text += glyph;
    if (column + 1 < 80 && cells[static_cast<size_t>(row) * 80 + static_cast<size_t>(column) + 1].second != attribute) {
      text += "{";
      text += std::to_string(cells[static_cast<size_t>(row) * 80 + static_cast<size_t>(column) + 1].second);
      text += "}";
    }
  }
  return text;
}

TEST(AnsiArt, ATerminalShowsTheCellsTheImportGives) {
  for (const testing_support::AnsiFixture& fixture : testing_support::kAnsiFixtures) {
    SCOPED_TRACE(fixture.what);
    const std::string shown = ForTheTerminal(fixture.art);
    // The pane shows the last 25 rows the art reaches, its final line end included.
    pack::AnsiImport imported = pack::ImportAnsi(fixture.art, 1);
    const int reached = imported.rows + (shown.ends_with('\n') ? 1 : 0);
    if (reached > 25) imported = pack::ImportAnsi(fixture.art, reached - 24);
    ASSERT_EQ(imported.problem, "");
    // iCE colours: SAUCE's flag, or ESC[?33h in the art (whose blinking cells before it the
    // terminal shows blinking too).
    const bool ice = pack::ReadSauce(fixture.art).iceColours || fixture.art.find("\x1b[?33h") != std::string::npos;
    std::vector<std::pair<std::string, int>> expected;
    for (int cell = 0; cell < 2000; ++cell) {
      const auto character = static_cast<uint8_t>(
          imported.image[static_cast<size_t>(wad::kImageHeaderBytes) + 2 * static_cast<size_t>(cell)]);
      const auto attribute = static_cast<uint8_t>(
          imported.image[static_cast<size_t>(wad::kImageHeaderBytes) + 2 * static_cast<size_t>(cell) + 1]);
      expected.emplace_back(std::string(cp437::Utf8Glyph(character)), attribute);
    }

    e2e::ScratchDir dir;
    e2e::WriteFile(dir.File("art.txt"), shown);
    // cat alone, then a wait that prints nothing: no prompt lands on the art.
    e2e::WriteFile(dir.File("show.sh"), "#!/bin/sh\ncat art.txt\nexec sleep 100000\n");
    chmod(dir.File("show.sh").c_str(), 0755);
    e2e::TmuxOptions options;
    options.binary = dir.File("show.sh");
    const e2e::TmuxPlayer pane(dir.path(), options);

    std::vector<std::pair<std::string, int>> seen;
    const bool matched = e2e::Eventually([&] {
      const std::vector<std::vector<e2e::ShownCell>> rows = e2e::ParseCells(pane.ScreenWithColours());
      seen.assign(2000, {" ", 0x07});
      for (size_t row = 0; row < rows.size() && row < 25; ++row) {
        for (size_t column = 0; column < rows[row].size() && column < 80; ++column) {
          seen[row * 80 + column] = AsConsoleCell(rows[row][column], ice);
        }
      }
      return seen == expected;
    });
    // On a mismatch, the rows below show what differs in the last screen seen.
    EXPECT_TRUE(matched) << "after " << e2e::kWaitMs << " ms the pane does not show the imported cells";
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(Describe(seen, row), Describe(expected, row)) << "row " << row + 1;
    }
  }
}

}  // namespace
