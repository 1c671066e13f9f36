// wadpack html: the screens as coloured cells, the key table as a table of sentences.
#include "pack/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "base/fault.h"
#include "base/text.h"
#include "console/cp437.h"
#include "console/presenter.h"
#include "pack/container_file.h"
#include "pack/cp437_text.h"
#include "pack/exit_status.h"
#include "pack/manifest.h"
#include "pack/output_file.h"
#include "pack/screen_text.h"
#include "pack/show.h"
#include "wad/format.h"
#include "wad/read_number.h"
#include "wad/screen_image.h"

namespace pack {

// Renders a container's presentation as a single HTML page with its styles inside. Html reads the
// source, PresentationPage builds the page in memory, and WriteOutput stores it. Screens picks the
// entries to draw once, and that list decides which sections appear, which names become links in
// the key table and which entries are left for the last table. It holds pointers into
// presentation.entries, compared by address, so the presentation must not change meanwhile. Source
// texts enter the markup through this function or through PageGlyphs, built with it; going byte by
// byte is right for UTF-8, whose multi-byte characters contain no ASCII bytes.
std::string Escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

using wad::BehaviorCode;
using namespace std::string_view_literals;

// Each character's glyph as the page writes it: its UTF-8 bytes, escaped where it is one of
// the markup's own characters (a glyph of several bytes never is).
struct PageGlyph {
  // Six bytes hold the longest escape, &quot;, and any single UTF-8 character. There is no
  // terminator, so `size` must go with every use.
  std::array<char, 6> bytes;
  uint8_t size;
  bool same;  // the glyph is the character's own byte: a run of such characters is copied whole
};

// Built on the first call and kept, so that each later character costs one table look-up instead
// of an escape.
const std::array<PageGlyph, 256>& PageGlyphs() {
  static const std::array<PageGlyph, 256> glyphs = [] {
    std::array<PageGlyph, 256> all{};
    for (size_t code = 0; code < all.size(); ++code) {
      const std::string escaped = Escaped(std::string(cp437::Utf8Glyph(static_cast<uint8_t>(code))));
      std::copy(escaped.begin(), escaped.end(), all[code].bytes.begin());
      all[code].size = static_cast<uint8_t>(escaped.size());
      // True for a plain letter; false for <, whose escape has four bytes, and for codes drawn
      // with a glyph of several bytes.
      all[code].same = escaped.size() == 1 && static_cast<uint8_t>(escaped[0]) == code;
    }
    return all;
  }();
  return glyphs;
}

// A code page 437 text from the source, ready for the page: each character drawn with the
// glyph the player draws it with, control codes (16 is ►) included. Appended in place, as
// the page writes one for every entry.
void AppendText(std::string& out, const std::string& cp437Text) {
  const std::array<PageGlyph, 256>& glyphs = PageGlyphs();
  const char* const end = cp437Text.data() + cp437Text.size();
  // `plain` marks the start of the run not yet copied. For a<b, the < first flushes "a", then adds
  // &lt; and moves `plain` to the b, which the append after the loop copies.
  const char* plain = cp437Text.data();
  for (const char* c = plain; c != end; ++c) {
    const PageGlyph& glyph = glyphs[static_cast<uint8_t>(*c)];
    if (glyph.same) continue;
    out.append(plain, c);
    out.append(glyph.bytes.data(), glyph.size);
    plain = c + 1;
  }
  out.append(plain, end);
}

std::string Text(const std::string& cp437Text) {
  std::string text;
  AppendText(text, cp437Text);
  return text;
}

std::string Hex(const presenter::Rgb& colour) {
  // Exactly # with six digits and the terminator, so each colour part must stay within two hex
  // digits.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return hex;
}

// Rows of exactly one cell's height, so the blocks and lines of the code page join up.
std::string StyleSheet() {
  std::string css =
      "body{background:#202020;color:#e0e0e0;font-family:sans-serif;margin:1.5em}"
      "a{color:#8cf}h2{font-size:1.1em;margin:1.2em 0 .4em}"
      ".screen{display:inline-block;font-family:'DejaVu Sans Mono','Liberation Mono',monospace;"
      "font-size:16px;line-height:16px;background:#000;border:4px solid #444}"
      ".screen div{white-space:pre;height:16px;overflow:hidden}"
      "table{border-collapse:collapse}td,th{border:1px solid #555;padding:.3em .6em;text-align:left;"
      "vertical-align:top}ol{margin:0;padding-left:1.4em}code{color:#fff;background:#333;padding:0 .2em}"
      ".note{color:#aaa}"
      "@keyframes blink{50%{color:transparent}}.k{animation:blink 1s step-end infinite}";
  const auto& palette = presenter::VgaPalette();
  // The class names are those Classes builds. It can ask for f0 to f15, so the palette has to
  // supply 16 colours.
  for (size_t i = 0; i < palette.size(); ++i) css += ".f" + std::to_string(i) + "{color:" + Hex(palette[i]) + "}";
  // Eight are enough, as Classes keeps three bits for the background.
  for (size_t i = 0; i < 8; ++i) css += ".b" + std::to_string(i) + "{background:" + Hex(palette[i]) + "}";
  return css;
}

// The low four bits choose the text colour, the next three the background, and the top bit
// blinking: 0x9E gives "f14 b1 k".
std::string Classes(uint8_t attribute) {
  // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string in Release.
  std::string classes = "f";
  classes += std::to_string(attribute & 0x0F);
  classes += " b";
  classes += std::to_string((attribute >> 4) & 0x07);
  if (attribute & 0x80) classes += " k";
  return classes;
}

// One div per row, one span per run of cells in the same colours.
std::string ScreenMarkup(const ScreenCells& cells) {
  std::string out = "<div class=\"screen\">";
  for (int row = 0; row < console::kRows; ++row) {
    out += "<div>";
    int column = 0;
    while (column < console::kColumns) {
      // The run takes its colours from its first cell. The inner loop starts at that same cell,
      // which matches itself, so each pass moves on at least one column and the row comes to an
      // end.
      const uint8_t attribute = CellAt(cells, row, column).attribute;
      out += "<span class=\"";
      out += Classes(attribute);
      out += "\">";
      std::string glyphs;
      for (; column < console::kColumns; ++column) {
        const console::Cell& cell = CellAt(cells, row, column);
        if (cell.attribute != attribute) break;
        glyphs += cp437::Utf8Glyph(cell.character);
      }
      // The glyphs are gathered raw and escaped once per run, so a < drawn on the screen cannot
      // open a tag.
      out += Escaped(glyphs) + "</span>";
    }
    out += "</div>";
  }
  return out + "</div>";
}

bool IsShowKey(const PresentedKey& key) { return key.behaviour == wad::Code(BehaviorCode::kShowEntries); }

// Entries drawn as screens: whole screen images that are tagged as such, are special, or
// are what a show definition asks for.
std::vector<const SourceEntry*> Screens(const Presentation& presentation) {
  // Names wanted as screens even without the image tag. Those from show definitions are put in
  // upper case, just as ShownScreens does before its look-up, so "menu" finds an entry stored as
  // MENU.
  std::vector<std::string> shownNames = {wad::kUserScreenName, wad::kExitScreenName};
  for (const PresentedKey& key : presentation.keys) {
    // ds1 is empty where the field could not be decoded, and such a definition names no entry.
    if (IsShowKey(key) && key.ds1) shownNames.push_back(base::UpperCase(*key.ds1));
  }
  std::vector<const SourceEntry*> screens;
  for (const SourceEntry& entry : presentation.entries) {
    // These tests come before the look at the first data byte, which needs a whole image to be
    // there. The key table is left out whatever its size.
    if (!entry.present || entry.name == std::string_view(wad::kKeyDefName) ||
        !IsWholeScreenImage(entry.data, entry.size)) {
      continue;
    }
    // An untagged entry of the right size that no definition asks for is not drawn; it lands in
    // the table of other entries.
    const bool tagged = static_cast<uint8_t>(entry.data[0]) == wad::kImageTag;
    if (tagged || std::find(shownNames.begin(), shownNames.end(), entry.name) != shownNames.end()) {
      screens.push_back(&entry);
    }
  }
  return screens;
}

// Built from the index, not the name, because several entries may share a name and each section
// needs an id of its own.
std::string Anchor(const SourceEntry& entry) { return "entry-" + std::to_string(entry.index); }

std::string Code(const std::string& cp437Text) { return "<code>" + Text(cp437Text) + "</code>"; }

constexpr char kFaults[] = "<span class=\"note\">(a field the player cannot decode: fault 5 when used)</span>";

std::string Seconds(int32_t tenths) {
  // Widened before the sign is turned, as the lowest 32-bit number has no positive counterpart.
  // The sign is written apart so that -5 becomes "-0.5 seconds" and keeps its minus; 15 gives "1.5
  // seconds" and 10 "1 second".
  const int64_t magnitude = tenths < 0 ? -int64_t{tenths} : tenths;
  std::string amount = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
  if (magnitude % 10 != 0) amount += "." + std::to_string(magnitude % 10);
  return amount + (tenths == 10 ? " second" : " seconds");
}

// The link or links to what a show definition shows.
std::string ShownScreens(const Presentation& presentation, const std::vector<const SourceEntry*>& screens,
                         const std::string& ds1) {
  // One name can stand for several entries, which are listed in the order they are shown, joined
  // by "then".
  const std::vector<const SourceEntry*> shown = EntriesShownAs(presentation, base::UpperCase(ds1));
  if (shown.empty()) return Code(ds1) + " <span class=\"note\">(no entry has that name: nothing is shown)</span>";
  std::string links;
  for (const SourceEntry* entry : shown) {
    if (!links.empty()) links += " then ";
    // The comparison is by address, so EntriesShownAs has to return pointers into this same
    // presentation. Only drawn entries get a link, since the others have no section to jump to.
    if (std::find(screens.begin(), screens.end(), entry) != screens.end()) {
      links += "<a href=\"#" + Anchor(*entry) + "\">" + Text(entry->name) + "</a>";
    } else {
      links += Code(entry->name) + " <span class=\"note\">(not a whole screen image)</span>";
    }
  }
  return links;
}

std::string Definition(const Presentation& presentation, const std::vector<const SourceEntry*>& screens,
                       const PresentedKey& key) {
  const std::string ds1 = key.ds1.value_or("");
  const std::string ds2 = key.ds2.value_or("");
  // A field that cannot be decoded matters only if the behaviour uses it; otherwise the empty text
  // standing in for it is never shown.
  const bool ds1Bad = !key.ds1 && wad::UsesDs1(key.behaviour);
  const bool ds2Bad = !key.ds2 && wad::UsesDs2(key.behaviour);
  if (ds1Bad || ds2Bad) return BehaviourName(key.behaviour) + " " + kFaults;
  // The stored code can be any 16-bit number. The switch has no default, so a code without a case
  // drops to the last return, which names the number.
  switch (static_cast<BehaviorCode>(key.behaviour)) {
    case BehaviorCode::kNoAction:
      return "does nothing";
    case BehaviorCode::kShowEntries:
      return "shows " + ShownScreens(presentation, screens, ds1);
    case BehaviorCode::kRunCommand:
      // Without a second field no blank is added, so the command is shown without a trailing one.
      return "runs " + Code(ds2.empty() ? ds1 : ds1 + " " + ds2);
    case BehaviorCode::kExportEntries:
      return "exports " + Code(ds1) + " as " + Code(ds2);
    case BehaviorCode::kMoveCursor: {
      const std::optional<int32_t> column = FieldNumber(ds1, false);
      const std::optional<int32_t> row = FieldNumber(ds2, false);
      // The field decoded as text but may still hold no number; one missing coordinate is enough
      // to give the note instead of a place.
      if (!column || !row) return "moves the cursor " + std::string(kFaults);
      return "moves the cursor to column " + std::to_string(*column) + ", row " + std::to_string(*row);
    }
    case BehaviorCode::kPrintText:
      return "prints " + Code(ds2);
    case BehaviorCode::kReadLine: {
      const std::optional<int32_t> length = FieldNumber(ds1, false);
      return length ? "reads a typed line of up to " + std::to_string(*length) + " characters"
                    : "reads a typed line " + std::string(kFaults);
    }
    case BehaviorCode::kRunWithInput:
      // A first field of blanks counts as empty: the typed line is then the whole command.
      if (base::TrimBlanks(ds1).empty()) return "runs the typed line as a command";
      return "runs " + Code(ds1) + " with the typed line as its argument";
    case BehaviorCode::kPause: {
      const std::optional<int32_t> tenths = FieldNumber(ds1, true);
      return tenths ? "pauses for " + Seconds(*tenths) : "pauses " + std::string(kFaults);
    }
    case BehaviorCode::kWaitKey:
      return "waits for a key";
  }
  return "does nothing <span class=\"note\">(behaviour code " + std::to_string(key.behaviour) + ")</span>";
}

// The first case that fits supplies the note, so code 0 is described as the start-up key before
// the other two tests are asked.
std::string KeyCell(int16_t code) {
  std::string cell = "<code>" + Escaped(KeyLabel(code)) + "</code>";
  if (code == 0) return cell + " <span class=\"note\">(once, before the main screen)</span>";
  if (wad::NeverMatches(code)) {
    return cell + " <span class=\"note\">(no key reaches the table as this code: never runs)</span>";
  }
  if (wad::IsEndKey(code)) return cell + " <span class=\"note\">(then the run ends)</span>";
  return cell;
}

std::string KeyTable(const Presentation& presentation, const std::vector<const SourceEntry*>& screens) {
  if (presentation.keys.empty()) return "<p>The key table is empty.</p>";
  // Each key once, in the order of its first definition.
  std::vector<int16_t> order;
  // Definitions for keys 5, 7, 5 give two rows: 5 with two list items, then 7 with one.
  for (const PresentedKey& key : presentation.keys) {
    if (std::find(order.begin(), order.end(), key.keyCode) == order.end()) order.push_back(key.keyCode);
  }
  std::string out = "<table><thead><tr><th>Key</th><th>Its definitions, in order</th></tr></thead><tbody>";
  for (int16_t code : order) {
    out += "<tr><td>" + KeyCell(code) + "</td><td><ol>";
    // Going through the whole table again for each key keeps its definitions in table order, even
    // where other keys stand between them.
    for (const PresentedKey& key : presentation.keys) {
      if (key.keyCode == code) out += "<li>" + Definition(presentation, screens, key) + "</li>";
    }
    out += "</ol></td></tr>";
  }
  return out + "</tbody></table>";
}

// Appended to the page in place: with thousands of entries, every copy of the rows would cost.
void AppendOtherEntries(std::string& rows, const Presentation& presentation,
                        const std::vector<const SourceEntry*>& screens) {
  // `start` is where the heading begins and `none` where the first row would; the two let the
  // heading be taken back if no row follows.
  const size_t start = rows.size();
  rows += "<h2>Other entries</h2><table><thead><tr><th>Entry</th><th>Stored</th></tr></thead><tbody>"sv;
  const size_t none = rows.size();
  // A rough guess of 64 bytes a row to save regrowing; longer rows still fit, as the string grows
  // when needed.
  rows.reserve(none + 64 * presentation.entries.size());
  for (const SourceEntry& entry : presentation.entries) {
    // An entry is skipped when it is the key table, shown above as sentences, or has a section of
    // its own.
    if (entry.name == std::string_view(wad::kKeyDefName) ||
        std::find(screens.begin(), screens.end(), &entry) != screens.end())
      continue;
    rows += "<tr><td><code>"sv;
    AppendText(rows, entry.name);
    rows += "</code></td><td>"sv;
    if (entry.present) {
      // Room for any 64-bit number in decimal with its sign. to_chars writes no terminator, so the
      // append stops at the end it returns.
      char digits[24];
      const auto written = std::to_chars(std::begin(digits), std::end(digits), entry.size);
      rows.append(digits, written.ptr);
      rows += " bytes"sv;
    } else {
      rows += "damaged: its data cannot be read"sv;
    }
    rows += "</td></tr>"sv;
  }
  // The length has not moved, so no entry was left over; cutting back to `start` removes the
  // heading and the opened table.
  if (rows.size() == none) {
    rows.resize(start);
    return;
  }
  rows += "</tbody></table>"sv;
}

}  // namespace

std::string PresentationPage(const Presentation& presentation, const std::string& title) {
  // Worked out once and handed to every part below, so that links, sections and the last table
  // agree on what is drawn.
  const std::vector<const SourceEntry*> screens = Screens(presentation);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escaped(title) +
                     "</title>\n<style>" + StyleSheet() + "</style>\n</head>\n<body>\n<h1>" + Escaped(title) +
                     "</h1>\n";
  if (!screens.empty()) {
    page += "<p>Screens:";
    for (const SourceEntry* screen : screens) {
      page += " <a href=\"#" + Anchor(*screen) + "\">" + Text(screen->name) + "</a>";
    }
    page += "</p>\n";
  }
  // The section ids are the targets of the links above and in the key table. Each screen is placed
  // alone on a blank console, so nothing of an earlier one remains in its cells.
  for (const SourceEntry* screen : screens) {
    page += "<section id=\"" + Anchor(*screen) + "\">\n<h2>" + Text(screen->name) + "</h2>\n" +
            ScreenMarkup(PlaceOnBlankConsole({screen}).cells) + "\n</section>\n";
  }
  page += "<h2 id=\"keys\">Keys</h2>\n";
  page += KeyTable(presentation, screens);
  page += "\n";
  AppendOtherEntries(page, presentation, screens);
  page += "\n</body>\n</html>\n";
  return page;
}

int Html(const std::string& source, const std::string& outPath, std::ostream& err) {
  // Only whole screen images are drawn; of the other entries the page says just their size.
  const Presentation presentation = ReadPresentation(source, err, std::nullopt, HeadsKept::kWholeScreenImages);
  // An unusable presentation leaves the output untouched, as nothing has been opened for writing
  // yet.
  if (!presentation.usable) {
    err << "wadpack: " << VisibleText(outPath) << " not written\n";
    return kFailure;
  }
  // The title is the last part of the path: art/demo.wad gives demo.wad, and a name without a
  // slash is taken whole. VisibleText deals with control characters here, and PresentationPage
  // escapes the markup.
  const size_t slash = source.rfind('/');
  const std::string title = VisibleText(slash == std::string::npos ? source : source.substr(slash + 1));
  const std::string page = PresentationPage(presentation, title);
  if (const std::string problem = WriteOutput(outPath, page, presentation.inputs); !problem.empty()) {
    err << "wadpack: " << problem << "; " << VisibleText(outPath) << " not written\n";
    return kFailure;
  }
  // An incomplete presentation still gets its page, but the exit status tells scripts that
  // something was missing.
  return presentation.complete ? kSuccess : kFailure;
}

}  // namespace pack
