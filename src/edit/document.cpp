// Reading and writing the three forms a screen is kept in. A canvas saved unchanged writes
// the file's own bytes again; a changed one is written afresh: a screen text through the
// packer's mark-up writer (and checked by rendering it back), an image as a full-screen
// image, ANSI art as colour sequences row by row with the art's SAUCE record after it.
//
// Sections: reading | writing the forms | manifests (saving is save.cpp's)
#include "edit/document.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "console/screen_image.h"
#include "host/files.h"
#include "host/read_file.h"
#include "host/replace.h"
#include "pack/ansi.h"
#include "pack/container_handle.h"
#include "pack/cp437_text.h"
#include "pack/manifest.h"
#include "pack/sauce.h"
#include "pack/screen_text.h"
#include "pack/screen_writer.h"
#include "pack/source.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace edit {
namespace {

constexpr size_t kScreenBytes = wad::kScreenBytes;
constexpr char kEndOfText = '\x1A';

bool EndsWith(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.rbegin(), ending.rend(), text.rbegin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

std::string Where(int cell) {
  return "row " + std::to_string(cell / kColumns + 1) + ", column " + std::to_string(cell % kColumns + 1);
}

// ---- reading ------------------------------------------------------------------------------

// The file's bytes, at most the largest screen file the packer reads; "" or why not.
std::string ReadBytes(const std::string& path, int64_t largest, std::string& bytes, bool& exists, FileStamp& stamp) {
  exists = false;
  host::FileRead file = host::ReadRegularFile(path, largest);
  if (file.error == ENOENT) return "";
  if (file.tooLarge) {
    return pack::VisibleText(path) + ": " + std::to_string(file.size) + " bytes is more than a screen file holds (" +
           (largest == pack::kLargestArtFile ? "16 MiB for ANSI art" : "1 MiB") + ")";
  }
  if (!file.read()) return pack::VisibleText(path) + ": " + file.Problem(0);
  bytes = std::move(file.bytes);
  stamp = FileStamp{true, file.device, file.inode, file.size, file.modified};
  exists = true;
  return "";
}

void SetCells(Canvas& canvas, int firstRow, const std::string& cells, int rows) {
  for (int i = 0; i < rows * kColumns; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    canvas.cells[CellAt(firstRow, 0) + static_cast<size_t>(i)] =
        console::Cell{static_cast<uint8_t>(cells[at]), static_cast<uint8_t>(cells[at + 1])};
  }
}

std::string LoadScreenText(Document& document) {
  const pack::Rendered rendered = pack::RenderScreenText(document.bytes);
  if (!rendered.problem.empty()) return pack::VisibleText(document.path) + ":" + rendered.problem;
  SetCells(document.canvas, 0, rendered.image.substr(wad::kImageHeaderBytes), kViewRows);
  return "";
}

std::string LoadImage(Document& document) {
  const std::string& bytes = document.bytes;
  if (bytes.size() == kScreenBytes) {
    document.rawCells = true;
    SetCells(document.canvas, 0, bytes, kViewRows);
    return "";
  }
  if (const std::string problem = pack::ScreenImageProblem(bytes); !problem.empty()) {
    return pack::VisibleText(document.path) + ": neither a 4000-byte cell dump nor a screen image: " + problem;
  }
  // Placed by the player's own code, on a blank screen.
  console::Reset();
  const wad::ImageHeader header = wad::DecodeImageHeader(bytes.data());
  // What the header describes, and no more: bytes after it are no part of the screen.
  const int64_t present = std::min<int64_t>(header.length, static_cast<int64_t>(bytes.size()) - wad::kImageHeaderBytes);
  console::PlaceScreenImage(header, bytes.data() + wad::kImageHeaderBytes, present);
  const console::Screen& model = console::Model();
  std::copy(model.cells.begin(), model.cells.end(), document.canvas.cells.begin());
  console::Reset();
  return "";
}

// Bit 7 of a cell blinks or, in iCE art, is a bright background: the canvas holds the art's
// bright backgrounds there where no cell blinks (or SAUCE says iCE colours), and the
// document shows and saves bit 7 as they are. Art that has both keeps its blinking, and its
// bright backgrounds dim, as the console shows them.
void KeepBrightBackgrounds(Document& document, const pack::AnsiArt& art, bool iceColours) {
  const auto& cells = art.cells;
  const bool blinks =
      std::any_of(cells.begin(), cells.end(), [](const console::Cell& cell) { return (cell.attribute & 0x80) != 0; });
  const auto& bright = art.brightBackgrounds;
  if (blinks || (!iceColours && std::find(bright.begin(), bright.end(), true) == bright.end())) return;
  document.brightBackgrounds = true;
  for (size_t cell = 0; cell < bright.size(); ++cell) {
    if (bright[cell]) document.canvas.cells[cell].attribute |= 0x80;
  }
}

std::string LoadAnsi(Document& document) {
  const pack::AnsiArt art = pack::ReadAnsiArt(document.bytes);
  if (!art.problem.empty()) return pack::VisibleText(document.path) + ": " + art.problem;
  // Cut art would save cut: it is not opened at all.
  if (art.cut) {
    return pack::VisibleText(document.path) + ": the art goes on past row " + std::to_string(pack::kMostAnsiRows) +
           ", the most the editor keeps whole: not opened";
  }
  document.canvas = BlankCanvas(art.rows);
  std::copy(art.cells.begin(), art.cells.end(), document.canvas.cells.begin());
  const pack::Sauce sauce = pack::ReadSauce(document.bytes);
  document.sauce = document.bytes.substr(sauce.trailerAt);
  KeepBrightBackgrounds(document, art, sauce.iceColours);
  if (art.nearCells > 0) {
    document.notice = std::to_string(art.nearCells) +
                      (art.nearCells == 1 ? " cell is in a 256-colour or 24-bit colour"
                                          : " cells are in 256-colour or 24-bit colours") +
                      ": saved as the nearest of the 16";
  }
  return "";
}

// ---- writing the forms --------------------------------------------------------------------

std::string CellBytes(const Canvas& canvas, int firstRow) {
  std::string cells;
  cells.reserve(kScreenBytes);
  for (int i = 0; i < kViewRows * kColumns; ++i) {
    const console::Cell cell = canvas.cells[CellAt(firstRow, 0) + static_cast<size_t>(i)];
    cells += static_cast<char>(cell.character);
    cells += static_cast<char>(cell.attribute);
  }
  return cells;
}

std::string ColourWords(uint8_t attribute) {
  return "colours " + std::to_string(attribute & 0x0F) + " on " + std::to_string((attribute >> 4) & 7) +
         ((attribute & 0x80) != 0 ? " blinking" : "");
}

std::string EncodeScreenText(const Canvas& canvas, std::string& bytes) {
  const std::string cells = CellBytes(canvas, 0);
  const pack::ScreenText written = pack::ScreenTextOf(cells);
  const auto refuse = [&](int cell, const std::string& what) {
    return Where(cell) + ": " + what + "; Ctrl-W saves it as an image (a name ending in .img), which can";
  };
  if (!written.text) {
    const console::Cell cell = canvas.cells[static_cast<size_t>(written.unsaidCell)];
    if (!pack::Expressible(std::string(1, static_cast<char>(cell.character)))) {
      return refuse(written.unsaidCell, "character " + std::to_string(cell.character) + " cannot go in a screen text");
    }
    return refuse(written.unsaidCell, "no mark-up code reaches " + ColourWords(cell.attribute));
  }
  // Rendered back by the player's own printer: the text must give exactly these cells.
  const pack::Rendered back = pack::RenderScreenText(*written.text);
  const std::string wanted = wad::FullScreenImage(cells);
  if (back.image != wanted) {
    size_t at = wad::kImageHeaderBytes;
    while (at < wanted.size() && at < back.image.size() && back.image[at] == wanted[at]) ++at;
    return refuse(static_cast<int>((at - wad::kImageHeaderBytes) / 2), "the mark-up cannot say this cell");
  }
  bytes = *written.text;
  return "";
}

using console::kPcAnsiColour;  // the console's colour numbers turned into SGR's

std::string Sgr(uint8_t attribute) {
  std::string out = "\x1b[0";
  if ((attribute & 0x08) != 0) out += ";1";
  if ((attribute & 0x80) != 0) out += ";5";
  out += ";3" + std::to_string(kPcAnsiColour[attribute & 7]);
  out += ";4" + std::to_string(kPcAnsiColour[(attribute >> 4) & 7]);
  return out + "m";
}

// Bytes that art readers act on rather than draw.
bool DrawnInArt(uint8_t character) {
  return character != '\r' && character != '\n' && character != '\t' && character != '\b' && character != '\a' &&
         character != static_cast<uint8_t>(kEndOfText) && character != 0x1B;
}

std::string EncodeAnsi(const Document& document, const Canvas& canvas, std::string& bytes) {
  constexpr console::Cell kDefault{' ', kStartAttribute};
  int rows = canvas.rows;
  // Blank rows at the end are kept as far as the art went when it was read.
  const int readRows = document.exists ? pack::ImportAnsi(document.bytes, 1).rows : kViewRows;
  while (rows > readRows) {
    const auto begin = canvas.cells.begin() + static_cast<std::ptrdiff_t>(CellAt(rows - 1, 0));
    if (!std::all_of(begin, begin + kColumns, [&](const console::Cell& cell) { return cell == kDefault; })) break;
    --rows;
  }
  std::string sauce = document.sauce;
  const bool record = sauce.size() >= pack::kSauceBytes;
  // Blinking read as bright backgrounds: by SAUCE's flag, or by the sequence that says so.
  std::string art = document.brightBackgrounds && !record ? "\x1b[?33h\x1b[0m" : "\x1b[0m";
  int attribute = kStartAttribute;
  for (int row = 0; row < rows; ++row) {
    const size_t first = static_cast<size_t>(row) * kColumns;
    int end = kColumns;
    while (end > 0 && canvas.cells[first + static_cast<size_t>(end) - 1] == kDefault) --end;
    for (int column = 0; column < end; ++column) {
      const console::Cell cell = canvas.cells[first + static_cast<size_t>(column)];
      if (!DrawnInArt(cell.character)) {
        return Where(row * kColumns + column) + ": character " + std::to_string(cell.character) +
               " is a control in ANSI art; Ctrl-W saves it as an image (a name ending in .img), which can";
      }
      if (cell.attribute != attribute) {
        art += Sgr(cell.attribute);
        attribute = cell.attribute;
      }
      art += static_cast<char>(cell.character);
    }
    // The cells left out are blanks in light grey on black: the colours are set back first.
    if (end < kColumns && attribute != kStartAttribute) {
      art += "\x1b[0m";
      attribute = kStartAttribute;
    }
    // An empty last row is still a row of the art.
    if (end == 0 && row == rows - 1) art += "\x1b[K";
    art += "\r\n";
  }
  art += "\x1b[0m";
  if (record) {
    // Without iCE colours the flag goes where a cell blinks: blinking would read as a bright
    // background.
    const bool blinks = std::any_of(canvas.cells.begin(), canvas.cells.end(),
                                    [](const console::Cell& cell) { return (cell.attribute & 0x80) != 0; });
    const pack::IceFlag ice =
        document.brightBackgrounds ? pack::IceFlag::kSet : (blinks ? pack::IceFlag::kClear : pack::IceFlag::kKeep);
    pack::UpdateSauce(sauce, art.size(), rows, ice);
    if (sauce[0] != kEndOfText) art += kEndOfText;
  }
  bytes = art + sauce;
  return "";
}

}  // namespace

Form FormOfPath(const std::string& path) {
  if (EndsWith(path, ".txt")) return Form::kScreenText;
  if (EndsWith(path, ".ans")) return Form::kAnsi;
  return Form::kImage;
}

std::string Load(const std::string& path, Form form, Document& document) {
  document = Document{};
  document.path = path;
  document.form = form;
  document.canvas = BlankCanvas(kViewRows);
  const int64_t largest = form == Form::kAnsi ? pack::kLargestArtFile : pack::kLargestScreenFile;
  if (std::string problem = ReadBytes(path, largest, document.bytes, document.exists, document.stamp);
      !problem.empty()) {
    return problem;
  }
  if (!document.exists) return "";
  switch (form) {
    case Form::kScreenText:
      return LoadScreenText(document);
    case Form::kImage:
      return LoadImage(document);
    case Form::kAnsi:
      return LoadAnsi(document);
  }
  return "";
}

std::string Encode(const Document& document, const Canvas& canvas, std::string& bytes) {
  if (document.exists && canvas.rows == document.canvas.rows && canvas.cells == document.canvas.cells) {
    bytes = document.bytes;
    return "";
  }
  switch (document.form) {
    case Form::kScreenText:
      return EncodeScreenText(canvas, bytes);
    case Form::kImage: {
      if (canvas.rows > kViewRows) {
        return "the art has " + std::to_string(canvas.rows) + " rows and an image holds " + std::to_string(kViewRows) +
               "; Ctrl-W saves it as ANSI art (a name ending in .ans), which holds them all";
      }
      const std::string cells = CellBytes(canvas, 0);
      bytes = document.rawCells ? cells : wad::FullScreenImage(cells);
      return "";
    }
    case Form::kAnsi:
      return EncodeAnsi(document, canvas, bytes);
  }
  return "";
}

// ---- manifests ----------------------------------------------------------------------------

std::string FindManifestScreen(const std::string& manifestPath, const std::string& name, std::string& path, Form& form,
                               int& shownFirst) {
  const pack::Converted wanted = pack::ToCp437(name);
  if (!wanted.problem.empty()) return "entry name " + pack::VisibleText(name) + ": " + wanted.problem;
  // The manifest read without opening any item's file (no item has a 9-byte name): the
  // screen's file may not exist yet, or not render; the editor reads it itself.
  std::ostringstream diagnostics;
  const pack::ManifestFile file = pack::ReadManifestFile(manifestPath, diagnostics, std::string(9, 'X'));
  if (!file.readable) return diagnostics.str();
  // The last item of the name is the one the container's player finds. The name is found
  // as a key's export finds an entry: blanks trimmed, letters in either case; one of the
  // very spelling comes first.
  const std::string folded = base::UpperCase(base::TrimBlanks(wanted.bytes));
  const pack::Item* exact = nullptr;
  const pack::Item* found = nullptr;
  std::vector<std::string> screens;
  for (const pack::Item& item : file.manifest.items) {
    if (item.name == wanted.bytes) exact = &item;
    if (base::UpperCase(item.name) == folded) found = &item;
    const std::string shown = pack::VisibleText(item.name);
    if (item.kind != pack::ItemKind::kEntry && std::find(screens.begin(), screens.end(), shown) == screens.end()) {
      screens.push_back(shown);
    }
  }
  if (exact != nullptr) found = exact;
  if (found == nullptr) {
    std::string known;
    for (const std::string& screen : screens) known += (known.empty() ? "" : ", ") + screen;
    return pack::VisibleText(manifestPath) + " has no item named " + pack::VisibleText(name) +
           (screens.empty() ? "; it names no screens" : "; its screens: " + known);
  }
  const pack::Item& item = *found;
  if (item.kind == pack::ItemKind::kEntry) {
    return pack::VisibleText(name) + " is a stored file, not a screen (line " + std::to_string(item.line) + ")";
  }
  const size_t slash = manifestPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : manifestPath.substr(0, slash + 1);
  path = item.path.starts_with('/') ? item.path : directory + (directory.ends_with('/') ? "" : "/") + item.path;
  form = item.kind == pack::ItemKind::kScreen ? Form::kScreenText
         : item.kind == pack::ItemKind::kAnsi ? Form::kAnsi
                                              : Form::kImage;
  shownFirst = item.kind == pack::ItemKind::kAnsi ? item.firstRow : 0;
  return "";
}

}  // namespace edit
