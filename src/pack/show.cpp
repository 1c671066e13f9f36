// wadpack show: one screen entry as the player places it, printed for a terminal.
#include "pack/show.h"

#include <algorithm>

#include "base/fault.h"
#include "base/text.h"
#include "console/cp437.h"
#include "console/presenter.h"
#include "console/screen_image.h"
#include "pack/cp437_text.h"
#include "pack/exit_status.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

// The SGR 0 sequence, which ends blinking as well as colours.
constexpr char kColourReset[] = "\x1b[0m";

// The match is exact, case included, so a name typed by a user must be upper-cased before it gets
// here.
bool IsSpecialName(const std::string& name) { return name == wad::kUserScreenName || name == wad::kExitScreenName; }

}  // namespace

// The pointers returned lead into `presentation.entries`, so the presentation must outlive them
// and its entries must not be added to or moved meanwhile.
std::vector<const SourceEntry*> EntriesShownAs(const Presentation& presentation, const std::string& cp437Name) {
  std::vector<const SourceEntry*> shown;
  for (const SourceEntry& entry : presentation.entries) {
    if (entry.name != cp437Name) continue;
    // Forgetting the earlier matches leaves the last one: with USERSCRN at places 2 and 5, only
    // entry 5 is returned.
    if (IsSpecialName(cp437Name)) shown.clear();
    shown.push_back(&entry);
  }
  return shown;
}

// Draws on the shared console model, so whatever it held before is lost. The images go on one
// after another without a reset between them, a later one covering the cells it shares with an
// earlier one. The first faulty image ends the run, and what was placed until then is still
// returned.
Placed PlaceOnBlankConsole(const std::vector<const SourceEntry*>& images) {
  Placed placed;
  console::Reset();
  for (const SourceEntry* image : images) {
    const std::string& data = image->data;
    // The size is checked before the header is decoded, since decoding reads its bytes through a
    // bare pointer. An empty entry ends here too.
    if (data.size() < static_cast<size_t>(wad::kImageHeaderBytes)) {
      placed.problem = Visible(image->name) + " holds " + std::to_string(data.size()) +
                       " bytes, fewer than a screen image's 7-byte header: the player stops with fault " +
                       std::to_string(fault::kBadFileMode);
      break;
    }
    const wad::ImageHeader header = wad::DecodeImageHeader(data.data());
    // Only bytes the entry really holds are handed on: a header that says 4000 with 1007 bytes of
    // data gives min(4000, 1007 - 7) = 1000.
    const int64_t present =
        std::min<int64_t>(header.length, static_cast<int64_t>(data.size()) - wad::kImageHeaderBytes);
    console::PlaceScreenImage(header, data.data() + wad::kImageHeaderBytes, present);
    // Set before the length is compared, so a cut-off image counts as placed and its part of the
    // screen is still printed beside the problem.
    placed.placedAny = true;
    if (present < header.length) {
      placed.problem = Visible(image->name) + ": the header says " + std::to_string(header.length) +
                       " data bytes, the entry holds " + std::to_string(present) +
                       ": the player places them and stops with fault " + std::to_string(fault::kBadFileMode);
      break;
    }
  }
  // A copy, so later use of the console model cannot change the result.
  placed.cells = console::Model().cells;
  return placed;
}

std::string ColouredScreenText(const ScreenCells& cells, bool trueColour) {
  std::string out;
  for (int row = 0; row < console::kRows; ++row) {
    // No attribute is carried over from the row above, because the reset at its end has cleared
    // the terminal's colours. The first cell of each row therefore sets them anew.
    int attribute = -1;
    for (int column = 0; column < console::kColumns; ++column) {
      const console::Cell& cell = CellAt(cells, row, column);
      if (cell.attribute != attribute) {
        presenter::AppendCellColours(out, cell.attribute, trueColour);
        attribute = cell.attribute;
      }
      out += cp437::Utf8Glyph(cell.character);
    }
    // Reset before the line ends, so no background colour spills into the terminal's next row.
    out += kColourReset;
    out += '\n';
  }
  return out;
}

std::string PlainScreenText(const ScreenCells& cells) {
  std::string out;
  for (int row = 0; row < console::kRows; ++row) {
    std::string line;
    for (int column = 0; column < console::kColumns; ++column) {
      line += cp437::Utf8Glyph(CellAt(cells, row, column).character);
    }
    // A row of spaces becomes an empty line rather than being dropped, so the rows keep their
    // places.
    out += base::TrimTrailingBlanks(line) + '\n';
  }
  return out;
}

// The names a show of the source can place, each once, in directory order: screen, image and
// ansi items of a manifest (whose files need not be readable yet, nor the manifest free of
// errors), entries of a container that hold a screen image.
int ScreenNames(const std::string& source, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  if (IsManifestPath(source)) {
    // No item has an empty name, so no file is opened.
    const ManifestFile file = ReadManifestFile(source, err, std::string());
    if (!file.readable) return kFailure;
    for (const Item& item : file.manifest.items) {
      if (item.kind != ItemKind::kEntry) names.push_back(item.name);
    }
  } else {
    const Presentation presentation = ReadPresentation(source, err);
    // A damaged container is still listed as long as it has entries; only `usable` is asked for
    // here, not `complete`.
    if (!presentation.usable) return kFailure;
    for (const SourceEntry& entry : presentation.entries) {
      // The size test comes first, so `data[0]` is never read from an empty entry.
      const bool image = entry.present && entry.data.size() >= static_cast<size_t>(wad::kImageHeaderBytes) &&
                         static_cast<uint8_t>(entry.data[0]) == wad::kImageTag;
      if (image && entry.name != wad::kKeyDefName) names.push_back(entry.name);
    }
  }
  std::vector<std::string> said;
  for (const std::string& name : names) {
    // Names A, B, A print as A, B: the first occurrence sets the place.
    if (std::find(said.begin(), said.end(), name) != said.end()) continue;
    said.push_back(name);
    out << Visible(name) << "\n";
  }
  out.flush();
  // Tested after the flush, so output that could not be written gives a failure status.
  return out ? kSuccess : kFailure;
}

int Show(const std::vector<std::string>& arguments, bool trueColour, std::ostream& out, std::ostream& err) {
  std::vector<std::string> operands;
  bool plain = false;
  bool names = false;
  // Options may stand anywhere among the operands. An unknown one counts as an operand, and so is
  // taken for a source or a name.
  for (const std::string& argument : arguments) {
    if (argument == "--plain") {
      plain = true;
    } else if (argument == "--names") {
      names = true;
    } else {
      operands.push_back(argument);
    }
  }
  // --names takes a source and nothing else: a second operand or --plain with it is a usage error.
  if (names) return operands.size() == 1 && !plain ? ScreenNames(operands[0], out, err) : kUsage;
  if (operands.empty() || operands.size() > 2) return kUsage;
  const std::string& source = operands[0];
  const std::string given = operands.size() == 2 ? operands[1] : wad::kUserScreenName;
  const Converted converted = ToCp437(given);
  if (!converted.problem.empty()) {
    err << "wadpack: entry name " << VisibleText(given) << ": " << converted.problem << "\n";
    return kFailure;
  }
  // As a show definition does, only the wanted name is upper-cased.
  const std::string wanted = base::UpperCase(converted.bytes);

  // Only entries of the wanted name have their data read; the others come back with `present`
  // false, which is no sign of damage.
  const Presentation presentation = ReadPresentation(source, err, wanted);
  if (!presentation.usable) return kFailure;
  const std::string shownSource = VisibleText(source);
  const std::vector<const SourceEntry*> shown = EntriesShownAs(presentation, wanted);
  if (shown.empty()) {
    err << shownSource << ": no entry is named " << Visible(wanted) << "\n";
    return kFailure;
  }
  // Every entry is checked before anything is placed, so one unreadable entry means no screen at
  // all, not a partial one.
  for (const SourceEntry* entry : shown) {
    if (!entry->present) {
      err << shownSource << ": the data of entry " << entry->index << " (" << Visible(entry->name)
          << ") cannot be read\n";
      return kFailure;
    }
    // Empty data has no tag to test and passes without a warning; placing it then reports the
    // missing header.
    if (!entry->data.empty() && static_cast<uint8_t>(entry->data[0]) != wad::kImageTag) {
      err << shownSource << ": warning: entry " << entry->index << " (" << Visible(entry->name)
          << ") is not tagged as a screen image; its bytes are shown as the player would place them\n";
    }
  }
  const Placed placed = PlaceOnBlankConsole(shown);
  if (placed.placedAny) out << (plain ? PlainScreenText(placed.cells) : ColouredScreenText(placed.cells, trueColour));
  out.flush();
  if (!placed.problem.empty()) err << shownSource << ": " << placed.problem << "\n";
  // Success needs all three: a screen printed in full still ends in failure when the source was
  // damaged elsewhere or the output failed.
  return placed.problem.empty() && presentation.complete && out ? kSuccess : kFailure;
}

}  // namespace pack
