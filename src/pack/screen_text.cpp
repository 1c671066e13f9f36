// Rendering screen texts through the console model.
#include "pack/screen_text.h"

#include <vector>

#include "base/fault.h"
#include "base/text.h"
#include "console/console.h"
#include "console/markup.h"
#include "pack/cp437_text.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

constexpr size_t kImageHeader = wad::kImageHeaderBytes;

// Character first, then attribute, cell by cell in the model's order.
std::string CellsOfModel() {
  std::string cells;
  cells.reserve(wad::kScreenBytes);
  for (const console::Cell& cell : console::Model().cells) {
    cells += static_cast<char>(cell.character);
    cells += static_cast<char>(cell.attribute);
  }
  return cells;
}

// The column of the line's first character that does not fit: the shortest piece of the
// line that, printed from column 1, leaves the row.
size_t OverflowColumn(int row, const std::string& line) {
  // Each try prints again from column 1 and overwrites the model, so the render cannot go on
  // afterwards. The whole line is not tried, as the caller has already seen it leave the row: 81
  // plain letters stay on it at each length up to 80, so the answer is 81. Mark-up bytes are
  // counted too.
  for (size_t length = 1; length < line.size(); ++length) {
    console::SetCursor(row, 1);
    console::PrintMarkup(line.substr(0, length));
    if (console::Model().cursorRow != row) return length;
  }
  return line.size();
}

}  // namespace

// The console model is shared state: it is reset once per text and not per line, which lets
// colours carry on. A failure returns with the image left empty.
Rendered RenderScreenText(const std::string& utf8Text) {
  Rendered result;
  const std::vector<std::string> lines = base::SplitLines(utf8Text);
  // Refused before the console is touched. The line number is that of the first line too many, 26
  // for a text of 27.
  if (lines.size() > static_cast<size_t>(console::kRows)) {
    result.problem = std::to_string(wad::kScreenRows + 1) + ": a screen has " + std::to_string(wad::kScreenRows) +
                     " lines, this text has " + std::to_string(lines.size());
    return result;
  }
  console::Reset();
  try {
    console::ResetPrintWindow();
    for (size_t i = 0; i < lines.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      const Converted line = ToCp437(lines[i]);
      if (!line.problem.empty()) {
        result.problem = std::to_string(row) + ": " + line.problem;
        return result;
      }
      console::SetCursor(row, 1);
      console::PrintMarkup(line.bytes);
      // The cursor stays on the row unless a piece did not fit or "~!" ended the line; a
      // full row leaves it pending in column 80, still on the row.
      if (console::Model().cursorRow != row) {
        const size_t column = OverflowColumn(row, line.bytes);
        // The failing piece ends at this column, so its last two bytes start at column - 2: for
        // "ab~!" that is 4 - 2 = 2. Asking for at least 2 keeps the subtraction from wrapping
        // round.
        const bool lineEnd = column >= 2 && line.bytes.compare(column - 2, 2, "~!") == 0;
        result.problem = std::to_string(row) + ":" + std::to_string(column) + ": " +
                         (lineEnd ? "a ~! line end, which would leave the row"
                                  : "does not fit on its row of " + std::to_string(console::kColumns) + " columns");
        return result;
      }
    }
  } catch (const fault::Fault& raised) {
    result.problem = "the console refused the text (fault " + std::to_string(raised.number) + ")";
    return result;
  }
  result.image = wad::FullScreenImage(CellsOfModel());
  return result;
}

std::string ScreenImageProblem(const std::string& bytes) {
  return ScreenImageProblem(bytes, static_cast<int64_t>(bytes.size()));
}

// Both header tests must come before the decode, which reads from head. Bytes past the stated
// length are accepted: a length of 4000 needs a size of 4007 or more.
bool IsWholeScreenImage(const std::string& head, int64_t size) {
  return size >= static_cast<int64_t>(kImageHeader) && head.size() >= kImageHeader &&
         size >= static_cast<int64_t>(kImageHeader) + wad::DecodeImageHeader(head.data()).length;
}

std::string ScreenImageProblem(const std::string& head, int64_t size) {
  if (IsWholeScreenImage(head, size)) return "";
  if (size < static_cast<int64_t>(kImageHeader) || head.size() < kImageHeader) {
    return std::to_string(size) + " bytes: shorter than the 7-byte screen image header";
  }
  // With a length of 4000 and a size of 3000 the message sets 4000 against 2993, the header taken
  // off.
  const int64_t length = wad::DecodeImageHeader(head.data()).length;
  if (size < static_cast<int64_t>(kImageHeader) + length) {
    return "the header says " + std::to_string(length) + " data bytes, the file holds " +
           std::to_string(size - static_cast<int64_t>(kImageHeader));
  }
  return "";
}

}  // namespace pack
