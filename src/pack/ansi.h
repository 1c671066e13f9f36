// ANSI art as the text-mode art editors save it (code page 437 bytes, CSI sequences, an
// optional SAUCE record) turned into the 25 rows of a screen image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// The 128-byte SAUCE record some editors append: an id, texts, then the file size, the data
// type, the width and height, the count of comment lines before it and the flags.
inline constexpr size_t kSauceBytes = 128;
inline constexpr size_t kSauceFileSize = 90;
inline constexpr size_t kSauceDataType = 94;
inline constexpr size_t kSauceWidth = 96;
inline constexpr size_t kSauceLines = 98;
inline constexpr size_t kSauceComments = 104;
inline constexpr size_t kSauceFlags = 105;
inline constexpr uint8_t kCharacterData = 1;
inline constexpr uint8_t kIceColourFlag = 0x01;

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

}  // namespace pack
