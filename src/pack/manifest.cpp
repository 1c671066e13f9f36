// Reading a manifest: the tokens of a line, the four kinds of line, and the checks that
// keep the player from refusing or misreading what the container holds.
//
// Sections: tokens | keys and behaviours | items | key definitions | whole-manifest checks
#include "pack/manifest.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "host/read_file.h"
#include "host/replace.h"
#include "pack/ansi.h"
#include "pack/container_handle.h"
#include "pack/cp437_text.h"
#include "pack/names.h"
#include "pack/nearest.h"
#include "pack/screen_text.h"
#include "wad/field.h"
#include "wad/field_encoding.h"
#include "wad/format.h"
#include "wad/read_number.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

using wad::BehaviorCode;

// Turns a manifest's text into items, key definitions and diagnostics. ReadManifest passes each
// line through ReadLine to ReadItem or ReadKey, which add to one shared Reader; a line in error
// leaves a diagnostic and reading goes on, so one run can report many. The whole-manifest checks
// come after the last line, because a key may name an item given further down, and because some of
// them move the reader's current line back to place an error. ContainerLayout then works out
// positions from the items in their manifest order.
constexpr size_t kNameLength = wad::kNameBytes;
constexpr int64_t kImageHeaderBytes = wad::kImageHeaderBytes;

// All the state of one reading. The line readers add to it and the later checks read it, so
// nothing here outlasts ReadManifest except the manifest it returns.
struct Reader {
  Manifest manifest;
  std::string directory;
  // When set, items with other names are listed but their files are not opened.
  std::optional<std::string> onlyItemsNamed;
  EntryBytes entryBytes = EntryBytes::kHead;
  // The line that Error reports. It counts from 1 while lines are read; a later check must set it
  // before calling Error, or the error lands on the wrong line.
  int line = 0;
  bool userScreenLine = false;           // a USERSCRN item was given, even if it failed
  std::vector<std::string> failedNames;  // of item lines in error: their error says enough
};

void Error(Reader& reader, const std::string& message) {
  reader.manifest.diagnostics.push_back({reader.line, true, message});
}

void Warning(Reader& reader, int line, const std::string& message) {
  reader.manifest.diagnostics.push_back({line, false, message});
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "x" + a temporary string.
std::string Quoted(const std::string& cp437Text) {
  // Expects code page 437 bytes, so it is for names and fields already converted; a token still in
  // UTF-8 goes through VisibleText instead.
  std::string quoted = "\"";
  quoted += ToUtf8(cp437Text);
  quoted += '"';
  return quoted;
}

// ---- tokens ----------------------------------------------------------------------------

struct Token {
  // The value without its surrounding quotes. The flags below are needed to tell "esc" in quotes
  // from the bare word, since the text is the same.
  std::string text;
  bool quoted;
  bool raw = false;  // the escape form: =N, or ="..." with \xNN; text holds what follows "="
};

// Blanks or tabs separate values; a value in double quotes may hold blanks, \" and \\.
// A "#" where a value would begin starts a comment. An unquoted value starting with "="
// is the escape form; its quoted part keeps its escapes for RawBytes to read.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& problem) {
  size_t at = 0;
  const auto blank = [&](size_t i) { return line[i] == ' ' || line[i] == '\t'; };
  for (;;) {
    while (at < line.size() && blank(at)) ++at;
    // A blank line or a comment ends here with no tokens and counts as success; the caller skips
    // it.
    if (at == line.size() || line[at] == '#') return true;
    Token token{"", line[at] == '"'};
    if (token.quoted) {
      ++at;
      for (;;) {
        if (at == line.size()) {
          problem = "a quoted value is not closed";
          return false;
        }
        if (line[at] == '"') break;
        // The backslash is dropped only before a quote or another backslash: "a\"b" becomes a"b,
        // while the one in "C:\DIR" stays.
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\')) ++at;
        token.text += line[at++];
      }
      ++at;
      if (at < line.size() && !blank(at)) {
        problem = "a closing quote must be followed by a blank";
        return false;
      }
    } else if (line[at] == '=' && at + 1 < line.size() && line[at + 1] == '"') {
      token.raw = true;
      for (at += 2;; ++at) {
        if (at >= line.size()) {
          problem = "a quoted value is not closed";
          return false;
        }
        if (line[at] == '"') break;
        // Both characters of an escape are copied, so an escaped quote does not end the value.
        // ="\x41" leaves the four characters \x41 as the token's text.
        if (line[at] == '\\' && at + 1 < line.size()) token.text += line[at++];
        token.text += line[at];
      }
      token.quoted = true;
      ++at;
      if (at < line.size() && !blank(at)) {
        problem = "a closing quote must be followed by a blank";
        return false;
      }
    } else {
      // The leading = is noted and stepped over, so =27 gives the text 27; a lone = gives an empty
      // text, which the readers of codes refuse.
      token.raw = line[at] == '=';
      at += token.raw;
      while (at < line.size() && !blank(at)) {
        if (line[at] == '"') {
          problem = "a double quote inside a value: put the whole value in quotes";
          return false;
        }
        token.text += line[at++];
      }
    }
    tokens.push_back(token);
  }
}

// The 16-bit number of an escaped code.
std::optional<int16_t> RawNumber(Reader& reader, const std::string& what, const Token& token) {
  // At most five digits are let through before std::stoi runs, so it cannot overflow; the range
  // test then decides. =-32768 passes, =40000 and =- do not, and neither does a quoted form.
  const std::string& text = token.text;
  const bool negative = text.starts_with('-');
  const std::string digits = text.substr(negative);
  if (!token.quoted && !digits.empty() && digits.size() <= 5 &&
      digits.find_first_not_of("0123456789") == std::string::npos) {
    const int value = (negative ? -1 : 1) * std::stoi(digits);
    if (value >= INT16_MIN && value <= INT16_MAX) return static_cast<int16_t>(value);
  }
  Error(reader, what + " =" + VisibleText(text) + ": the escape form of a code is = and a number from -32768 to 32767");
  return std::nullopt;
}

// ---- keys and behaviours ---------------------------------------------------------------

bool Is(int16_t code, BehaviorCode behaviour) { return code == wad::Code(behaviour); }

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters stay whole and the locale has
// no say.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// False for an empty text, so callers can go on to std::stoi; they must still limit the length
// themselves.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int16_t> ParseKey(Reader& reader, const Token& token) {
  if (token.raw) return RawNumber(reader, "key", token);
  // A single character is taken as the key itself before names and codes are tried: 5 is the
  // character with code 53, while 05 is code 5. The byte is made unsigned before it is widened, or
  // characters above 127 would give negative codes.
  const Converted character = ToCp437(token.text);
  if (character.problem.empty() && character.bytes.size() == 1) {
    // The key loop upper-cases what was pressed, so a lower-case letter could never match.
    return static_cast<int16_t>(static_cast<uint8_t>(base::UpperCase(character.bytes)[0]));
  }
  const std::string word = Lower(token.text);
  // Names and numbers count only without quotes, so "esc" in quotes is no name and ends as an
  // unknown key.
  if (!token.quoted) {
    if (const std::optional<int16_t> named = KeyNamed(word)) return named;
    if (AllDigits(word)) {
      // More than three digits stand in as 256 without being converted, which the next test
      // refuses; a very long number therefore cannot overflow std::stoi. 0065 is refused in the
      // same way.
      const int code = word.size() > 3 ? 256 : std::stoi(word);
      if (code > 255) {
        Error(reader, "key code " + VisibleText(token.text) + " is not a character code (0 to 255)");
        return std::nullopt;
      }
      // Code 97 is refused with the advice to use 65, its upper-case form.
      if (wad::NeverMatches(code)) {
        Error(reader, "key code " + word + " is a lower-case letter, which never matches: keys are upper-cased, use " +
                          std::to_string(code - 'a' + 'A'));
        return std::nullopt;
      }
      return static_cast<int16_t>(code);
    }
    if (IsExtendedKeyName(word)) {
      Error(reader, "key " + VisibleText(token.text) +
                        " cannot be bound: arrow, function and other extended keys never run key "
                        "definitions");
      return std::nullopt;
    }
  }
  Error(reader, "unknown key " + (token.quoted ? "\"" + VisibleText(token.text) + "\"" : VisibleText(token.text)) +
                    ": give one character, first, esc, enter, tab, space, backspace, ctrl-a to ctrl-z, or a "
                    "code of two or more digits (0 to 255)");
  return std::nullopt;
}

std::optional<int16_t> ParseBehaviour(Reader& reader, const Token& token) {
  if (token.raw) return RawNumber(reader, "behaviour", token);
  // Only one digit is read as a number here; a longer one is looked up as a name and fails. Other
  // codes need the escape form.
  if (token.text.size() == 1 && token.text[0] >= '0' && token.text[0] <= '9') {
    return static_cast<int16_t>(token.text[0] - '0');
  }
  const std::string word = Lower(token.text);
  if (const std::optional<int16_t> code = BehaviourNamed(word)) return code;
  const std::string nearest = NearestName(token.text, BehaviourNames());
  Error(reader, "unknown behaviour " + VisibleText(token.text) +
                    (nearest.empty() ? "" : ": did you mean " + nearest + "?") +
                    " (give 0 to 9 or none, show, run, export, move, print, input, run-input, pause, wait)");
  return std::nullopt;
}

// The bytes of an escaped text: \xNN is that byte, \" and \\ stand for themselves, and
// everything else is UTF-8 taken into code page 437.
std::optional<std::string> RawBytes(Reader& reader, const std::string& what, const Token& token) {
  // A digit's place in this string is its value.
  static const std::string kHexDigits = "0123456789abcdef";
  if (!token.quoted) {
    Error(reader, what + ": the escape form of a text is =\"...\", with \\xNN for any byte");
    return std::nullopt;
  }
  const std::string& text = token.text;
  std::string bytes;
  std::string plain;
  std::string problem;
  // Turns the plain text gathered so far into bytes. It runs before each escape and at the end, so
  // multi-byte characters are decoded whole and escaped bytes bypass the conversion: A\xFFB gives
  // 41 FF 42 in hexadecimal. Only the first problem is kept.
  const auto takePlain = [&]() {
    const Converted converted = ToCp437(plain);
    plain.clear();
    bytes += converted.bytes;
    if (problem.empty()) problem = converted.problem;
  };
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      plain += text[at];
      continue;
    }
    // A backslash at the very end gets a zero byte as its follower, which matches no escape and
    // leads to the error below.
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    takePlain();
    if (next == '"' || next == '\\') {
      bytes += next;
      ++at;
      continue;
    }
    // The digits are lower-cased before the search, so \x1B and \x1b are the same byte. A text
    // that ends too soon gives npos instead of reading past its end.
    const size_t high = at + 2 < text.size() ? kHexDigits.find(Lower(text.substr(at + 2, 1))) : std::string::npos;
    const size_t low = at + 3 < text.size() ? kHexDigits.find(Lower(text.substr(at + 3, 1))) : std::string::npos;
    if (next != 'x' || high == std::string::npos || low == std::string::npos) {
      Error(reader, what + ": in =\"...\" a backslash starts \\xNN, \\\" or \\\\");
      return std::nullopt;
    }
    bytes += static_cast<char>(high * 16 + low);
    // Three steps here and one from the loop pass the four characters of \xNN.
    at += 3;
  }
  takePlain();
  // Conversion problems wait until the whole text is scanned, so a malformed escape is reported in
  // preference to them.
  if (!problem.empty()) {
    Error(reader, what + ": " + problem);
    return std::nullopt;
  }
  return bytes;
}

// ---- items -----------------------------------------------------------------------------

// A file the manifest names, as it is opened: relative to the manifest's directory.
std::string OpenedPath(const Reader& reader, const std::string& path) {
  return path.starts_with('/') || reader.directory.empty() ? path : reader.directory + "/" + path;
}

// The file, read once (host/read_file.h): a directory reads as nothing and a pipe may never
// end, so only regular files are taken. `keep` bytes are read from its start; with
// `toImageLength`, no more than the screen image header there says it places.
std::optional<std::pair<Source, std::string>> ReadSource(Reader& reader, const std::string& path, int64_t keep,
                                                         bool toImageLength = false) {
  Source source;
  source.path = OpenedPath(reader, path);
  // A screen image places at most a 16-bit length of bytes after its header.
  constexpr int64_t kLongestImage = kImageHeaderBytes + UINT16_MAX;
  // No limit here: the sizes are checked against what each kind of item may hold.
  host::FileRead file =
      host::ReadRegularFile(source.path, INT64_MAX, toImageLength ? std::min(keep, kLongestImage) : keep);
  if (!file.read()) {
    Error(reader, "cannot read " + VisibleText(path) + ": " + file.Problem(INT64_MAX));
    return std::nullopt;
  }
  source.device = file.device;
  source.inode = file.inode;
  source.size = file.size;
  if (toImageLength && file.bytes.size() >= static_cast<size_t>(kImageHeaderBytes)) {
    const int64_t placed = kImageHeaderBytes + wad::DecodeImageHeader(file.bytes.data()).length;
    if (static_cast<int64_t>(file.bytes.size()) > placed) file.bytes.resize(static_cast<size_t>(placed));
  }
  return std::pair{source, std::move(file.bytes)};
}

std::optional<std::string> ParseEntryName(Reader& reader, const Token& token) {
  if (token.raw) {
    // The escape form may hold blanks at its ends and control bytes, which the plain form refuses;
    // only its length and the reserved name are checked.
    std::optional<std::string> bytes = RawBytes(reader, "entry name", token);
    if (!bytes) return std::nullopt;
    if (bytes->empty() || bytes->size() > kNameLength) {
      Error(reader, "entry name: the escape form gives 1 to " + std::to_string(kNameLength) + " name bytes");
    } else if (base::TrimBlanks(*bytes) == wad::kKeyDefName) {
      // Compared after trimming, since a stored name with blanks around KEYDEF would be found
      // under that name too.
      Error(reader, "an entry the player finds as KEYDEF cannot be given as an item");
    } else {
      return bytes;
    }
    return std::nullopt;
  }
  // Length is measured after conversion, where a character is one byte: an accented letter takes
  // two bytes in UTF-8 but counts once against the limit.
  const Converted name = ToCp437(token.text);
  if (!name.problem.empty()) {
    Error(reader, "entry name " + VisibleText(token.text) + ": " + name.problem);
  } else if (name.bytes.empty()) {
    Error(reader, "an entry name cannot be empty");
  } else if (name.bytes.size() > kNameLength) {
    Error(reader, "entry name " + VisibleText(token.text) + " is " + std::to_string(name.bytes.size()) +
                      " characters long; a name holds at most " + std::to_string(kNameLength));
  } else if (name.bytes.front() == ' ' || name.bytes.back() == ' ') {
    Error(reader, "entry name \"" + VisibleText(token.text) + "\" starts or ends with a blank, which the player drops");
  } else if (name.bytes == wad::kKeyDefName) {
    Error(reader, "KEYDEF is written from the key lines; it cannot be given as an item");
  } else {
    return name.bytes;
  }
  return std::nullopt;
}

// The ROW of "ansi NAME FILE [ROW]", 1 when none is given; nullopt for no row number.
std::optional<int> FirstRow(const std::vector<Token>& tokens) {
  if (tokens.size() != 4) return 1;
  const std::string& row = tokens[3].text;
  if (!AllDigits(row) || row.size() > 5 || std::stoi(row) < 1) return std::nullopt;
  return std::stoi(row);
}

// "ansi NAME FILE [ROW]": the art from row ROW on.
std::optional<std::string> ImportArt(Reader& reader, const std::string& path, const std::string& art,
                                     const std::vector<Token>& tokens) {
  const std::optional<int> firstRow = FirstRow(tokens);
  if (!firstRow) {
    Error(reader, "ansi: the first row " + VisibleText(tokens[3].text) + " is not a row number (1 or more)");
    return std::nullopt;
  }
  const AnsiImport imported = ImportAnsi(art, *firstRow);
  if (!imported.problem.empty()) {
    Error(reader, "ansi " + VisibleText(path) + ": " + imported.problem);
    return std::nullopt;
  }
  for (const std::string& warning : imported.warnings) {
    Warning(reader, reader.line, "ansi " + VisibleText(path) + ": " + warning);
  }
  return imported.image;
}

// What an item stores: its art imported, its screen text rendered, its image checked (a cell
// dump made a screen image), an entry's bytes as read; nullopt after an error at the line.
std::optional<std::string> ItemData(Reader& reader, ItemKind kind, const std::string& path, const std::string& data,
                                    const std::vector<Token>& tokens) {
  if (kind == ItemKind::kAnsi) return ImportArt(reader, path, data, tokens);
  if (kind == ItemKind::kScreen) {
    const Rendered screen = RenderScreenText(data);
    if (!screen.problem.empty()) {
      Error(reader, "screen " + VisibleText(path) + ":" + screen.problem);
      return std::nullopt;
    }
    return screen.image;
  }
  if (kind == ItemKind::kImage) {
    if (data.size() == static_cast<size_t>(wad::kScreenBytes)) return wad::FullScreenImage(data);
    if (const std::string problem = ScreenImageProblem(data); !problem.empty()) {
      Error(reader, "image " + VisibleText(path) + " is neither a 4000-byte cell dump nor a screen image: " + problem);
      return std::nullopt;
    }
  }
  return data;
}

void AddItem(Reader& reader, ItemKind kind, const std::vector<Token>& tokens, std::optional<std::string>& name) {
  const bool ansi = kind == ItemKind::kAnsi;
  if (tokens.size() != 3 && !(ansi && tokens.size() == 4)) {
    Error(reader,
          VisibleText(tokens[0].text) + (ansi ? " takes a name, a file and a first row" : " takes a name and a file"));
    return;
  }
  name = ParseEntryName(reader, tokens[1]);
  if (name == wad::kUserScreenName) reader.userScreenLine = true;
  const std::string& path = tokens[2].text;
  reader.manifest.named.push_back(OpenedPath(reader, path));
  if (reader.onlyItemsNamed && name != reader.onlyItemsNamed) {
    if (!name) return;
    Item skipped{};
    skipped.line = reader.line;
    skipped.kind = kind;
    skipped.name = *name;
    skipped.path = path;
    skipped.raw = tokens[1].raw;
    skipped.loaded = false;
    if (ansi) skipped.firstRow = FirstRow(tokens).value_or(1);
    reader.manifest.items.push_back(skipped);
    return;
  }
  // An entry's bytes are copied when the container is written; only its head is read now
  // (read for viewing, what a screen image of it places). Screens, images and ANSI art are
  // rendered or checked, so they are read whole.
  const bool entry = kind == ItemKind::kEntry;
  const bool viewed = entry && reader.entryBytes == EntryBytes::kScreenImage;
  const int64_t largest = ansi ? kLargestArtFile : kLargestScreenFile;
  auto read = ReadSource(reader, path, entry && !viewed ? kImageHeaderBytes : largest, viewed);
  if (!name || !read) return;
  auto& [source, head] = *read;
  std::optional<std::string> data = std::move(head);
  if (!entry && source.size > largest) {
    Error(reader, VisibleText(path) + " is " + std::to_string(source.size) +
                      " bytes, more than a screen can come from (" + (ansi ? "16 MiB for ANSI art" : "1 MiB") + ")");
    return;
  }
  data = ItemData(reader, kind, path, *data, tokens);
  if (!data) return;
  Item item{reader.line, kind, *name, path, source, *data, kind == ItemKind::kEntry};
  item.raw = tokens[1].raw;
  if (ansi) item.firstRow = *FirstRow(tokens);
  reader.manifest.items.push_back(item);
}

void ReadItem(Reader& reader, ItemKind kind, const std::vector<Token>& tokens) {
  // An unchanged count is how a failed item is noticed, as AddItem returns nothing. Items that
  // were skipped on purpose are added and so do not count as failed; a line whose name was refused
  // leaves nothing to note.
  const size_t before = reader.manifest.items.size();
  std::optional<std::string> name;
  AddItem(reader, kind, tokens, name);
  if (name && reader.manifest.items.size() == before) reader.failedNames.push_back(*name);
}

// ---- key definitions -------------------------------------------------------------------

// FIRSTCMD fields reach the behaviour with the blanks at their end trimmed off; only a text
// that fills its field has no zero filler to keep its own trailing blanks.
void CheckFirstField(Reader& reader, const char* which, const std::string& text, size_t width) {
  // Sends the text through the stored form, the start-up treatment and back, and compares the
  // ends, so the rule itself stays in the field code. The extra byte of width is the length byte.
  const std::string decoded = wad::DecodeField(wad::StartUpField(wad::EncodeField(text, width + 1)));
  if (decoded != text) {
    Error(reader, std::string("as a first key, ") + which + " " + Quoted(text) + " would reach the player as " +
                      Quoted(decoded) + ": a text that fills all " + std::to_string(width) +
                      " characters loses the blanks at its end there; shorten it or end it with another character");
  }
}

// "" when the whole text is a number; otherwise what the player makes of it, for a message.
std::string NotANumber(const std::string& text, bool wide) {
  const std::optional<wad::NumberRead> read = wad::TryReadNumber(text);
  // Beyond 32 bits is said as such by the caller.
  if (!read || (read->digits && read->end == text.size())) return "";
  const std::optional<int32_t> reads = FieldNumber(text, wide);
  return Quoted(text) + " is not a number" + (reads ? "; the player reads it as " + std::to_string(*reads) : "");
}

// A word that is not a number reads as what its first characters say (0 when they say
// nothing): out of range it is refused, in range it builds with a warning.
void CheckNumber(Reader& reader, const std::string& what, const std::string& text, bool wide, bool inRange,
                 const std::string& range) {
  // The caller decides `inRange` from the same reading the player makes, so this function only
  // chooses between an error, a warning and silence.
  const std::string notANumber = NotANumber(text, wide);
  if (!inRange) {
    Error(reader, what + " " + Quoted(text) + " is not " + range + (notANumber.empty() ? "" : " (" + notANumber + ")"));
  } else if (!notANumber.empty()) {
    Warning(reader, reader.line, what + " " + notANumber);
  }
}

void CheckNumbers(Reader& reader, const KeyDefinition& key) {
  switch (static_cast<BehaviorCode>(key.behaviour)) {
    case BehaviorCode::kMoveCursor: {
      const std::optional<int32_t> column = FieldNumber(key.ds1, false);
      const std::optional<int32_t> row = FieldNumber(key.ds2, false);
      CheckNumber(reader, "move: column", key.ds1, false, column && *column >= 1 && *column <= wad::kScreenColumns,
                  "1 to " + std::to_string(wad::kScreenColumns));
      CheckNumber(reader, "move: row", key.ds2, false, row && *row >= 1 && *row <= wad::kScreenRows,
                  "1 to " + std::to_string(wad::kScreenRows));
      break;
    }
    case BehaviorCode::kReadLine: {
      const std::optional<int32_t> length = FieldNumber(key.ds1, false);
      CheckNumber(reader, "input: the longest line", key.ds1, false, length && *length >= 0, "0 to 32767");
      break;
    }
    case BehaviorCode::kPause: {
      const std::optional<int32_t> tenths = FieldNumber(key.ds1, true);
      if (!tenths) Error(reader, "pause: " + Quoted(key.ds1) + " is beyond 32 bits");
      if (tenths) CheckNumber(reader, "pause:", key.ds1, true, true, "");
      break;
    }
    case BehaviorCode::kRunWithInput:
      if (base::TrimBlanks(key.ds1).empty()) {
        Warning(reader, reader.line,
                "run-input with a command of blanks runs the typed line itself as a shell command: "
                "whoever types it can run any command");
      }
      break;
    default:
      break;
  }
}

std::optional<std::string> ParseField(Reader& reader, const char* which, const Token& token, size_t limit) {
  // Converted before it is measured, because the limit counts stored bytes. An error is reported
  // here, so the caller only has to drop the line.
  const Converted text = ToCp437(token.text);
  if (!text.problem.empty()) {
    Error(reader, std::string(which) + ": " + text.problem);
    return std::nullopt;
  }
  if (text.bytes.size() > limit) {
    Error(reader, std::string(which) + " " + Quoted(text.bytes) + " is " + std::to_string(text.bytes.size()) +
                      " characters long; it holds at most " + std::to_string(limit));
    return std::nullopt;
  }
  return text.bytes;
}

void CheckKey(Reader& reader, const Behaviour& behaviour, const KeyDefinition& key) {
  const std::string what = behaviour.name;
  // A role is present only where the behaviour needs that field, and it also supplies the wording
  // of the message.
  if (behaviour.ds1Role && key.ds1.empty()) Error(reader, what + " needs " + behaviour.ds1Role + " as DS1");
  if (behaviour.ds2Role && key.ds2.empty()) Error(reader, what + " needs " + behaviour.ds2Role + " as DS2");
  if (!wad::UsesDs1(key.behaviour) && !key.ds1.empty())
    Warning(reader, reader.line, what + " does not use DS1; it is ignored");
  if (!wad::UsesDs2(key.behaviour) && !key.ds2.empty())
    Warning(reader, reader.line, what + " does not use DS2; it is ignored");
  // Numbers are checked only when the needed fields are there; otherwise an empty field would be
  // reported a second time as out of range.
  if ((!behaviour.ds1Role || !key.ds1.empty()) && (!behaviour.ds2Role || !key.ds2.empty())) CheckNumbers(reader, key);
  // Code 0 is the first key, whose fields take the start-up path; a field the behaviour does not
  // use is not tested.
  if (key.keyCode == 0) {
    if (wad::UsesDs1(key.behaviour)) CheckFirstField(reader, "DS1", key.ds1, wad::kDs1Width);
    if (wad::UsesDs2(key.behaviour)) CheckFirstField(reader, "DS2", key.ds2, wad::kDs2Width);
  }
}

// An escaped field: the stored bytes, length byte first, zero-filled to the field's width.
bool ParseRawField(Reader& reader, const char* which, const Token& token, size_t width, std::string& stored,
                   std::string& text) {
  std::optional<std::string> bytes = RawBytes(reader, which, token);
  if (!bytes) return false;
  // A field of width W is stored in W + 1 bytes, so that many may be given.
  if (bytes->size() > width + 1) {
    Error(reader, std::string(which) + ": the escape form holds at most " + std::to_string(width + 1) +
                      " bytes, the length byte included");
    return false;
  }
  stored = *bytes;
  stored.resize(width + 1, '\0');
  // The length byte is taken as written but the text never passes the field: ="\x03ABCD" gives
  // ABC, and a length byte of 255 gives the whole width. The stored bytes keep the original length
  // byte either way.
  const auto length = static_cast<uint8_t>(stored[0]);
  text = stored.substr(1, std::min<size_t>(length, width));
  return true;
}

// `key R run echo 'hello world'`: the words a single quote opens and closes, as one text.
std::string SingleQuoted(const std::vector<Token>& tokens) {
  // Rebuilds the text only for a hint. From the words 'hello and world' it gathers 'hello world'
  // with its quotes and returns the inside; without a closing quote it returns nothing.
  std::string words;
  bool open = false;
  for (const Token& token : tokens) {
    if (token.quoted) continue;
    if (!open && token.text.starts_with('\'')) open = true;
    if (!open) continue;
    words += (words.empty() ? "" : " ") + token.text;
    // The length test keeps a lone quote mark from closing the text it has just opened.
    if (words.size() > 1 && token.text.ends_with('\'')) break;
  }
  if (words.size() < 2 || !words.ends_with('\'')) return "";
  return words.substr(1, words.size() - 2);
}

void ReadKey(Reader& reader, const std::vector<Token>& tokens) {
  const std::string singleQuoted = SingleQuoted(tokens);
  const std::string quoteHint = singleQuoted.empty() ? ""
                                                     : "; single quotes do not quote here: write \"" +
                                                           VisibleText(singleQuoted) + "\" in double quotes";
  if (tokens.size() < 3 || tokens.size() > 5) {
    Error(reader, "key takes a key, a behaviour and up to two texts (DS1 and DS2)" + quoteHint);
    return;
  }
  // Key and behaviour are both parsed before either result is tested, so a line with two mistakes
  // reports both.
  const std::optional<int16_t> keyCode = ParseKey(reader, tokens[1]);
  const std::optional<int16_t> code = ParseBehaviour(reader, tokens[2]);
  // Without a behaviour the texts cannot be judged, so the line ends here. A bad key alone does
  // not stop it: the texts are still read for their errors.
  if (!code) return;
  const bool raw = std::any_of(tokens.begin() + 1, tokens.end(), [](const Token& token) { return token.raw; });
  const Behaviour& behaviour = BehaviourOf(*code);
  std::vector<Token> values(tokens.begin() + 3, tokens.end());
  // print uses only DS2, so a lone text is DS2; two bare words were meant as one text.
  if (Is(*code, BehaviorCode::kPrintText) && values.size() == 1) values.insert(values.begin(), Token{"", true});
  // A lone text has just been given an empty quoted DS1, so `print hello` passes. `print hello
  // world` has two bare words and is refused, with the quoted form suggested.
  if (Is(*code, BehaviorCode::kPrintText) && !raw && values.size() == 2 && !values[0].quoted && !values[1].quoted) {
    Error(reader, "print takes one text, and prints only DS2: put the words in double quotes, \"" +
                      VisibleText(singleQuoted.empty() ? values[0].text + " " + values[1].text : singleQuoted) + "\"");
    return;
  }
  // The 0 for a failed key only fills the place; such a definition is dropped below and never
  // stored.
  KeyDefinition key{reader.line, keyCode.value_or(0), *code, "", ""};
  key.raw = raw;
  bool fields = true;
  if (!values.empty() && values[0].raw) {
    fields = ParseRawField(reader, "DS1", values[0], wad::kDs1Width, key.rawDs1, key.ds1) && fields;
  } else if (!values.empty()) {
    const std::optional<std::string> ds1 = ParseField(reader, "DS1", values[0], wad::kDs1Width);
    fields = ds1.has_value() && fields;
    key.ds1 = ds1.value_or("");
  }
  if (values.size() > 1 && values[1].raw) {
    // The call stands before `fields`, so DS2 is read and its errors reported even when DS1 has
    // already failed.
    fields = ParseRawField(reader, "DS2", values[1], wad::kDs2Width, key.rawDs2, key.ds2) && fields;
  } else if (values.size() > 1) {
    const std::optional<std::string> ds2 = ParseField(reader, "DS2", values[1], wad::kDs2Width);
    fields = ds2.has_value() && fields;
    key.ds2 = ds2.value_or("");
  }
  if (!keyCode || !fields) return;
  // What the escape form says is stored as it stands: it exists to keep what the checks
  // below would refuse.
  if (!raw) CheckKey(reader, behaviour, key);
  reader.manifest.keys.push_back(key);
}

void ReadLine(Reader& reader, const std::string& line) {
  std::vector<Token> tokens;
  std::string problem;
  if (!Tokenize(line, tokens, problem)) {
    Error(reader, problem);
    return;
  }
  if (tokens.empty()) return;
  const std::string& keyword = tokens[0].text;
  if (keyword == "entry") {
    ReadItem(reader, ItemKind::kEntry, tokens);
  } else if (keyword == "screen") {
    ReadItem(reader, ItemKind::kScreen, tokens);
  } else if (keyword == "image") {
    ReadItem(reader, ItemKind::kImage, tokens);
  } else if (keyword == "ansi") {
    ReadItem(reader, ItemKind::kAnsi, tokens);
  } else if (keyword == "key") {
    ReadKey(reader, tokens);
  } else {
    Error(reader, "unknown line " + VisibleText(keyword) +
                      DidYouMean(keyword, {"entry", "screen", "image", "ansi", "key"}) +
                      ": a line is entry, screen, image, ansi or key");
  }
}

// ---- whole-manifest checks -------------------------------------------------------------

void CheckCounts(Reader& reader) {
  Manifest& manifest = reader.manifest;
  if (manifest.keys.size() > static_cast<size_t>(wad::kMaxKeys)) {
    // Counting from 0, the element at the limit is the first one too many, so the error points at
    // its line.
    reader.line = manifest.keys[wad::kMaxKeys].line;
    Error(reader, "a key table holds at most " + std::to_string(wad::kMaxKeys) + " definitions; this is number " +
                      std::to_string(wad::kMaxKeys + 1));
  }
  // KEYDEF is one of the entries.
  if (manifest.items.size() + 1 > static_cast<size_t>(wad::kMaxEntries)) {
    // KEYDEF takes one place, so with a limit of N only N - 1 items fit and the item at index N -
    // 1 is the first too many. Counted with KEYDEF it is number N + 1.
    reader.line = manifest.items[wad::kMaxEntries - 1].line;
    Error(reader, "a container holds at most " + std::to_string(wad::kMaxEntries) + " entries, " + wad::kKeyDefName +
                      " included; this is number " + std::to_string(wad::kMaxEntries + 1));
  }
  for (size_t i = 0; i < manifest.items.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (manifest.items[j].name == manifest.items[i].name) {
        Warning(reader, manifest.items[i].line,
                "entry " + Quoted(manifest.items[i].name) + " is already given on line " +
                    std::to_string(manifest.items[j].line) + "; the player uses the last one");
        // One warning for each repeated item, naming the earliest line with that name: a third
        // copy also points to the first. The player still uses the last.
        break;
      }
    }
  }
}

// The player reads positions as 32-bit numbers: data past the last one cannot be reached.
// Past an unloaded item, whose size is not known, the positions are not known either.
void CheckPositions(Reader& reader) {
  const Manifest& manifest = reader.manifest;
  const Layout layout = ContainerLayout(manifest);
  for (size_t i = 0; i < manifest.items.size(); ++i) {
    const Item& item = manifest.items[i];
    if (!item.loaded) return;
    // The first position belongs to KEYDEF, so item i is found one place further on.
    const int64_t position = layout.positions[i + 1];
    // Positions count from 1, so 50 bytes from position 101 end at 150. An empty item is counted
    // as one byte, which makes its own position subject to the limit.
    if (position + std::max<int64_t>(item.size(), 1) - 1 <= kLastPosition) continue;
    reader.line = item.line;
    Error(reader, "entry " + Quoted(item.name) + ": its " + std::to_string(item.size()) + " bytes from position " +
                      std::to_string(position) + " pass position " + std::to_string(kLastPosition) +
                      ", the last a container can hold");
    // Later items start further on and would only repeat the same error.
    return;
  }
}

// Behaviour 1 upper-cases only the wanted name, so a stored name with lower-case letters
// never shows; behaviour 3 ignores case on both sides.
void CheckReferences(Reader& reader) {
  const Manifest& manifest = reader.manifest;
  for (const KeyDefinition& key : manifest.keys) {
    const bool show = Is(key.behaviour, BehaviorCode::kShowEntries);
    if (key.raw || (!show && !Is(key.behaviour, BehaviorCode::kExportEntries))) continue;
    // Set for the errors below, which concern this key although lines are no longer being read.
    reader.line = key.line;
    const std::string wanted = base::UpperCase(key.ds1);
    // `folded` says an item matches when case is ignored, `exact` that this behaviour finds it.
    // Showing "logo" looks for LOGO: an item named Logo sets only the first and brings the error
    // about lower-case letters, while for export it sets both.
    bool exact = false;
    bool folded = false;
    for (const Item& item : manifest.items) {
      if (base::UpperCase(item.name) != wanted) continue;
      folded = true;
      if (!show || item.name == wanted) {
        exact = true;
        // Only entry files need this test, since screens, images and art were rendered or checked
        // when their lines were read. The head in memory is judged together with the full size.
        // The loop goes on, so further items of that name are tested too.
        if (show && item.kind == ItemKind::kEntry && item.loaded) {
          if (const std::string problem = ScreenImageProblem(item.data, item.size()); !problem.empty()) {
            Error(reader, "show " + Quoted(item.name) + ": entry " + VisibleText(item.path) +
                              " is not a screen image (" + problem + ")");
          }
        }
      }
    }
    if (show && folded && !exact) {
      Error(reader, "show " + Quoted(key.ds1) +
                        ": the entry's name has lower-case letters, and show only finds "
                        "upper-case names; rename the entry");
    } else if (!folded && std::none_of(reader.failedNames.begin(), reader.failedNames.end(),
                                       [&](const std::string& name) { return base::UpperCase(name) == wanted; })) {
      // A name whose item line failed is not called missing, as that line has its own error.
      Warning(reader, key.line,
              std::string(show ? "show" : "export") + " " + Quoted(key.ds1) + ": no entry has that name");
    }
  }
}

void CheckScreens(Reader& reader) {
  bool userScreen = false;
  for (const Item& item : reader.manifest.items) {
    if (item.name != wad::kUserScreenName && item.name != wad::kExitScreenName) continue;
    // Noted before the next test can skip the item, so a USERSCRN that was not loaded or has an
    // escaped name still counts as given.
    userScreen = userScreen || item.name == wad::kUserScreenName;
    if (item.kind != ItemKind::kEntry || item.raw || !item.loaded) continue;
    if (const std::string problem = ScreenImageProblem(item.data, item.size()); !problem.empty()) {
      reader.line = item.line;
      Error(reader, item.name + " must be a screen image: " + VisibleText(item.path) + " holds " + problem);
    }
  }
  // A USERSCRN line that failed has its own error already.
  if (!userScreen && !reader.userScreenLine) Warning(reader, 0, "no USERSCRN entry: nothing is shown between keys");
}

// With a user screen, whatever a key's definitions put on the screen is covered again as
// soon as the last of them returns, so a key that ends by showing something shows nothing;
// after an end key, the exit screen covers it likewise.
void CheckCoveredOutput(Reader& reader) {
  const Manifest& manifest = reader.manifest;
  const bool userScreen = std::any_of(manifest.items.begin(), manifest.items.end(),
                                      [](const Item& item) { return item.name == wad::kUserScreenName; });
  const bool exitScreen = std::any_of(manifest.items.begin(), manifest.items.end(),
                                      [](const Item& item) { return item.name == wad::kExitScreenName; });
  for (size_t i = 0; i < manifest.keys.size(); ++i) {
    const KeyDefinition& key = manifest.keys[i];
    // Looks through the rest of the table, since definitions of one key may be scattered. With A
    // print, B run, A wait, the print is not A's last and brings no warning.
    const bool last = std::none_of(manifest.keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, manifest.keys.end(),
                                   [&](const KeyDefinition& later) { return later.keyCode == key.keyCode; });
    const bool shows = Is(key.behaviour, BehaviorCode::kShowEntries) || Is(key.behaviour, BehaviorCode::kRunCommand) ||
                       Is(key.behaviour, BehaviorCode::kPrintText);
    if (!last || !shows) continue;
    // After an end key's definitions the run ends: the exit screen follows, if there is one.
    if (!wad::IsEndKey(key.keyCode)) {
      if (userScreen)
        Warning(reader, key.line,
                "key " + KeyLabel(key.keyCode) + " ends with " + BehaviourName(key.behaviour) +
                    ", whose output the user screen covers at once; end the key with wait or pause");
    } else if (exitScreen) {
      Warning(reader, key.line,
              "key " + KeyLabel(key.keyCode) + " ends with " + BehaviourName(key.behaviour) +
                  ", and the run ends: the exit screen covers its output at once; end the key with wait or pause");
    }
  }
}

void CheckCommandLengths(Reader& reader) {
  const Manifest& manifest = reader.manifest;
  // Stays at -1 while no input definition is found, which is different from one that allows 0
  // characters.
  int32_t longestInput = -1;
  for (const KeyDefinition& key : manifest.keys) {
    // The longest line allowed by any key is used, because the check does not follow which input
    // comes before which run-input. A length that overflows counts as 0.
    if (Is(key.behaviour, BehaviorCode::kReadLine))
      longestInput = std::max(longestInput, FieldNumber(key.ds1, false).value_or(0));
  }
  if (longestInput < 0) return;
  for (const KeyDefinition& key : manifest.keys) {
    // The 1 is the blank between command and line: a DS1 of 50 characters and a line of 100 make
    // 151.
    if (Is(key.behaviour, BehaviorCode::kRunWithInput) &&
        key.ds1.size() + 1 + static_cast<size_t>(longestInput) > wad::kCommandLimit) {
      Warning(reader, key.line,
              "run-input: " + Quoted(key.ds1) + ", a blank and a typed line of " + std::to_string(longestInput) +
                  " characters exceed the " + std::to_string(wad::kCommandLimit) +
                  " characters a command line may have");
    }
  }
}

// Whether the export's file, as the player run in `directory` opens it, is `source`: the same
// text, or the same file under another name or through a link.
bool Names(const std::string& directory, const std::string& exported, const std::string& sourcePath,
           const host::FileIdentity& source) {
  const std::string opened = exported.starts_with('/') || directory.empty() ? exported : directory + "/" + exported;
  return opened == sourcePath || (source.inode != 0 && host::NamesFile(opened.c_str(), source));
}

}  // namespace

void CheckExportTargets(Manifest& manifest, const std::string& directory, const std::string& manifestPath,
                        const host::FileIdentity& manifestItself) {
  for (const KeyDefinition& key : manifest.keys) {
    if (!Is(key.behaviour, BehaviorCode::kExportEntries)) continue;
    const std::string file = base::TrimBlanks(key.ds2);
    if (file.empty()) continue;
    const std::string what = "export " + Quoted(key.ds1) + " to " + VisibleText(file);
    const std::string refused =
        ": played from the manifest it is refused (fault 55), and played from the built "
        "container it overwrites it";
    if (Names(directory, file, manifestPath, manifestItself)) {
      manifest.diagnostics.push_back({key.line, false, what + " writes over this manifest" + refused});
      continue;
    }
    for (const Item& item : manifest.items) {
      if (!Names(directory, file, item.source.path, {item.source.device, item.source.inode})) continue;
      manifest.diagnostics.push_back({key.line, false,
                                      what + " writes over " + VisibleText(item.path) + ", a source of line " +
                                          std::to_string(item.line) + refused});
      break;
    }
  }
  std::stable_sort(manifest.diagnostics.begin(), manifest.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
}

// What the player's number reading makes of a field text; nullopt when it overflows.
std::optional<int32_t> FieldNumber(const std::string& text, bool wide) {
  const std::optional<wad::NumberRead> read = wad::TryReadNumber(text);
  if (!read) return std::nullopt;
  if (wide) return wad::TryRoundToInt32(read->value);
  return wad::TryRoundToInt16(read->value);
}

Manifest ReadManifest(const std::string& text, const std::string& directory,
                      const std::optional<std::string>& onlyItemsNamed, EntryBytes entryBytes) {
  Reader reader;
  reader.directory = directory;
  reader.onlyItemsNamed = onlyItemsNamed;
  reader.entryBytes = entryBytes;
  // A UTF-8 byte order mark is cut off first, or it would become part of the first keyword and
  // make that line unknown.
  for (const std::string& line : base::SplitLines(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text)) {
    // Raised before the line is read, so the first line is 1; comments count as well.
    ++reader.line;
    ReadLine(reader, line);
  }
  CheckCounts(reader);
  CheckPositions(reader);
  CheckReferences(reader);
  CheckScreens(reader);
  CheckCoveredOutput(reader);
  CheckCommandLengths(reader);
  // The checks add their messages out of line order. The stable sort keeps messages for one line
  // in the order they were found.
  std::stable_sort(reader.manifest.diagnostics.begin(), reader.manifest.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  return reader.manifest;
}

Layout ContainerLayout(const Manifest& manifest) {
  Layout layout;
  const auto entries = static_cast<int64_t>(manifest.items.size()) + 1;
  int64_t position = wad::kHeaderBytes + wad::kEntryBytes * entries + 1;
  layout.positions.push_back(position);
  position += wad::kKeyBytes * (static_cast<int64_t>(manifest.keys.size()) + 1);
  for (const Item& item : manifest.items) {
    // A large stored file starts on a page of the container (zeros before it), so that its
    // copies in and out go in the kernel, or share blocks on a file system that can. A file
    // of a mebibyte or more starts on 64 KiB: the page cache then holds it, and its copies,
    // in large pieces, and the kernel copies it as fast as a file of its own (on a page not
    // so aligned, 40% slower on ext4).
    const int64_t alignment = item.size() >= kLargeFileBytes ? kLargeDataAlignment : kDataAlignment;
    if (item.copied && item.size() >= kAlignedFileBytes)
      position += (alignment - (position - 1) % alignment) % alignment;
    layout.positions.push_back(position);
    position += item.size();
  }
  layout.size = position - 1;
  return layout;
}

bool HasErrors(const Manifest& manifest) {
  // Warnings alone do not count, so a manifest that has only warnings gives false.
  return std::any_of(manifest.diagnostics.begin(), manifest.diagnostics.end(),
                     [](const Diagnostic& d) { return d.error; });
}

}  // namespace pack
