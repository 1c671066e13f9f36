// Writes the hand-made seeds of the whole-run fuzzer into corpus/run: small containers that
// reach every behaviour, the start-up failures and the damaged entries, each with a key
// script. Run it again after changing the input layout of run_fuzzer.cpp.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/container_builder.h"

namespace {

using namespace testing_support;

// Settings byte, key script length, key script, container.
std::string Seed(uint8_t settings, const std::string& keys, const std::string& container) {
  // The script's length travels in one byte, so a script must stay within 255 bytes: 256 would be
  // stored as 0 and its keys read as container. An extended key counts as two bytes.
  return std::string(1, static_cast<char>(settings)) + std::string(1, static_cast<char>(keys.size())) + keys +
         container;
}

// Two rows of cells: enough to place, small enough to keep the seeds quick to mutate.
std::string Screen(char fill, uint8_t attribute, uint16_t offset = 0) {
  std::string cells;
  // Each cell is a character byte and an attribute byte, so 160 cells make 320 bytes.
  for (int i = 0; i < 160; ++i) cells += {fill, static_cast<char>(attribute)};
  return ScreenImage(cells, 0xB800, offset);
}

std::string EveryBehaviour() {
  const std::vector<KeyRecord> keys = {
      {0, 5, "", "~0E~1Welcome~7 to the ~9show"},
      {'A', 1, "help", ""},
      {'B', 2, "echo", "hello"},
      {'C', 3, "help", "HELP.OUT"},
      {'D', 4, "10", "5"},
      {'E', 5, "", "~4~1Text ~15in colour"},
      {'F', 6, "12", ""},
      {'G', 7, "echo", ""},
      {'H', 8, "3", ""},
      {'I', 9, "", ""},
      {'J', 4, "2.5", "&H19"},
      {'K', 8, "1E1", ""},
  };
  return Container({{"KEYDEF", KeyDefData(keys)},
                    {"USERSCRN", Screen('U', 0x1F)},
                    {"HELP", Screen('H', 0x2E, 320)},
                    {"EXITSCRN", Screen('X', 0x4F)}});
}

std::string DamagedEntries() {
  // Each key names one of the odd entries below, so the script "ABC" asks for all three. SHORT
  // sets 2 bytes against a figure of 4000, LONG 3 bytes against 70000.
  const std::vector<KeyRecord> keys = {{'A', 1, "SHORT", ""}, {'B', 3, "LONG", "LONG.OUT"}, {'C', 1, "ODD", ""}};
  return Container({{"KEYDEF", KeyDefData(keys)},
                    {"USERSCRN", ScreenImage(std::string(100, 'u'), 0xB800, 160)},
                    {"SHORT", ScreenImage("ab", 0xB800, 0, 4000)},
                    {"LONG", "xyz", 70000},
                    {"ODD", ScreenImage("odd", 0xB000, 0x8001)}});
}

struct Named {
  const char* name;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : "corpus/run";
  // Keys follow the table's order, with "typed" and Enter right after F and an "x" after I. The
  // script comes to 19 bytes, none of them zero, so it holds 19 plain keys.
  const std::string keysForAll = std::string("ABCDE") + "F" + "typed\r" + "G" + "H" + "I" + "x" + "JK" + "\x1b";
  // Scripts with zero bytes pass an explicit length, because a bare literal would end at its first
  // zero. The four bytes of extended_keys thus become two extended keys, and the closing 0, 255 of
  // hang_up_in_input becomes the hang-up.
  const std::vector<Named> seeds = {
      {"every_behaviour", Seed(0, keysForAll, EveryBehaviour())},
      {"every_behaviour_progress_kept_screen", Seed(3, "AE" + std::string("\0\0", 2) + "Q\x11", EveryBehaviour())},
      {"hang_up_in_input", Seed(0, "Fab" + std::string("\0\xFF", 2), EveryBehaviour())},
      {"extended_keys", Seed(0, std::string("\0\x48\0\x3B", 4) + "aD\x18", EveryBehaviour())},
      {"damaged_entries", Seed(1, "ABC\x1b", DamagedEntries())},
      {"no_key_table", Seed(1, "", Container({{"USERSCRN", Screen('U', 7)}}))},
      {"full_screens", Seed(0, "A\x1b",
                            Container({{"KEYDEF", KeyDefData({{'A', 1, "HELP", ""}})},
                                       {"USERSCRN", FullScreen('U', 0x1F)},
                                       {"HELP", FullScreen('H', 0x9E)},
                                       {"EXITSCRN", FullScreen('X', 0x70)}}))},
      {"bad_magic", Seed(1, "", Container({{"KEYDEF", KeyDefData({})}}, INT64_MIN, "UTAX"))},
      {"count_beyond_file", Seed(0, "", Container({{"KEYDEF", KeyDefData({{'A', 9, "", ""}})}}, 40))},
      {"too_many_keys", Seed(0, "", Container({{"KEYDEF", KeyDefData({}, 100)}}))},
  };
  for (const Named& seed : seeds) {
    const std::string path = directory + "/" + seed.name;
    // fopen creates no directories, so the target must exist already. A seed of the same name is
    // overwritten; the first failure stops the run, leaving later seeds unwritten.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file);
    std::fclose(file);
  }
  return 0;
}
