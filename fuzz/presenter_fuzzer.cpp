// The presenter under random screen changes, scrolls of any window, commands writing over
// the terminal and changes of size, every frame applied to the terminal model. The model must
// accept every byte (nothing outside the presenter's own sequences) and then show what the
// console holds: every cell the console owns, and the cursor where the next character goes.
// An input is a terminal size and mode, then steps, each a choice and its values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "finding.h"
#include "support/presenter_rig.h"

namespace {

void Check(const std::string& wrong, const char* after) {
  if (wrong.empty()) return;
  std::fprintf(stderr, "after %s:\n%s\n", after, wrong.c_str());
  fuzzing::Finding("the terminal does not show the console, or a frame held a foreign byte");
}

void PutRun(rig::Rig& rig, FuzzedDataProvider& input) {
  const int first = input.ConsumeIntegralInRange(0, console::kCells - 1);
  const int length = input.ConsumeIntegralInRange(1, 2 * console::kColumns);
  // One value for the run, or a fresh one for each cell.
  const bool each = input.ConsumeBool();
  auto value = console::Cell{input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>()};
  for (int cell = first; cell < first + length && cell < console::kCells; ++cell) {
    if (each) value = console::Cell{input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>()};
    rig::Put(rig, cell, value);
  }
}

void ScrollWindow(rig::Rig& rig, FuzzedDataProvider& input) {
  const int top = input.ConsumeIntegralInRange(1, console::kRows);
  const int bottom = input.ConsumeIntegralInRange(top, console::kRows);
  const int times = input.ConsumeIntegralInRange(1, 30);
  const auto attribute = input.ConsumeIntegral<uint8_t>();
  for (int i = 0; i < times; ++i) rig::Scroll(rig, top, bottom, attribute);
}

// What a command prints: text, line ends that may scroll the whole terminal, colours of its own
// (in SGRs of at most ten parameters, as the terminal model takes them).
std::string CommandOutput(FuzzedDataProvider& input) {
  std::string output;
  const size_t length = input.ConsumeIntegralInRange<size_t>(0, 200);
  for (size_t i = 0; i < length; ++i) {
    const auto byte = input.ConsumeIntegral<uint8_t>();
    if (byte < 0xE0) {
      output += static_cast<char>(' ' + byte % 95);
    } else if (byte < 0xF0) {
      output += "\r\n";
    } else if (byte < 0xF8) {
      output += "\x1b[0;38;2;1;2;3m\x1b[48;2;4;5;6;5m";
    } else {
      output += byte % 2 ? "\x1b[?25l" : "\x1b[?25h";
    }
  }
  return output;
}

void MoveCursor(rig::Rig& rig, FuzzedDataProvider& input) {
  console::Screen& screen = rig.screen;
  screen.windowTop = input.ConsumeIntegralInRange(1, console::kRows);
  screen.windowBottom = input.ConsumeIntegralInRange(screen.windowTop, console::kRows);
  screen.cursorRow = input.ConsumeIntegralInRange(1, console::kRows);
  screen.cursorColumn = input.ConsumeIntegralInRange(1, console::kColumns);
  // The console's cursor waits after column 80 only there.
  screen.pending = screen.cursorColumn == console::kColumns && input.ConsumeBool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  static rig::Rig rig;
  const int rows = input.ConsumeIntegralInRange(1, 40);
  const int columns = input.ConsumeIntegralInRange(1, 130);
  const bool cleared = input.ConsumeBool();
  const bool utf8 = input.ConsumeBool();
  const bool trueColour = input.ConsumeBool();
  const bool backColourErase = input.ConsumeBool();
  rig::Start(rig, rows, columns, cleared, utf8, trueColour, backColourErase);

  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0:
        PutRun(rig, input);
        break;
      case 1:
        ScrollWindow(rig, input);
        break;
      case 2:
        Check(rig::Command(rig, CommandOutput(input)), "a command");
        break;
      case 3: {
        const int newRows = input.ConsumeIntegralInRange(1, 40);
        rig::Resize(rig, newRows, input.ConsumeIntegralInRange(1, 130));
        break;
      }
      case 4:
        MoveCursor(rig, input);
        break;
      case 5:
        Check(rig::Leave(rig), "leaving");
        break;
      default:
        Check(rig::Present(rig), "a frame");
        break;
    }
  }
  Check(rig::Present(rig), "the last frame");
  return 0;
}
