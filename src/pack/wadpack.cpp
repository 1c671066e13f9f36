// The packer's commands and their output.
#include "pack/wadpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

#include "base/fault.h"
#include "base/text.h"
#include "build_settings.h"
#include "pack/container_file.h"
#include "pack/cp437_text.h"
#include "pack/html.h"
#include "pack/manifest.h"
#include "pack/nearest.h"
#include "pack/output_file.h"
#include "pack/show.h"
#include "pack/source.h"
#include "pack/unpack.h"
#include "pack/web.h"
#include "wad/field.h"
#include "wad/format.h"

namespace pack {
namespace {

// Runs the packer's command line: RunWadpack matches the first argument and the argument count to
// a command, which prints results to `out` and complaints to `err` and gives back an exit status.
// Building, listing and extracting are done by functions here; show, html, web and unpack are
// handed on. Commands that print to `out` return through Flushed, so a success whose output was
// lost becomes a failure. A command line that fits no test drops out of the chain to the usage
// text and kUsage.
constexpr const char* kUsageText =
    "usage: wadpack COMMAND ARGUMENTS\n"
    "  build MANIFEST OUT.WAD        build a container from a manifest\n"
    "  list FILE.WAD                 print its directory and key table\n"
    "  extract FILE.WAD NAME OUT     write one entry's bytes to OUT (- for stdout,\n"
    "                                a terminal only with --force after extract)\n"
    "  unpack FILE.WAD DIR           write a manifest and sources that build it again\n"
    "  show [--plain] SOURCE [NAME]  print a screen as played (USERSCRN if no NAME)\n"
    "  show --names SOURCE           print the names of the screens SOURCE holds\n"
    "  html SOURCE OUT.html          write the screens and key table as one web page\n"
    "  web [--force] SOURCE DIR      write a web page that plays SOURCE into DIR (one\n"
    "                                holding other files only with --force)\n"
    "  edit FILE [NAME]              edit a screen text, image or ANSI art, or the\n"
    "                                screen NAME of a manifest, in the terminal\n"
    "  --help, --version             print this help, or the version\n"
    "SOURCE is a container, or a manifest: a name ending in .manifest. A manifest is\n"
    "plain text, one item a line: entry, screen, image or ansi NAME FILE, and\n"
    "key KEY BEHAVIOUR [DS1] [DS2]. The manual page (man wadpack) describes the\n"
    "manifest, the behaviours and the mark-up codes.\n";

// Columns of a UTF-8 text, counting each character once.
size_t Width(const std::string& utf8) {
  size_t width = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so "é" (C3 A9) adds one column,
  // not two. A character that a terminal draws two cells wide still counts as one.
  for (char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

std::string Left(const std::string& text, size_t width) {
  // The comparison comes before the subtraction because size_t cannot go below zero: a text of 12
  // columns in a width of 8 would otherwise ask for an enormous padding. Longer texts are kept
  // whole and push the rest of the line to the right.
  return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

std::string Right(const std::string& text, size_t width) {
  // The same rule as Left with the blanks in front: "12" in a width of 5 gets three blanks before
  // it.
  return std::string(width > Width(text) ? width - Width(text) : 0, ' ') + text;
}

int Build(const std::string& manifestPath, const std::string& outPath, std::ostream& out, std::ostream& err) {
  const std::string shownPath = VisibleText(manifestPath);
  const ManifestFile file = ReadManifestFile(manifestPath, err);
  if (!file.readable) return kFailure;
  const Manifest& manifest = file.manifest;
  const int errors = file.errors;
  // A manifest with even one error builds nothing, so the output path is not touched until the
  // whole text has been read without complaint.
  if (errors > 0) {
    err << "wadpack: " << errors << (errors == 1 ? " error" : " errors") << " in " << shownPath << "; "
        << VisibleText(outPath) << " not written\n";
    return kFailure;
  }
  if (const std::string problem = WriteContainerFile(manifest, outPath, {file.identity}); !problem.empty()) {
    err << "wadpack: " << problem << "; " << VisibleText(outPath) << " not written\n";
    return kFailure;
  }
  // The entry count is one more than the manifest's items, so 3 items are reported as 4 entries.
  // The size is worked out from the manifest's layout, not read back from the file.
  out << "wadpack: wrote " << VisibleText(outPath) << ": " << manifest.items.size() + 1 << " entries, "
      << manifest.keys.size() << " key definitions, " << ContainerLayout(manifest).size << " bytes\n";
  return kSuccess;
}

// A field as the player decodes it: whole in the key loop, trimmed at its end for a FIRSTCMD.
std::string DecodedField(const std::string& field, bool first) {
  try {
    // `first` picks the start-up form of the field before decoding; the quotes make blanks at
    // either end visible in the table.
    return QuotedValue(wad::DecodeField(first ? wad::StartUpField(field) : field));
  } catch (const fault::Fault&) {
    // The fault becomes the text of this one cell. Let through, it would reach RunWadpack's
    // handler and end the listing at this key.
    return "(blanks only: fault 5 when used)";
  }
}

// What the key table cannot show by itself: keys no keyboard sends, keys that end the run.
std::string KeyNote(int16_t code) {
  // The order matters: a code for which both tests hold gets this note alone, since a key that
  // never matches cannot end the run.
  if (wad::NeverMatches(code)) return "  (never matches a key)";
  if (wad::IsEndKey(code)) return "  (then ends the run)";
  return "";
}

int List(const std::string& path, std::ostream& out, std::ostream& err) {
  ContainerHandle container;
  const Listing listing = ReadListing(path, container);
  // Everything printed below comes from the listing, so the container can be closed before any
  // output.
  CloseContainer(container);
  // Without entries there is no heading or table at all, and only the problems at the end speak.
  if (listing.entryCount > 0) {
    out << VisibleText(path) << ": " << listing.entryCount << (listing.entryCount == 1 ? " entry, " : " entries, ")
        << listing.fileSize << " bytes\n\n";
    out << "    #  name          size  position\n";
    for (const ListedEntry& entry : listing.entries) {
      // The widths 5, 8, 10 and 10 and the two blanks line up with the heading above; change them
      // together.
      out << Right(std::to_string(entry.index), 5) << "  " << Left(Visible(entry.name), 8)
          << Right(std::to_string(entry.size), 10) << Right(std::to_string(entry.position), 10)
          << (entry.dataPresent ? "" : "  damaged") << "\n";
    }
  }
  if (!listing.keys.empty()) {
    out << "\n"
        << listing.keys.size() << (listing.keys.size() == 1 ? " key definition" : " key definitions")
        << " (DS1 and DS2 as the player decodes them)\n\n";
    out << "    #  key         behaviour  DS1               DS2\n";
    int n = 0;
    for (const ListedKey& key : listing.keys) {
      // Key code 0 is treated as the start-up command, whose fields are decoded in their trimmed
      // form.
      const bool first = key.keyCode == 0;
      // A field is shown when the behaviour uses it, even if it is empty, and also when it is
      // unused but its first byte is not zero, so leftover content does not go unseen.
      const std::string ds1 = wad::UsesDs1(key.behaviour) || key.ds1[0] != 0 ? DecodedField(key.ds1, first) : "";
      const std::string ds2 = wad::UsesDs2(key.behaviour) || key.ds2[0] != 0 ? DecodedField(key.ds2, first) : "";
      const std::string line = Right(std::to_string(++n), 5) + "  " + Left(KeyLabel(key.keyCode), 12) +
                               Left(BehaviourName(key.behaviour), 11) + Left(ds1, 18) + ds2;
      // An empty DS2 leaves the padding of the columns before it at the end of the line. It is
      // trimmed before the note is added, so the note follows the last visible text.
      out << base::TrimTrailingBlanks(line) << KeyNote(key.keyCode) << "\n";
    }
  }
  for (const std::string& problem : listing.problems)
    err << "wadpack: " << VisibleText(path) << ": " << problem << "\n";
  // Tables may have been printed in full and the status still be a failure: one problem is enough.
  return listing.problems.empty() ? kSuccess : kFailure;
}

// Whether `out` is the process's standard output and that is a terminal. Streams of the
// program's own (a test's) are never one.
bool TerminalOutput(const std::ostream& out) { return &out == &std::cout && isatty(STDOUT_FILENO) == 1; }

int Extract(const std::string& path, const std::string& name, const std::string& outPath, bool force, std::ostream& out,
            std::ostream& err) {
  // An entry's raw bytes on a terminal can retitle it, switch its screen or hide its cursor.
  if (outPath == "-" && !force && TerminalOutput(out)) {
    err << "wadpack: standard output is a terminal, and an entry's raw bytes can change its state; "
           "redirect it (> FILE or | PROGRAM), or give --force\n";
    return kFailure;
  }
  // Entries are looked up by their CP437 bytes, so a name that does not convert is refused before
  // the container is opened.
  const Converted wanted = ToCp437(name);
  if (!wanted.problem.empty()) {
    err << "wadpack: entry name " << VisibleText(name) << ": " << wanted.problem << "\n";
    return kFailure;
  }
  ContainerHandle container;
  const Found found = FindNamedEntry(ReadListing(path, container), wanted.bytes);
  // One text carries both kinds of failure, an entry not found and an entry not written. The
  // container must stay open until ExtractEntry is done, and closes on both paths before anything
  // is reported.
  const std::string problem = found.entry ? ExtractEntry(container, path, *found.entry, outPath, out)
                                          : VisibleText(path) + ": " + found.problem;
  CloseContainer(container);
  if (problem.empty()) return kSuccess;
  err << "wadpack: " << problem << "\n";
  return kFailure;
}

// Output lost on a full disk or a closed pipe is a failure, said where it can still be read.
int Flushed(int status, std::ostream& out, std::ostream& err) {
  // Cleared so that a value left by some earlier call is not taken for the reason. If the stream
  // had already failed before this flush, errno can stay 0 and the message falls back to "write
  // error".
  errno = 0;
  out.flush();
  if (out) return status;
  // Kept in a variable because writing to `err` may change errno.
  const int error = errno;
  err << "wadpack: cannot write standard output: " << (error != 0 ? std::strerror(error) : "write error") << "\n";
  return kFailure;
}

// Terminals that take 24-bit colours say so in COLORTERM.
bool TrueColourWanted() {
  const char* colourTerm = std::getenv("COLORTERM");
  // The match is exact, capitals included; an unset variable gives a null pointer and counts as
  // no.
  return colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
}

}  // namespace

int RunWadpack(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // With no arguments the command is empty, matches none of the tests and ends at "no command
  // given".
  const std::string command = arguments.empty() ? "" : arguments[0];
  const size_t count = arguments.size();
  try {
    if (command == "build" && count == 3) return Flushed(Build(arguments[1], arguments[2], out, err), out, err);
    if (command == "list" && count == 2) return Flushed(List(arguments[1], out, err), out, err);
    if (command == "extract" && (count == 4 || (count == 5 && arguments[1] == "--force"))) {
      // The three operands are the last three arguments: with 4 arguments they start at 1, with 5
      // they start at 2, after --force.
      const size_t at = count - 3;
      const bool force = count == 5;
      return Flushed(Extract(arguments[at], arguments[at + 1], arguments[at + 2], force, out, err), out, err);
    }
    if (command == "show" && count >= 2 && count <= 4) {
      const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
      const int status = Show(rest, TrueColourWanted(), out, err);
      // Show judges its own options. When it answers kUsage, control falls through to the common
      // usage message below.
      if (status != kUsage) return Flushed(status, out, err);
    }
    // Html is not given `out`, so there is nothing to flush.
    if (command == "html" && count == 3) return Html(arguments[1], arguments[2], err);
    if (command == "web" && (count == 3 || (count == 4 && arguments[1] == "--force"))) {
      return Flushed(Web({arguments.begin() + 1, arguments.end()}, out, err), out, err);
    }
    if (command == "unpack" && count == 3) return Flushed(Unpack(arguments[1], arguments[2], out, err), out, err);
    if ((command == "--version" || command == "-V") && count == 1) {
      out << "wadpack " << WADPLAY_VERSION << "\n";
      return Flushed(kSuccess, out, err);
    }
    if ((command == "help" || command == "--help" || command == "-h") && count == 1) {
      out << kUsageText;
      return Flushed(kSuccess, out, err);
    }
  } catch (const std::bad_alloc&) {
    err << "wadpack: out of memory\n";
    return kFailure;
  } catch (const fault::Fault& raised) {
    // Reached by faults a command does not handle itself; the status is a failure, not kUsage,
    // because the command line was well formed.
    err << "wadpack: the console model refused an operation (fault " << raised.number << ")\n";
    return kFailure;
  }
  // Name what was wrong before the usage, so a typo is not mistaken for a missing feature.
  const std::vector<std::string> commands = {"build", "list", "extract", "unpack", "show",      "html", "web",
                                             "edit",  "help", "--help",  "-h",     "--version", "-V"};
  if (command.empty()) {
    err << "wadpack: no command given\n";
  } else if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
    // A new command needs a place in the list above as well as a test in the chain; otherwise a
    // wrong argument count for it would be reported as an unknown command.
    err << "wadpack: unknown command " << VisibleText(command) << DidYouMean(command, commands) << "\n";
  } else {
    // The name is known but no test accepted it: "build" with only a manifest has a count of 2
    // where 3 is needed.
    err << "wadpack: " << command << ": wrong number of arguments\n";
  }
  err << kUsageText;
  return kUsage;
}

}  // namespace pack
