// The screen editor's bench: how long a typed key takes to reach the terminal as a frame,
// against the player's frame for a key that changes one row, measured in turns in one run;
// the bytes of a typed key's frame and of 100 letters read at once; the instructions a typed
// key costs (callgrind, where valgrind is installed); and the editor's memory after 100,000
// changes of cells.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

// The longest wait for a frame of the editor or the player.
constexpr int kFrameMs = 10000;
constexpr char kCtrlQ = 17;
constexpr char kCtrlX = 24;
constexpr size_t kMiB = size_t{1024} * 1024;

Launch In(const std::string& dir, std::vector<std::string> argv, int rows) {
  Launch launch;
  launch.argv = std::move(argv);
  launch.directory = dir;
  launch.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "COLORTERM="};
  launch.standardError = (fs::path(dir) / "stderr.txt").string();
  launch.rows = rows;
  return launch;
}

// A full screen of blanks with row 12 filled with `letter`.
std::string RowScreen(char letter) {
  std::string cells;
  for (int cell = 0; cell < 2000; ++cell) {
    cells += cell / 80 == 11 ? letter : ' ';
    cells += '\x07';
  }
  return ts::ScreenImage(cells);
}

// Sends a key and waits for the frame it brings; the time from the key to its last byte.
double KeyToFrame(PtySession& session, const std::string& key) {
  session.Pump(0);
  const Clock::time_point sent = Clock::now();
  session.Send(key);
  const auto last = session.WaitBurst(30, kFrameMs);
  if (!last) Fail("no frame after a key");
  return Milliseconds(*last - sent);
}

// Resident and peak memory of a running process, in bytes, from /proc/PID/status.
std::pair<size_t, size_t> Memory(pid_t pid) {
  const auto bytes = [&](const char* field) {
    return static_cast<size_t>(std::atol(ts::StatusField(pid, field).c_str())) * 1024;
  };
  return {bytes("VmRSS"), bytes("VmHWM")};
}

void EndEditor(PtySession& editor) {
  // Unsaved changes: the editor asks, and "n" leaves without saving.
  editor.Send(std::string(1, kCtrlQ));
  editor.WaitBurst(30, kFrameMs);
  editor.Send("n");
  const auto exit = editor.WaitExit(kFrameMs);
  if (!exit || exit->status != 0) Fail("the editor did not end on Ctrl-Q, n");
}

// The number of keys each editor figure types.
int Keys(const Options& options) { return options.quick ? 10 : 200; }

}  // namespace

// Key to frame: a typed letter in the editor against a key that changes one row in the player,
// in turns, so both see the same load.
void Bench::EditorKeys() {
  const std::string dir = Dir("edit/typing");
  const int keys = Keys(options);
  const auto key = [](int code, int behaviour, const std::string& ds1) {
    return ts::KeyRecord{static_cast<int16_t>(code), static_cast<int16_t>(behaviour), ds1, ""};
  };
  ts::WriteFile(dir + "/ROWS.WAD",
                ts::Container({{"KEYDEF", ts::KeyDefData({key(0, 1, "ONE"), key('A', 1, "TWO"), key('B', 1, "ONE")})},
                               {"ONE", RowScreen('A')},
                               {"TWO", RowScreen('N')}}));
  PtySession player(In(dir, {options.player, "ROWS.WAD"}, 25));
  PtySession editor(In(dir, {options.packer, "edit", "typed.txt"}, 26));
  if (!player.WaitBurst(300, kFrameMs) || !editor.WaitBurst(300, kFrameMs)) Fail("no first frame");
  std::vector<double> edited;
  std::vector<double> played;
  for (int i = 0; i < keys; ++i) {
    played.push_back(KeyToFrame(player, i % 2 == 0 ? "A" : "B"));
    // Letters along row after row: each key writes one cell and moves the cursor.
    edited.push_back(KeyToFrame(editor, std::string(1, static_cast<char>('a' + i % 26))));
  }
  player.Send(std::string(1, kCtrlX));
  player.WaitExit(kFrameMs);
  EndEditor(editor);
  const Spread ratio = Summarise(Ratios(edited, played));
  Add(Row{"editor: key to frame while typing",
          "player, a key that changes one row: " + Format(Summarise(played), 2, " ms"),
          Format(Summarise(edited), 2, " ms"), Format(ratio, 2, "x"), "median at most 1.5x"},
      ratio.median <= 1.5);
}

// Bytes per typed key (letters along a row: a cell and the status line's column), and the
// bytes of 100 letters that arrive in one read (one frame).
void Bench::EditorBytes() {
  const std::string dir = Dir("edit/bytes");
  const int keys = Keys(options);
  PtySession editor(In(dir, {options.packer, "edit", "typed.img"}, 26));
  if (!editor.WaitBurst(300, kFrameMs)) Fail("no first frame");
  // The first key puts "*changed" and the undo's name on the status line: not counted.
  editor.Send("a");
  editor.WaitBurst(30, kFrameMs);
  std::vector<double> perKey;
  for (int i = 0; i < keys; ++i) {
    const uint64_t before = editor.BytesRead();
    editor.Send(std::string(1, static_cast<char>('b' + i % 25)));
    if (!editor.WaitBurst(30, kFrameMs)) Fail("no frame after a typed key");
    perKey.push_back(static_cast<double>(editor.BytesRead() - before));
  }
  const Spread typed = Summarise(perKey);
  Add(Row{"editor: bytes of a typed key's frame", "-", Format(typed, 0, " bytes"), "-", "median at most 40"},
      typed.median <= 40);
  editor.Send("\r");
  editor.WaitBurst(30, kFrameMs);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  const uint64_t before = editor.BytesRead();
  editor.Send(hundred);
  editor.WaitBurst(100, kFrameMs);
  const double burst = static_cast<double>(editor.BytesRead() - before);
  Add(Row{"editor: bytes for 100 letters read at once", "-", Fixed(burst, 0) + " bytes", "-", "at most 1500"},
      burst <= 1500);
  EndEditor(editor);
}

// Instructions per typed key: two runs under callgrind that differ only in the number of
// letters typed, one frame each; the difference over the letters.
void Bench::EditorInstructions() {
  if (const std::string valgrind = InPath("valgrind"); !valgrind.empty()) {
    const std::string dir = Dir("edit/instructions");
    const auto run = [&](int letters) {
      const std::string out = dir + "/callgrind.out." + std::to_string(letters);
      PtySession editor(In(dir,
                           {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                            "--log-file=" + dir + "/valgrind.log", options.packer, "edit", "typed.img"},
                           26));
      if (!editor.WaitBurst(1000, 60000)) Fail("callgrind: no first frame");
      for (int i = 0; i < letters; ++i) {
        editor.Send(std::string(1, static_cast<char>('a' + i % 26)));
        if (!editor.WaitBurst(30, 60000)) Fail("callgrind: no frame after a typed key");
      }
      EndEditor(editor);
      std::ifstream in(out);
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with("summary:") || line.starts_with("totals:")) {
          return std::stod(line.substr(line.find(':') + 1));
        }
      }
      Fail("callgrind: no total in " + out);
    };
    const int few = options.quick ? 5 : 20;
    const int many = options.quick ? 25 : 220;
    const double perKey = (run(many) - run(few)) / (many - few);
    Add(Row{"editor: instructions per typed key (callgrind)", "-", Fixed(perKey, 0), "-", "at most 45,000"},
        perKey <= 45000);
  }
}

// Memory after many changes: typed as a paste, each key one change kept for undo.
void Bench::EditorMemory() {
  const std::string dir = Dir("edit/changes");
  const int changes = options.quick ? 2000 : 100000;
  PtySession editor(In(dir, {options.packer, "edit", "many.img"}, 26));
  if (!editor.WaitBurst(300, kFrameMs)) Fail("no first frame");
  const size_t before = Memory(editor.Pid()).first;
  std::string chunk;
  for (int sent = 0; sent < changes; sent += 500) {
    chunk.clear();
    // Letters that differ from what the cells hold, so that every key is a change.
    for (int i = 0; i < 500; ++i) chunk += static_cast<char>('a' + (sent / 2000 + i) % 26);
    editor.Send(chunk);
    editor.Pump(0);
  }
  // All taken once the status line has counted the last key's cell.
  editor.WaitBurst(300, 60000);
  const auto [resident, peak] = Memory(editor.Pid());
  EndEditor(editor);
  Add(Row{"editor: memory after " + std::to_string(changes) + " changes",
          "at its start: " + Fixed(static_cast<double>(before) / kMiB, 1) + " MiB",
          Fixed(static_cast<double>(resident) / kMiB, 1) + " MiB (peak " + Fixed(static_cast<double>(peak) / kMiB, 1) +
              ")",
          Fixed(static_cast<double>(resident) / static_cast<double>(std::max<size_t>(before, 1)), 2) + "x the start",
          "under 16 MiB"},
      peak < 16 * kMiB);
}

}  // namespace bench
