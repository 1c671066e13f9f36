// The behaviour interpreter: what each behavior code of a key definition does.
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/text.h"
#include "behaviours/behaviours.h"
#include "behaviours/pause.h"
#include "console/console.h"
#include "console/input.h"
#include "console/markup.h"
#include "entries/entries.h"
#include "host/command.h"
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

// Hands the terminal to the command and takes it back even when the shell cannot start.
void RunCommandLine(const std::string& line) {
  console::BeginCommand();
  try {
    host::RunShellCommand(line);
  } catch (...) {
    console::EndCommand();
    throw;
  }
  console::EndCommand();
}

// The entry's name without the blanks at either end, as a view of its stored bytes.
std::string_view StoredName(const wad::WadEntry& entry) {
  std::string_view name(entry.name.data(), entry.name.size());
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

// `wanted` is upper-cased already; foldStored upper-cases the stored name as it is compared.
bool NameIs(const wad::WadEntry& entry, const std::string& wanted, bool foldStored) {
  const std::string_view name = StoredName(entry);
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char folded = foldStored && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (folded != wanted[i]) return false;
  }
  return true;
}

// The directory as the container holds it now, in one read: the same bytes as a read per
// entry, since nothing a behaviour does writes the open container.
wad::ContainerState& DirectoryNow() {
  wad::ContainerState& container = wad::Container();
  wad::ReadDirectory(container.entryCount);
  return container;
}

void ShowEntries(const std::string& ds1) {
  const std::string wanted = base::UpperCase(DecodeField(ds1));
  wad::ContainerState& container = DirectoryNow();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const wad::WadEntry& entry = container.directory[static_cast<size_t>(i)];
    // Only the wanted side is upper-cased: a name stored in lower case never shows.
    if (NameIs(entry, wanted, false)) entries::ExtractEntry(container.file, entry, -1);
  }
}

void RunCommand(const std::string& ds1, const std::string& ds2) {
  const std::string first = DecodeField(ds1);
  const std::string line = first + " " + DecodeField(ds2);
  Require(line.size() <= wad::kCommandLimit);
  RunCommandLine(line);
}

void ExportEntries(const std::string& ds1, const std::string& ds2) {
  const std::string wanted = base::UpperCase(DecodeField(ds1));
  wad::ContainerState& container = DirectoryNow();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const wad::WadEntry& entry = container.directory[static_cast<size_t>(i)];
    if (NameIs(entry, wanted, true)) {
      entries::CopyEntryToFile(container.file, entry.dataPosition, entry.size, DecodeField(ds2));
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
