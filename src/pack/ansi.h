// ANSI art as the text-mode art editors save it (code page 437 bytes, CSI sequences, an
// optional SAUCE record) turned into the 25 rows of a screen image.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace pack {

// The most rows of art read: far above what artists draw (the tallest real art is about 5000).
inline constexpr int kMostAnsiRows = 10000;

struct AnsiImport {
  std::string image;  // a full-screen ScreenImage, when problem is empty
  std::string problem;
  std::vector<std::string> warnings;
  int rows = 0;       // how tall the art is
  bool cut = false;   // the art goes on past kMostAnsiRows rows
  int nearCells = 0;  // cells drawn in the nearest of the 16 colours to a 256-colour or 24-bit one
};

// Draws the art on a canvas 80 columns wide and as tall as it needs, then takes 25 rows
// from row `firstRow` (1-based). The art ends at the first Ctrl-Z or at its SAUCE record.
AnsiImport ImportAnsi(const std::string& bytes, int firstRow);

// The whole art, every row of it, as the editor keeps it.
struct AnsiArt {
  std::vector<console::Cell> cells;     // 80 per row, as ImportAnsi gives them (bright backgrounds dim)
  std::vector<bool> brightBackgrounds;  // per cell: the art gave it a bright background
  int rows = 0;
  std::string problem;
  std::vector<std::string> warnings;  // those about the cells' colours and the art's width
  bool cut = false;                   // the art goes on past kMostAnsiRows rows
  int nearCells = 0;                  // cells drawn in the nearest of the 16 colours
};
AnsiArt ReadAnsiArt(const std::string& bytes);

}  // namespace pack
