// The container's vocabulary, shared by the player, the packer and the tests: the layout of
// its records, its limits, the behavior codes and the names of the three special entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wad {

// ---- the header and the directory --------------------------------------------------------

// The first four bytes of every container; the entry count follows as a 32-bit integer.
inline constexpr char kMagic[] = "UTAV";
inline constexpr int kMagicBytes = 4;
inline constexpr int kHeaderBytes = 8;
// A directory entry: 8 name bytes, 4 unused, the size and the 1-based data position.
inline constexpr int kEntryBytes = 20;
inline constexpr int kNameBytes = 8;
inline constexpr int32_t kMaxEntries = 2000;

// The three entries the player looks for by name.
inline constexpr char kKeyDefName[] = "KEYDEF";
inline constexpr char kUserScreenName[] = "USERSCRN";
inline constexpr char kExitScreenName[] = "EXITSCRN";

// ---- key definitions -----------------------------------------------------------------------

// The KEYDEF entry: a header record holding the count, then one record per definition.
inline constexpr int kKeyBytes = 60;
inline constexpr int kMaxKeys = 99;
// A field stores a length byte and up to this many characters.
inline constexpr size_t kDs1Width = 14;
inline constexpr size_t kDs2Width = 40;
inline constexpr size_t kDs1Bytes = kDs1Width + 1;
inline constexpr size_t kDs2Bytes = kDs2Width + 1;
// Where the fields lie in a key record, after the key code and the behavior code.
inline constexpr int kDs1Offset = 4;
inline constexpr int kDs2Offset = kDs1Offset + static_cast<int>(kDs1Bytes);

// What a key definition does. Any other value, negative ones included, does nothing.
enum class BehaviorCode : int16_t {
  kNoAction = 0,
  kShowEntries = 1,
  kRunCommand = 2,
  kExportEntries = 3,
  kMoveCursor = 4,
  kPrintText = 5,
  kReadLine = 6,
  kRunWithInput = 7,
  kPause = 8,
  kWaitKey = 9,
};
inline constexpr int16_t kBehaviorCount = 10;  // codes 0 to 9 do something or are named

constexpr int16_t Code(BehaviorCode behaviour) { return static_cast<int16_t>(behaviour); }

// Whether a behaviour decodes its DS1 or its DS2 field; codes outside 0 to 9 decode neither.
constexpr bool UsesDs1(int16_t code) {
  return code == Code(BehaviorCode::kShowEntries) || code == Code(BehaviorCode::kRunCommand) ||
         code == Code(BehaviorCode::kExportEntries) || code == Code(BehaviorCode::kMoveCursor) ||
         code == Code(BehaviorCode::kReadLine) || code == Code(BehaviorCode::kRunWithInput) ||
         code == Code(BehaviorCode::kPause);
}
constexpr bool UsesDs2(int16_t code) {
  return code == Code(BehaviorCode::kRunCommand) || code == Code(BehaviorCode::kExportEntries) ||
         code == Code(BehaviorCode::kMoveCursor) || code == Code(BehaviorCode::kPrintText);
}

// Ctrl-Q, Ctrl-X and Esc end the run once the definitions bound to them have run.
constexpr bool IsEndKey(int code) { return code == 17 || code == 24 || code == 27; }
// The key loop upper-cases the key it reads and a key is one byte: definitions for a
// lower-case letter, or for a code outside 0 to 255, never run.
constexpr bool NeverMatches(int code) { return code < 0 || code > 255 || (code >= 'a' && code <= 'z'); }

// The longest command line a behaviour may run.
inline constexpr size_t kCommandLimit = 124;

// ---- the screen ------------------------------------------------------------------------------

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenColumns;
// A cell is stored as its character byte, then its attribute byte.
inline constexpr int kScreenBytes = 2 * kScreenCells;

}  // namespace wad
