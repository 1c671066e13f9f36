// The behaviour interpreter: what each behavior code of a key definition does.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/text.h"
#include "behaviours/behaviours.h"
#include "behaviours/pause.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/input.h"
#include "console/markup.h"
#include "entries/entries.h"
#include "host/command.h"
#include "host/locale.h"
#include "wad/container.h"
#include "wad/field.h"
#include "wad/format.h"
#include "wad/read_number.h"

namespace behaviours {
namespace {

using wad::DecodeField;
using wad::ReadNumber;
using wad::RoundToInt16;
using wad::RoundToInt32;

std::string lastInput;

void Require(bool condition) {
  if (!condition) fault::RaiseFault(fault::kIllegalFunctionCall);
}

// Text as the host reads it: the container's code page 437, or UTF-8 in a UTF-8 locale.
std::string ForHost(const std::string& text) { return host::LocaleIsUtf8() ? cp437::HighToUtf8(text) : text; }

// The terminal lent to a command: handed over on creation, taken back however the command
// ends, the shell failing to start included. A player the command starts numbers its
// TempFiles after this run's.
struct LentTerminal {
  LentTerminal() {
    entries::PassCounterToCommand();
    console::BeginCommand();
  }
  ~LentTerminal() {
    console::EndCommand();
    entries::RestoreCounterVariable();
  }
  LentTerminal(const LentTerminal&) = delete;
  LentTerminal& operator=(const LentTerminal&) = delete;
};

// A line still holding a code 0 is refused: the shell would read it cut at that byte.
// A signal that came during the command ends the run once the terminal is back.
void RunCommandLine(const std::string& line) {
  Require(line.find('\0') == std::string::npos);
  const std::string hostLine = ForHost(line);
  {
    const LentTerminal lent;
    host::RunShellCommand(hostLine);
  }
  console::CheckSignal();
}

// ---- finding entries by name --------------------------------------------------------------

char Folded(char c, bool fold) { return fold && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name looked for, upper-cased, and as it is stored when it has no blank at either end:
// padded with blanks to the full width.
struct WantedName {
  std::string text;
  std::array<char, wad::kNameBytes> padded{};
  bool fits = false;
};

WantedName Wanted(const std::string& field) {
  WantedName wanted{base::UpperCase(DecodeField(field))};
  const std::string& text = wanted.text;
  wanted.fits = !text.empty() && text.size() <= wad::kNameBytes && text.front() != ' ' && text.back() != ' ';
  wanted.padded.fill(' ');
  if (wanted.fits) std::copy(text.begin(), text.end(), wanted.padded.begin());
  return wanted;
}

// Whether the stored name, without the blanks at either end, is the wanted text; foldStored
// upper-cases the stored name as it is compared.
bool TrimmedNameIs(const char* stored, const WantedName& wanted, bool foldStored) {
  std::string_view name(stored, wad::kNameBytes);
  const size_t first = name.find_first_not_of(' ');
  name =
      first == std::string_view::npos ? std::string_view() : name.substr(first, name.find_last_not_of(' ') + 1 - first);
  if (name.size() != wanted.text.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Folded(name[i], foldStored) != wanted.text[i]) return false;
  }
  return true;
}

// Whether the stored name, without the blanks at either end, is the wanted one; foldStored
// upper-cases the stored name as it is compared. Nothing is allocated, and a stored name that
// starts with no blank, met by a wanted one that fits, is one comparison of its eight bytes:
// every show and export compares up to 2000 names.
inline bool NameIs(const char* stored, const WantedName& wanted, bool foldStored) {
  if (wanted.fits && stored[0] != ' ') {
    if (!foldStored) return std::memcmp(stored, wanted.padded.data(), wad::kNameBytes) == 0;
    for (int i = 0; i < wad::kNameBytes; ++i) {
      if (Folded(stored[i], foldStored) != wanted.padded[i]) return false;
    }
    return true;
  }
  return TrimmedNameIs(stored, wanted, foldStored);
}

// Brings the directory records up to the container as it is now, in one read: the same bytes
// as a read per entry, since nothing a behaviour does writes the open container.
const wad::ContainerState& DirectoryNow() {
  wad::ContainerState& container = wad::Container();
  wad::ReadDirectory(container.entryCount);
  return container;
}

// The names are compared in the records as read, each entry decoded only when it matches.
void ShowEntries(const std::string& ds1) {
  const WantedName wanted = Wanted(ds1);
  const wad::ContainerState& container = DirectoryNow();
  const char* record = container.directory.data();
  for (int32_t i = 1; i <= container.entryCount; ++i, record += wad::kEntryBytes) {
    // Only the wanted side is upper-cased: a name stored in lower case never shows.
    if (NameIs(record, wanted, false)) entries::ExtractEntry(container.file, wad::DirectoryEntry(i), -1);
  }
}

void RunCommand(const std::string& ds1, const std::string& ds2) {
  const std::string first = DecodeField(ds1);
  const std::string line = first + " " + DecodeField(ds2);
  Require(line.size() <= wad::kCommandLimit);
  RunCommandLine(line);
}

void ExportEntries(const std::string& ds1, const std::string& ds2) {
  const WantedName wanted = Wanted(ds1);
  const wad::ContainerState& container = DirectoryNow();
  const char* record = container.directory.data();
  for (int32_t i = 1; i <= container.entryCount; ++i, record += wad::kEntryBytes) {
    if (NameIs(record, wanted, true)) {
      const wad::WadEntry entry = wad::DirectoryEntry(i);
      entries::CopyEntryToFile(container.file, entry.dataPosition, entry.size, ForHost(DecodeField(ds2)));
    }
  }
}

void MoveCursor(const std::string& ds1, const std::string& ds2) {
  const std::string rowText = DecodeField(ds2);
  const std::string columnText = DecodeField(ds1);
  const int16_t row = RoundToInt16(ReadNumber(rowText));
  const int16_t column = RoundToInt16(ReadNumber(columnText));
  Require(row >= 1 && row <= console::kRows && column >= 1 && column <= console::kColumns);
  console::SetCursor(row, column);
}

// One word for the shell holding exactly the text: single quotes, and each single quote
// inside closed, escaped and reopened.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// The typed line travels as one argument, so what a user types is never shell code.
// A command text of blanks alone leaves the typed line to be the command itself.
void RunWithInput(const std::string& ds1) {
  const std::string command = DecodeField(ds1);
  Require(command.size() + 1 + lastInput.size() <= wad::kCommandLimit);
  const bool typedIsCommand = base::TrimBlanks(command).empty();
  const std::string argument = typedIsCommand || lastInput.empty() ? lastInput : ShellWord(lastInput);
  RunCommandLine(command + " " + argument);
}

void Pause(const std::string& ds1) {
  const int32_t count = RoundToInt32(ReadNumber(DecodeField(ds1)));
  console::Present();
  PauseTicks(count);
}

}  // namespace

const std::string& LastInput() { return lastInput; }
void ResetLastInput() { lastInput.clear(); }

void RunBehavior(int16_t code, const std::string& ds1, const std::string& ds2) {
  switch (static_cast<wad::BehaviorCode>(code)) {
    case wad::BehaviorCode::kShowEntries:
      ShowEntries(ds1);
      break;
    case wad::BehaviorCode::kRunCommand:
      RunCommand(ds1, ds2);
      break;
    case wad::BehaviorCode::kExportEntries:
      ExportEntries(ds1, ds2);
      break;
    case wad::BehaviorCode::kMoveCursor:
      MoveCursor(ds1, ds2);
      break;
    case wad::BehaviorCode::kPrintText:
      console::PrintMarkup(DecodeField(ds2));
      break;
    case wad::BehaviorCode::kReadLine:
      lastInput = console::InputField(RoundToInt16(ReadNumber(DecodeField(ds1))));
      break;
    case wad::BehaviorCode::kRunWithInput:
      RunWithInput(ds1);
      break;
    case wad::BehaviorCode::kPause:
      Pause(ds1);
      break;
    case wad::BehaviorCode::kWaitKey:
      console::ChooseKey();
      break;
    case wad::BehaviorCode::kNoAction:
    default:
      // Every other code, negative ones included, does nothing.
      break;
  }
}

}  // namespace behaviours
