// The behaviour interpreter: what each behavior code of a key definition does.
#include <string>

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
// A player the command starts numbers its TempFiles after this run's.
void RunCommandLine(const std::string& line) {
  entries::PassCounterToCommand();
  console::BeginCommand();
  try {
    host::RunShellCommand(line);
  } catch (...) {
    console::EndCommand();
    entries::RestoreCounterVariable();
    throw;
  }
  console::EndCommand();
  entries::RestoreCounterVariable();
}

void ShowEntries(const std::string& ds1) {
  const std::string wanted = base::UpperCase(DecodeField(ds1));
  wad::ContainerState& container = wad::Container();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const wad::WadEntry entry = wad::ReadDirectoryEntry(i);
    // Only the wanted side is upper-cased: a name stored in lower case never shows.
    if (wad::EntryName(entry) == wanted) entries::ExtractEntry(container.file, entry, -1);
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
  wad::ContainerState& container = wad::Container();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const wad::WadEntry entry = wad::ReadDirectoryEntry(i);
    if (base::UpperCase(wad::EntryName(entry)) == wanted) {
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
