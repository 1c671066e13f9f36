// Reading and writing the three forms a screen is kept in. A canvas saved unchanged writes
// the file's own bytes again; a changed one is written afresh: a screen text through the
// packer's mark-up writer (and checked by rendering it back), an image as a full-screen
// image, ANSI art as colour sequences row by row with the art's SAUCE record after it.
//
// Sections: reading | writing the forms | saving | manifests
#include "edit/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/fault.h"
#include "console/screen_image.h"
#include "host/files.h"
#include "host/read_file.h"
#include "host/replace.h"
#include "pack/ansi.h"
#include "pack/container_handle.h"
#include "pack/cp437_text.h"
#include "pack/manifest.h"
#include "pack/screen_text.h"
#include "pack/screen_writer.h"
#include "pack/source.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace edit {
namespace {

constexpr size_t kScreenBytes = wad::kScreenBytes;
using pack::kCharacterData;
using pack::kIceColourFlag;
using pack::kSauceBytes;
using pack::kSauceComments;
using pack::kSauceDataType;
using pack::kSauceFileSize;
using pack::kSauceFlags;
using pack::kSauceLines;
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
std::string ReadBytes(const std::string& path, std::string& bytes, bool& exists) {
  exists = false;
  host::FileRead file = host::ReadRegularFile(path, pack::kLargestScreenFile);
  if (file.error == ENOENT) return "";
  if (file.tooLarge) {
    return pack::VisibleText(path) + ": " + std::to_string(file.size) + " bytes is more than a screen file holds";
  }
  if (!file.read()) return pack::VisibleText(path) + ": " + file.Problem(0);
  bytes = std::move(file.bytes);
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

// Where the art ends and what follows it (an end-of-text byte, comments, the SAUCE record).
size_t SauceStart(const std::string& bytes) {
  if (bytes.size() < kSauceBytes || bytes.compare(bytes.size() - kSauceBytes, 7, "SAUCE00") != 0) {
    return bytes.size();
  }
  size_t at = bytes.size() - kSauceBytes;
  const size_t comments = static_cast<uint8_t>(bytes[at + kSauceComments]) * size_t{64} + 5;
  if (comments <= at && bytes.compare(at - comments, 5, "COMNT") == 0) at -= comments;
  while (at > 0 && bytes[at - 1] == kEndOfText) --at;
  return at;
}

std::string LoadAnsi(Document& document) {
  const pack::AnsiImport whole = pack::ImportAnsi(document.bytes, 1);
  if (!whole.problem.empty()) return pack::VisibleText(document.path) + ": " + whole.problem;
  document.canvas = BlankCanvas(whole.rows);
  // The importer gives 25 rows at a time; every row of the art is read.
  for (int first = 1; first <= whole.rows; first += kViewRows) {
    const pack::AnsiImport part = first == 1 ? whole : pack::ImportAnsi(document.bytes, first);
    if (!part.problem.empty()) return pack::VisibleText(document.path) + ": " + part.problem;
    const int rows = std::min(kViewRows, document.canvas.rows - (first - 1));
    SetCells(document.canvas, first - 1, part.image.substr(wad::kImageHeaderBytes), rows);
  }
  document.sauce = document.bytes.substr(SauceStart(document.bytes));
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
    return Where(cell) + ": " + what + "; save the screen as an image (the image form) instead";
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

// SGR numbers its colours red, green, yellow first; the console's attribute has blue first.
constexpr std::array<int, 8> kSgrColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(uint8_t attribute) {
  std::string out = "\x1b[0";
  if ((attribute & 0x08) != 0) out += ";1";
  if ((attribute & 0x80) != 0) out += ";5";
  out += ";3" + std::to_string(kSgrColour[attribute & 7]);
  out += ";4" + std::to_string(kSgrColour[(attribute >> 4) & 7]);
  return out + "m";
}

void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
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
  std::string art = "\x1b[0m";
  int attribute = kStartAttribute;
  for (int row = 0; row < rows; ++row) {
    const size_t first = static_cast<size_t>(row) * kColumns;
    int end = kColumns;
    while (end > 0 && canvas.cells[first + static_cast<size_t>(end) - 1] == kDefault) --end;
    for (int column = 0; column < end; ++column) {
      const console::Cell cell = canvas.cells[first + static_cast<size_t>(column)];
      if (!DrawnInArt(cell.character)) {
        return Where(row * kColumns + column) + ": character " + std::to_string(cell.character) +
               " is a control in ANSI art; save the screen as an image (the image form) instead";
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
  std::string sauce = document.sauce;
  if (sauce.size() >= kSauceBytes) {
    const size_t record = sauce.size() - kSauceBytes;
    PutLittleEndian(sauce, record + kSauceFileSize, static_cast<uint32_t>(art.size()), 4);
    if (static_cast<uint8_t>(sauce[record + kSauceDataType]) == kCharacterData) {
      PutLittleEndian(sauce, record + kSauceLines, static_cast<uint32_t>(rows), 2);
    }
    // With iCE colours the blink bit would read as a bright background: blinking cells
    // need the flag off.
    const bool blinks = std::any_of(canvas.cells.begin(), canvas.cells.end(),
                                    [](const console::Cell& cell) { return (cell.attribute & 0x80) != 0; });
    if (blinks) sauce[record + kSauceFlags] = static_cast<char>(sauce[record + kSauceFlags] & ~kIceColourFlag);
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
  if (std::string problem = ReadBytes(path, document.bytes, document.exists); !problem.empty()) return problem;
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
      const std::string cells = CellBytes(canvas, 0);
      bytes = document.rawCells ? cells : wad::FullScreenImage(cells);
      return "";
    }
    case Form::kAnsi:
      return EncodeAnsi(document, canvas, bytes);
  }
  return "";
}

// ---- saving -------------------------------------------------------------------------------

std::string Save(Document& document, const Canvas& canvas) {
  std::string bytes;
  if (std::string problem = Encode(document, canvas, bytes); !problem.empty()) return problem;
  host::Replacement replacement;
  try {
    replacement = host::BeginReplacement(document.path);
    if (!bytes.empty()) host::WriteAt(replacement.file, 1, bytes.data(), static_cast<int64_t>(bytes.size()));
    host::CommitReplacement(replacement);
  } catch (const fault::Fault& raised) {
    host::AbandonReplacement(replacement);
    const std::string shown = pack::VisibleText(document.path);
    if (raised.number == fault::kPathFileAccessError || raised.number == fault::kPermissionDenied) {
      return shown + " is read-only or not a regular file: not saved, the file is as it was";
    }
    if (raised.number == fault::kDiskFull) return shown + ": the disk is full: not saved, the file is as it was";
    return shown + " cannot be written (fault " + std::to_string(raised.number) + "): not saved, the file is as it was";
  }
  document.bytes = bytes;
  document.exists = true;
  document.canvas = canvas;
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
  const pack::Item* found = nullptr;
  for (const pack::Item& item : file.manifest.items) {
    if (item.name == wanted.bytes) found = &item;  // the last of the name, as the player takes it
  }
  if (found != nullptr) {
    const pack::Item& item = *found;
    if (item.kind == pack::ItemKind::kEntry) {
      return pack::VisibleText(name) + " is a stored file, not a screen (line " + std::to_string(item.line) + ")";
    }
    const size_t slash = manifestPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : manifestPath.substr(0, slash + 1);
    path = item.path.starts_with('/') ? item.path : directory + (directory.ends_with('/') ? "" : "/") + item.path;
    form = item.kind == pack::ItemKind::kScreen ? Form::kScreenText : Form::kImage;
    shownFirst = 0;
    // The item's own line tells an ansi item from an image, and which row it shows from.
    std::ifstream text(manifestPath);
    std::string line;
    for (int n = 1; n <= item.line && std::getline(text, line); ++n) {
    }
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; tokens.size() < 4 && words >> word;) tokens.push_back(word);
    if (!tokens.empty() && tokens[0] == "ansi") {
      form = Form::kAnsi;
      shownFirst = 1;
      const std::string& row = tokens.size() == 4 ? tokens[3] : "";
      if (!row.empty() && row.size() < 6 &&
          std::all_of(row.begin(), row.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        shownFirst = std::stoi(row);
      }
    }
    return "";
  }
  return pack::VisibleText(manifestPath) + " has no item named " + pack::VisibleText(name);
}

}  // namespace edit
