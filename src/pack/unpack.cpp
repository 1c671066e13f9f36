// Unpacking: each entry becomes a screen text when the mark-up can say it exactly, an image
// when it is another screen image, and a stored file otherwise; each key record becomes a
// key line. Whatever the plain manifest cannot say goes into the escape form, and the
// manifest is read back and what it builds compared with the container before it is
// written, so what unpack writes is known to build back. Entry data is copied and compared
// piece by piece: a large entry is never held whole.
//
// Sections: values | screens as texts | entries | key records | the manifest | unpack
#include "pack/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "pack/container_file.h"
#include "pack/cp437_text.h"
#include "pack/manifest.h"
#include "pack/output_file.h"
#include "pack/screen_text.h"
#include "pack/screen_writer.h"
#include "wad/container.h"
#include "wad/field_encoding.h"
#include "wad/format.h"
#include "wad/screen_image.h"

namespace pack {
namespace {

// ---- values -----------------------------------------------------------------------------

// A text as a manifest value: bare when the tokenizer reads it back unchanged, else quoted.
std::string Value(const std::string& cp437Text, bool alwaysQuote = false) {
  const std::string utf8 = ToUtf8(cp437Text);
  const bool bare = !alwaysQuote && !utf8.empty() && utf8.find_first_of(" \t\"") == std::string::npos &&
                    utf8[0] != '#' && utf8[0] != '=';
  if (bare) return utf8;
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The escape form of bytes: ="..." with \xNN for every byte a glyph cannot carry.
std::string Escaped(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "=\"";
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 32 && byte != 127) {
      out += ToUtf8(std::string(1, c));
    } else {
      out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    }
  }
  return out + "\"";
}

// ---- screens as texts -------------------------------------------------------------------

// ---- entries ----------------------------------------------------------------------------

enum class Form { kScreen, kImage, kEntry };

struct UnpackedEntry {
  int32_t index;
  std::string nameField;  // the 8 bytes as stored
  int64_t offset;         // of the data in the container, 0-based
  int64_t size;
  Form form = Form::kEntry;
  std::string file = {};      // the source written for it, relative to the directory
  std::string text = {};      // a screen's text; images and entries are copied from the container
  FileIdentity written = {};  // the source file, once written
};

std::string NameOf(const std::string& nameField) { return base::TrimTrailingBlanks(nameField); }

bool PlainName(const std::string& nameField) {
  const std::string name = NameOf(nameField);
  return !name.empty() && name.front() != ' ' && name != wad::kKeyDefName && Expressible(name);
}

// `data` is the entry's whole data.
void ChooseForm(UnpackedEntry& entry, const std::string& data) {
  const std::string fullHeader = wad::FullScreenImage("").substr(0, wad::kImageHeaderBytes - 2);
  if (data.size() == wad::kImageHeaderBytes + wad::kScreenBytes && data.starts_with(fullHeader) &&
      wad::DecodeImageHeader(data.data()).length == wad::kScreenBytes) {
    const std::optional<std::string> text = ScreenTextOf(data.substr(wad::kImageHeaderBytes)).text;
    if (text && RenderScreenText(*text).image == data) {
      entry.form = Form::kScreen;
      entry.text = *text;
      return;
    }
  }
  // A 4000-byte file would get a header put in front of it by "image".
  const bool image = !data.empty() && static_cast<uint8_t>(data[0]) == wad::kImageTag &&
                     data.size() != static_cast<size_t>(wad::kScreenBytes) && ScreenImageProblem(data).empty();
  entry.form = image ? Form::kImage : Form::kEntry;
}

// A file name from the entry's name: lower case letters, digits, "-" and "_".
std::string FileName(const UnpackedEntry& entry, std::set<std::string>& taken) {
  std::string stem;
  for (char c : base::TrimBlanks(entry.nameField)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') stem += c;
  }
  if (stem.empty()) stem = "entry" + std::to_string(entry.index);
  const char* extension = entry.form == Form::kScreen ? ".txt" : entry.form == Form::kImage ? ".img" : ".bin";
  std::string name = stem + extension;
  for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n) + extension;
  taken.insert(name);
  return name;
}

std::string ItemLine(const UnpackedEntry& entry, bool escaped) {
  const char* keyword = entry.form == Form::kScreen ? "screen" : entry.form == Form::kImage ? "image" : "entry";
  // A name of blanks only is given whole: the escape form takes no empty name.
  const std::string stored = NameOf(entry.nameField).empty() ? entry.nameField : NameOf(entry.nameField);
  const std::string name = escaped || !PlainName(entry.nameField) ? Escaped(stored) : Value(stored);
  return std::string(keyword) + " " + name + " " + Value(entry.file);
}

// ---- key records ------------------------------------------------------------------------

// The field's text when the plain form stores exactly these bytes: a length byte within
// the width, the text, zero filler.
std::optional<std::string> PlainField(const std::string& stored, size_t width) {
  const auto length = static_cast<uint8_t>(stored[0]);
  if (length > width) return std::nullopt;
  const std::string text = stored.substr(1, length);
  if (wad::EncodeField(text, stored.size()) != stored || !Expressible(text)) return std::nullopt;
  return text;
}

std::string EscapedField(std::string stored) {
  while (stored.size() > 1 && stored.back() == '\0') stored.pop_back();
  return Escaped(stored);
}

std::string KeyToken(int16_t code) {
  if (wad::NeverMatches(code)) {
    std::string escaped = "=";  // piece by piece: GCC 12 warns falsely about "=" + std::string
    escaped += std::to_string(code);
    return escaped;
  }
  const std::string label = KeyLabel(code);
  return label.size() == 1 ? Value(label) : label;
}

std::string KeyLine(const ListedKey& key, bool escaped) {
  const bool print = key.behaviour == wad::Code(wad::BehaviorCode::kPrintText);
  const std::optional<std::string> ds1 = PlainField(key.ds1, wad::kDs1Width);
  const std::optional<std::string> ds2 = PlainField(key.ds2, wad::kDs2Width);
  const std::string ds1Value = ds1 ? Value(*ds1, print) : EscapedField(key.ds1);
  const std::string ds2Value = ds2 ? Value(*ds2, print) : EscapedField(key.ds2);
  const bool named = key.behaviour >= 0 && key.behaviour < wad::kBehaviorCount;
  // Piece by piece: GCC 12 warns falsely about "literal" + std::string at -O3.
  std::string line = "key ";
  line += KeyToken(key.keyCode);
  line += " ";
  if (named && !escaped) {
    line += BehaviourName(key.behaviour);
  } else {
    line += "=";
    line += std::to_string(key.behaviour);
  }
  const bool ds1Empty = ds1 && ds1->empty();
  const bool ds2Empty = ds2 && ds2->empty();
  if (ds2Empty && !(print && !ds1Empty)) return ds1Empty ? line : line + " " + ds1Value;
  // print takes a lone text as DS2.
  if (ds1Empty && print) return line + " " + ds2Value;
  return line + " " + ds1Value + " " + ds2Value;
}

// ---- the manifest -----------------------------------------------------------------------

struct Unpacked {
  std::vector<UnpackedEntry> entries;
  std::vector<ListedKey> keys;
  std::vector<std::string> notes;  // comments at the top: what was left out
  std::set<int> escapedEntries;    // given in the escape form, because the plain one was refused
  std::set<int> escapedKeys;
};

struct Lines {
  std::vector<std::string> text;
  std::vector<int> entryOfLine;  // -1 or the entry, per line
  std::vector<int> keyOfLine;
};

// Control characters of a host file name kept out of a comment line.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<uint8_t>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

Lines ManifestLines(const Unpacked& source, const std::string& containerName) {
  Lines lines;
  const auto add = [&](const std::string& text, int entry, int key) {
    lines.text.push_back(text);
    lines.entryOfLine.push_back(entry);
    lines.keyOfLine.push_back(key);
  };
  add("# Unpacked from " + Printable(containerName) + " by wadpack unpack; wadpack build builds it back.", -1, -1);
  for (const std::string& note : source.notes) add("# " + note, -1, -1);
  add("", -1, -1);
  for (size_t i = 0; i < source.entries.size(); ++i) {
    const int entry = static_cast<int>(i);
    add(ItemLine(source.entries[i], source.escapedEntries.count(entry) > 0), entry, -1);
  }
  if (!source.keys.empty()) add("", -1, -1);
  for (size_t i = 0; i < source.keys.size(); ++i) {
    const int key = static_cast<int>(i);
    add(KeyLine(source.keys[i], source.escapedKeys.count(key) > 0), -1, key);
  }
  return lines;
}

std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines.text) text += line + "\n";
  return text;
}

// What the manifest must build: KEYDEF from the records, then the entries in order. Only
// the head is ever made from it; the entries' bytes are the container's own.
Manifest Expected(const Unpacked& source) {
  Manifest expected;
  for (const UnpackedEntry& entry : source.entries) {
    expected.items.push_back({0, ItemKind::kEntry, NameOf(entry.nameField), "", {"", 0, 0, entry.size}, "", true});
  }
  for (const ListedKey& key : source.keys) {
    KeyDefinition definition{0, key.keyCode, key.behaviour, "", ""};
    definition.rawDs1 = key.ds1;
    definition.rawDs2 = key.ds2;
    expected.keys.push_back(definition);
  }
  return expected;
}

// ---- reading the container --------------------------------------------------------------

// `size` bytes from `offset`, or nullopt when the file ends before them or cannot be read.
std::optional<std::string> ReadRange(int from, int64_t offset, size_t size) {
  std::string bytes;
  if (!ReadExact(from, offset, bytes, size)) return std::nullopt;
  return bytes;
}

// Whether the read-back item stores the bytes of `entry`: a rendered item compared with the
// container's, a copied file by being the very file written from the container's bytes (so
// nothing is read back to prove it).
bool SameBytes(const Item& item, int container, const UnpackedEntry& entry) {
  if (!item.copied) {
    return ReadRange(container, entry.offset, item.data.size()) == std::optional<std::string>(item.data);
  }
  return item.source.device == entry.written.device && item.source.inode == entry.written.inode &&
         item.source.size == entry.size;
}

// Whether building the read-back manifest gives what the container holds, entry for
// entry: the same head (directory and key table) as the expected one, and each item the
// bytes of its entry.
bool BuildsBack(const Manifest& readBack, const Manifest& expected, const Unpacked& source, int container) {
  if (HasErrors(readBack) || readBack.items.size() != source.entries.size()) return false;
  if (ContainerHead(readBack) != ContainerHead(expected)) return false;
  for (size_t i = 0; i < source.entries.size(); ++i) {
    if (!SameBytes(readBack.items[i], container, source.entries[i])) return false;
  }
  return true;
}

// Whether the container is, byte for byte, what the expected manifest builds: its head at
// the start, and the entries' data after it, each where the layout puts it with zeros between.
bool ByteForByte(const Manifest& expected, int container, int64_t fileSize) {
  const std::string head = ContainerHead(expected);
  const Layout layout = ContainerLayout(expected);
  if (fileSize != layout.size || ReadRange(container, 0, head.size()) != head) return false;
  auto end = static_cast<int64_t>(head.size());
  for (size_t i = 0; i < expected.items.size(); ++i) {
    const int64_t start = layout.positions[i + 1] - 1;
    const auto gap = static_cast<size_t>(start - end);
    if (gap > 0 && ReadRange(container, end, gap) != std::optional<std::string>(std::string(gap, '\0'))) return false;
    end = start + expected.items[i].size();
  }
  return true;
}

// Writes a source: a screen's text, or the entry's bytes copied from the container.
std::string WriteSource(NewFiles& files, UnpackedEntry& entry, int container) {
  int descriptor = -1;
  if (std::string problem = CreateNewFile(files, entry.file, descriptor); !problem.empty()) return problem;
  std::string problem;
  if (struct stat status{}; fstat(descriptor, &status) == 0) entry.written = {status.st_dev, status.st_ino};
  if (entry.form == Form::kScreen) {
    problem = WriteAll(descriptor, entry.text.data(), entry.text.size());
  } else if (const Copied copied = CopyRange(container, entry.offset, entry.size, descriptor);
             !copied.problem.empty()) {
    problem = copied.writing ? copied.problem : "the container cannot be read: " + copied.problem;
  }
  if (!problem.empty()) {
    close(descriptor);
    return "cannot write " + VisibleText(PathOf(files, entry.file)) + ": " + problem;
  }
  return CloseNewFile(files, entry.file, descriptor);
}

std::string WriteText(NewFiles& files, const std::string& name, const std::string& text) {
  int descriptor = -1;
  if (std::string problem = CreateNewFile(files, name, descriptor); !problem.empty()) return problem;
  if (const std::string problem = WriteAll(descriptor, text.data(), text.size()); !problem.empty()) {
    close(descriptor);
    return "cannot write " + VisibleText(PathOf(files, name)) + ": " + problem;
  }
  return CloseNewFile(files, name, descriptor);
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "unpacked" : name;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The entries, each looked at whole only when it is small enough to be a screen or an
// image; the rest are stored files.
std::optional<Unpacked> Entries(int container, const Listing& listing, std::vector<std::string>& warnings) {
  Unpacked source;
  source.keys = listing.keys;
  int32_t keydef = 0;
  for (const ListedEntry& entry : listing.entries) {
    if (entry.name == wad::kKeyDefName) keydef = entry.index;
  }
  for (const ListedEntry& listed : listing.entries) {
    const std::string what = "entry " + std::to_string(listed.index) + " \"" + Visible(listed.name) + "\"";
    if (listed.index == keydef) continue;
    if (listed.name == wad::kKeyDefName) {
      // The key table the manifest writes comes first, so an earlier one could only hide it.
      source.notes.push_back(what + " is an earlier KEYDEF, which the player never reads: left out");
      warnings.push_back(source.notes.back());
      continue;
    }
    if (!listed.dataPresent) {
      source.notes.push_back(what + ": its data lies outside the file: left out");
      continue;
    }
    const std::optional<std::string> nameField =
        ReadRange(container, wad::EntryPosition(listed.index) - 1, wad::kNameBytes);
    if (!nameField) return std::nullopt;
    UnpackedEntry entry{listed.index, *nameField, static_cast<int64_t>(listed.position) - 1, listed.size};
    if (entry.size <= kLargestScreenFile) {
      const std::optional<std::string> data = ReadRange(container, entry.offset, static_cast<size_t>(entry.size));
      if (!data) return std::nullopt;
      ChooseForm(entry, *data);
    }
    source.entries.push_back(entry);
  }
  return source;
}

// The manifest's lines, read back (into `readBack`) until the reader takes every one: lines
// it refuses go into the escape form, which it takes unchecked.
Lines ReadBack(Unpacked& source, const std::string& containerPath, const std::string& directory, Manifest& readBack) {
  Lines lines = ManifestLines(source, containerPath);
  for (int round = 0; round < 3; ++round) {
    readBack = ReadManifest(Joined(lines), directory);
    bool refused = false;
    for (const Diagnostic& diagnostic : readBack.diagnostics) {
      const size_t line = static_cast<size_t>(diagnostic.line) - 1;
      if (!diagnostic.error || diagnostic.line < 1 || line >= lines.text.size()) continue;
      if (lines.entryOfLine[line] >= 0)
        refused = source.escapedEntries.insert(lines.entryOfLine[line]).second || refused;
      if (lines.keyOfLine[line] >= 0) refused = source.escapedKeys.insert(lines.keyOfLine[line]).second || refused;
    }
    if (!refused) break;
    lines = ManifestLines(source, containerPath);
  }
  return lines;
}

// Writes the sources, reads the manifest back until it takes every line, checks what it
// builds and writes it. Problems found on the way are added to `problems`; the status is
// not 0 when nothing (or not all) could be written, and then nothing written is left.
int UnpackFrom(int container, const Listing& listing, const std::string& containerPath, const std::string& directory,
               std::vector<std::string>& problems, std::ostream& out, std::ostream& err) {
  const std::string shownContainer = VisibleText(containerPath);
  std::vector<std::string> warnings;
  errno = 0;
  std::optional<Unpacked> entries = Entries(container, listing, warnings);
  if (!entries) {
    err << "wadpack: cannot read " << shownContainer << ": " << std::strerror(errno != 0 ? errno : EIO) << "\n";
    return 1;
  }
  Unpacked& source = *entries;
  const std::string manifestName = Stem(containerPath) + ".manifest";
  std::set<std::string> taken = {manifestName};
  for (UnpackedEntry& entry : source.entries) entry.file = FileName(entry, taken);
  // Unpack writes only new files: an author's edited sources are never replaced.
  NewFiles files;
  if (const std::string problem = OpenNewFiles(directory, files); !problem.empty()) {
    err << "wadpack: " << problem << "\n";
    return 1;
  }
  for (const std::string& name : taken) {
    if (Exists(PathOf(files, name))) {
      err << "wadpack: " << VisibleText(PathOf(files, name)) << " exists; unpack writes only new files\n";
      CloseNewFiles(files, false);
      return 1;
    }
  }
  const auto fail = [&](const std::string& problem) {
    err << "wadpack: " << problem << "\n";
    CloseNewFiles(files, true);
    return 1;
  };
  for (UnpackedEntry& entry : source.entries) {
    if (const std::string problem = WriteSource(files, entry, container); !problem.empty()) return fail(problem);
  }

  Manifest readBack;
  const Lines lines = ReadBack(source, containerPath, directory, readBack);
  const Manifest expected = Expected(source);
  const bool buildsBack = BuildsBack(readBack, expected, source, container);
  if (!buildsBack) {
    problems.push_back(kDoesNotBuildBack);
  }
  if (const std::string problem = WriteText(files, manifestName, Joined(lines)); !problem.empty()) return fail(problem);
  CloseNewFiles(files, false);
  const bool byteForByte = buildsBack && ByteForByte(expected, container, listing.fileSize);
  out << "wadpack: unpacked " << shownContainer << " into " << VisibleText(PathOf(files, manifestName)) << ": "
      << source.entries.size() + 1 << " entries, " << source.keys.size() << " key definitions; it builds back "
      << (byteForByte ? "byte for byte" : "entry for entry (the layout differs)") << "\n";
  for (const std::string& warning : warnings) err << "wadpack: " << shownContainer << ": warning: " << warning << "\n";
  return 0;
}

}  // namespace

std::string QuotedValue(const std::string& cp437Text) { return Value(cp437Text, true); }

int Unpack(const std::string& containerPath, const std::string& directory, std::ostream& out, std::ostream& err) {
  const std::string shownContainer = VisibleText(containerPath);
  ContainerHandle handle;
  const Listing listing = ReadListing(containerPath, handle);
  std::vector<std::string> problems = listing.problems;
  const int container = handle.descriptor;
  if (listing.entries.empty()) {
    CloseContainer(handle);
    for (const std::string& problem : problems) err << "wadpack: " << shownContainer << ": " << problem << "\n";
    if (problems.empty()) err << "wadpack: " << shownContainer << ": nothing to unpack\n";
    return 1;
  }
  const int status = UnpackFrom(container, listing, containerPath, directory, problems, out, err);
  CloseContainer(handle);
  if (status != 0) return status;
  for (const std::string& problem : problems) err << "wadpack: " << shownContainer << ": " << problem << "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace pack
