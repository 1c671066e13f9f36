// Builds containers byte by byte for tests: entries, key records and screen images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"  // the containers go to files with its WriteFile

namespace testing_support {

struct KeyRecord {
  int16_t keyCode;
  int16_t behaviorCode;
  std::string ds1;  // text; stored behind a length byte unless rawDs1 is set
  std::string ds2;
  std::string rawDs1 = {};  // when not empty: the whole 15-byte field as stored
  std::string rawDs2 = {};  // when not empty: the whole 41-byte field as stored
};

// The bytes of a KEYDEF entry: a 60-byte header with the count, then the records.
std::string KeyDefData(const std::vector<KeyRecord>& records, int16_t countOverride = -32768);

// A stored field: length byte, text, blanks up to width.
std::string Field(const std::string& text, int width);

struct Entry {
  std::string name;  // padded with blanks to 8 bytes unless exactly 8 long
  std::string data;
  // When set, the directory says these instead of the real size and position.
  int64_t sizeOverride = INT64_MIN;
  int64_t positionOverride = INT64_MIN;
};

// A container: "UTAV", the count, the directory, then each entry's data in order.
std::string Container(const std::vector<Entry>& entries, int64_t countOverride = INT64_MIN,
                      const std::string& magic = "UTAV");

// A ScreenImage header and its data bytes.
std::string ScreenImage(const std::string& data, uint16_t segment = 0xB800, uint16_t offset = 0,
                        int64_t lengthOverride = -1);
// A full-screen image: every cell holds `character` in `attribute`; rows[r] is written from
// column 1 of row r + 1 when given.
std::string FullScreen(uint8_t character, uint8_t attribute, const std::vector<std::string>& rows = {});

}  // namespace testing_support
