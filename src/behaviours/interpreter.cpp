// The behaviour interpreter: what each behavior code of a key definition does.
#include <string>

#include "behaviours/behaviours.h"
#include "behaviours/pause.h"
#include "behaviours/read_number.h"
#include "console/console.h"
#include "console/input.h"
#include "console/markup.h"
#include "entries/entries.h"
#include "host/command.h"
#include "player/container.h"
#include "player/fault.h"

namespace behaviours {
namespace {

std::string lastInput;

// The longest command line a behaviour may run.
constexpr size_t kCommandLimit = 124;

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

void ShowEntries(const std::string& ds1) {
  const std::string wanted = player::UpperCase(DecodeField(ds1));
  player::ContainerState& container = player::Container();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const player::WadEntry entry = player::ReadDirectoryEntry(i);
    // Only the wanted side is upper-cased: a name stored in lower case never shows.
    if (player::EntryName(entry) == wanted) entries::ExtractEntry(container.file, entry, -1);
  }
}

void RunCommand(const std::string& ds1, const std::string& ds2) {
  const std::string first = DecodeField(ds1);
  const std::string line = first + " " + DecodeField(ds2);
  Require(line.size() <= kCommandLimit);
  RunCommandLine(line);
}

void ExportEntries(const std::string& ds1, const std::string& ds2) {
  const std::string wanted = player::UpperCase(DecodeField(ds1));
  player::ContainerState& container = player::Container();
  for (int32_t i = 1; i <= container.entryCount; ++i) {
    const player::WadEntry entry = player::ReadDirectoryEntry(i);
    if (player::UpperCase(player::EntryName(entry)) == wanted) {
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
  Require(command.size() + 1 + lastInput.size() <= kCommandLimit);
  const bool typedIsCommand = player::TrimBlanks(command).empty();
  const std::string argument = typedIsCommand || lastInput.empty() ? lastInput : ShellWord(lastInput);
  RunCommandLine(command + " " + argument);
}

void Pause(const std::string& ds1) {
  const int32_t count = RoundToInt32(ReadNumber(DecodeField(ds1)));
  console::Present();
  PauseTicks(count);
}

}  // namespace

std::string DecodeField(const std::string& field) {
  Require(!field.empty());
  const size_t length = static_cast<unsigned char>(field[0]);
  return field.substr(1, length);
}

const std::string& LastInput() { return lastInput; }
void ResetLastInput() { lastInput.clear(); }

void RunBehavior(int16_t code, const std::string& ds1, const std::string& ds2) {
  switch (code) {
    case 1:
      ShowEntries(ds1);
      break;
    case 2:
      RunCommand(ds1, ds2);
      break;
    case 3:
      ExportEntries(ds1, ds2);
      break;
    case 4:
      MoveCursor(ds1, ds2);
      break;
    case 5:
      console::PrintMarkup(DecodeField(ds2));
      break;
    case 6:
      lastInput = console::InputField(RoundToInt16(ReadNumber(DecodeField(ds1))));
      break;
    case 7:
      RunWithInput(ds1);
      break;
    case 8:
      Pause(ds1);
      break;
    case 9:
      console::ChooseKey();
      break;
    default:
      // Every other code, negative ones included, does nothing.
      break;
  }
}

}  // namespace behaviours
