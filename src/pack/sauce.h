// The SAUCE record that text-mode art editors append to a file (an id, texts, the file size,
// the data type, the width and height, comment lines and flags): read, updated and made here.
#pragma once

#include <cstddef>
#include <string>

namespace pack {

inline constexpr size_t kSauceBytes = 128;

struct Sauce {
  bool present = false;
  int width = 0;  // character art's width in columns; 0: not given
  bool iceColours = false;
  size_t artEnd = 0;     // where the art ends: before the comments and the record
  size_t trailerAt = 0;  // where what follows the art starts: its end-of-text bytes too
};

Sauce ReadSauce(const std::string& bytes);

// What the art's blink bit is to mean: the flag as it was, bright backgrounds (iCE
// colours) or blinking.
enum class IceFlag { kKeep, kSet, kClear };

// What follows the art again (end-of-text bytes, comments, the record), for art of
// `artBytes` bytes and `rows` rows: the record's file size and height follow the art, and
// its iCE colour flag as `ice` says. Does nothing to a trailer without a record.
void UpdateSauce(std::string& trailer, size_t artBytes, int rows, IceFlag ice);

// A record of character art (ANSi) of `width` columns, without comments.
std::string SauceRecord(int width, bool iceColours);

}  // namespace pack
