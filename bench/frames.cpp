// Frame bytes against a near-minimal count worked out from the screens before and after.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "support/terminal_model.h"

namespace bench {

namespace {

// What a frame costs at least, as counted from the screen before and after it: the changed
// cells' glyphs, each cursor move in its cheapest form (a step, a reprinted gap of cells
// already right in the colours in force, a carriage return or line feed, an absolute move),
// only the colour parts that change (a reset only to end blinking; a blank needs only its
// background), the cursor hidden while drawing and placed and shown at the end.
struct NearMinimal {
  const terminal_model::Terminal& after;
  terminal_model::Terminal shown;
  bool known = true;  // the cursor's place

  static size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

  static size_t ColourBytes(const terminal_model::Colour& colour, bool background) {
    using Kind = terminal_model::Colour::Kind;
    if (colour.kind == Kind::kRgb) {
      return 5 + Digits(static_cast<int>(colour.value >> 16)) + 1 +
             Digits(static_cast<int>((colour.value >> 8) & 255)) + 1 + Digits(static_cast<int>(colour.value & 255));
    }
    if (colour.kind == Kind::kIndexed && background && colour.value >= 8) return 3;
    return 2;
  }

  static bool Blank(const terminal_model::Cell& cell) { return cell.glyph == U' ' || cell.glyph == U'\u00A0'; }

  static bool LooksSame(const terminal_model::Cell& a, const terminal_model::Cell& b) {
    if (Blank(a) && Blank(b) && a.glyph == b.glyph) return a.pen.background == b.pen.background;
    return a.glyph == b.glyph && a.pen == b.pen;
  }

  size_t PenBytes(const terminal_model::Cell& wanted) {
    terminal_model::Pen& pen = shown.pen;
    const terminal_model::Pen& to = wanted.pen;
    if (pen == to) return 0;
    if (Blank(wanted)) {
      if (pen.background == to.background) return 0;
      pen.background = to.background;
      return 3 + ColourBytes(to.background, true);
    }
    const bool reset = pen.blink && !to.blink;
    size_t parts = 0, bytes = 0;
    if (reset) ++parts, bytes += 1;
    if (reset || !(pen.foreground == to.foreground)) ++parts, bytes += ColourBytes(to.foreground, false);
    if (reset || !(pen.background == to.background)) ++parts, bytes += ColourBytes(to.background, true);
    if (to.blink && (reset || !pen.blink)) ++parts, bytes += 1;
    pen = to;
    return 3 + bytes + parts - 1;
  }

  // From column `from` to `to` on the cursor's row.
  size_t Along(int row, int from, int to) const {
    if (from == to) return 0;
    const int n = std::abs(to - from);
    const size_t step = 3 + (n == 1 ? 0 : Digits(n));
    if (to < from) return step;
    size_t gap = 0;
    for (int column = from; column < to && gap <= step; ++column) {
      const terminal_model::Cell& cell = terminal_model::At(shown, row, column);
      if (!LooksSame(cell, terminal_model::At(after, row, column))) return step;
      const bool drawsAlike = cell.pen == shown.pen || (Blank(cell) && cell.pen.background == shown.pen.background);
      if (!drawsAlike) return step;
      gap += terminal_model::Utf8(cell.glyph).size();
    }
    return std::min(gap, step);
  }

  size_t MoveBytes(int row, int column) const {
    const int fromRow = shown.cursorRow;
    const int fromColumn = shown.cursorColumn;
    const bool waiting = shown.wrapPending;
    if (known && !waiting && fromRow == row && fromColumn == column) return 0;
    size_t best = 3 + (row == 1 && column == 1 ? 0 : Digits(row)) + (column == 1 ? 0 : 1 + Digits(column));
    if (!known) return best;
    if (row == fromRow) {
      if (!waiting) best = std::min(best, Along(row, fromColumn, column));
      best = std::min(best, 1 + Along(row, 1, column));
    } else if (row == fromRow + 1 && fromRow < shown.rows) {
      if (!waiting) best = std::min(best, 1 + Along(row, fromColumn, column));  // a bare LF
      best = std::min(best, 2 + Along(row, 1, column));
    }
    return best;
  }

  // At a blank that must be drawn, on a terminal with back-colour erase: the run of blanks
  // of its background from there is erased by EL (to the row's end, 3 bytes) or ECH (the
  // cells up to the last one that must be drawn) where that is fewer bytes than blanks. The
  // cursor stays. Returns the bytes, or 0 to write blanks instead.
  size_t EraseBytes(int row, int column, int columns) {
    const terminal_model::Cell& wanted = terminal_model::At(after, row, column);
    int end = column;
    int lastDrawn = column;
    while (end <= columns) {
      const terminal_model::Cell& cell = terminal_model::At(after, row, end);
      if (!Blank(cell) || !(cell.pen.background == wanted.pen.background)) break;
      if (!LooksSame(terminal_model::At(shown, row, end), cell)) lastDrawn = end;
      ++end;
    }
    const int blanks = lastDrawn - column + 1;
    const bool toTheEnd = end > columns;
    const size_t erase = toTheEnd ? 3 : 3 + (blanks == 1 ? 0 : Digits(blanks));
    if (erase >= static_cast<size_t>(blanks)) return 0;
    for (int each = column; each <= (toTheEnd ? columns : lastDrawn); ++each) {
      terminal_model::At(shown, row, each) = terminal_model::At(after, row, each);
    }
    return erase;
  }

  size_t Count() {
    size_t bytes = 0;
    const int rows = std::min(after.rows, 25);
    const int columns = std::min(after.columns, 80);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const terminal_model::Cell& wanted = terminal_model::At(after, row, column);
        if (LooksSame(terminal_model::At(shown, row, column), wanted)) continue;
        bytes += MoveBytes(row, column) + PenBytes(wanted);
        if (Blank(wanted) && after.backColourErase) {
          if (const size_t erase = EraseBytes(row, column, columns); erase > 0) {
            bytes += erase;
            shown.cursorRow = row;
            shown.cursorColumn = column;
            shown.wrapPending = false;
            known = true;
            continue;
          }
        }
        bytes += terminal_model::Utf8(wanted.glyph).size();
        terminal_model::At(shown, row, column) = wanted;
        shown.cursorRow = row;
        shown.wrapPending = column == shown.columns;
        shown.cursorColumn = shown.wrapPending ? column : column + 1;
        known = true;
      }
    }
    const bool drew = bytes > 0;
    bytes += MoveBytes(after.cursorRow, after.cursorColumn);
    if (drew) bytes += 12;  // hide and show the cursor
    return bytes;
  }
};

// With `unknown`, the screen before is not known (a command had the terminal): every cell
// is drawn, from a cursor not known either.
size_t NearMinimalBytes(const terminal_model::Terminal& before, const terminal_model::Terminal& after,
                        bool unknown = false) {
  NearMinimal count{after, before};
  if (unknown) {
    for (terminal_model::Cell& cell : count.shown.cells) cell = terminal_model::Cell{terminal_model::kUndrawn, {}};
    count.known = false;
  }
  return count.Count();
}

// The player's frames applied to a terminal model as they come, key by key.
struct Watched {
  PtySession& session;
  terminal_model::Terminal terminal = terminal_model::Make(25, 80);
  uint64_t applied = 0;

  void Catch() {
    const std::string& output = session.Output();
    const uint64_t fresh = session.BytesRead() - applied;
    if (fresh > output.size()) Fail("frames: more output than is kept");
    const std::string bytes = output.substr(output.size() - static_cast<size_t>(fresh));
    if (const std::string refused = terminal_model::Apply(terminal, bytes); !refused.empty()) {
      Fail("frames: the terminal model refused " + refused);
    }
    applied = session.BytesRead();
  }

  // The key's bytes, and the near-minimal count from the screens before and after it.
  std::pair<double, double> Key(const std::string& key, int quietMs = 100, bool afterCommand = false) {
    Catch();
    const terminal_model::Terminal before = terminal;
    const uint64_t start = session.BytesRead();
    session.Send(key);
    session.WaitBurst(quietMs, 1000);
    Catch();
    return {static_cast<double>(session.BytesRead() - start),
            static_cast<double>(NearMinimalBytes(before, terminal, afterCommand))};
  }
};

// Two screens alike but for row 12.
std::string RowScreen(char letter) {
  std::string cells;
  for (int cell = 0; cell < 2000; ++cell) {
    const int row = cell / 80;
    cells.push_back(static_cast<char>(row == 11 ? letter + cell % 7 : 'a' + (cell * 7 + row) % 26));
    cells.push_back(static_cast<char>(0x10 * (row % 8) + (cell / 5) % 16));
  }
  return ts::ScreenImage(cells);
}

bool UnreadInputIs(pid_t pid, int expected) {
  const int terminal = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (terminal < 0) return false;
  int waiting = -1;
  ioctl(terminal, FIONREAD, &waiting);
  close(terminal);
  return waiting == expected;
}

}  // namespace

void Bench::AddBytesRow(const std::string& figure, const std::string& reference, double bytes, double minimal,
                        double limit) {
  const double ratio = minimal > 0 ? bytes / minimal : (bytes == 0 ? 1.0 : 1e9);
  Add(Row{figure, reference + ": " + Fixed(minimal, 0) + " B", Fixed(bytes, 0) + " B", Fixed(ratio, 3) + "x",
          "within " + Fixed(limit, 2) + "x of the near-minimal count"},
      ratio <= limit);
}

namespace {

const std::string kReference = "near-minimal from the two screens";

// The sample's screens, key by key as the scripted run goes.
void SampleSession(Bench& bench) {
  if (!bench.options.sample.empty() && fs::exists(bench.options.sample)) {
    const std::string dir = bench.Dir("frames-sample");
    fs::copy_file(bench.options.sample, bench.Container(dir), fs::copy_options::overwrite_existing);
    PtySession player(bench.PlayerIn(dir));
    if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame of the sample");
    Watched watched{player};
    watched.terminal.lenient = true;  // a command's output and the modes reset after it
    double bytes = 0, minimal = 0, worst = 0, afterCommandBytes = 0, afterCommandMinimal = 0;
    for (size_t k = 0; k < bench.options.sessionKeys.size(); ++k) {
      // C runs a command, and so does Enter in the input field: the key after each draws
      // over what the command left, which the player cannot know.
      const bool afterCommand =
          k > 0 && (bench.options.sessionKeys[k - 1] == "C" || bench.options.sessionKeys[k - 1] == "\r");
      // A command's end waits up to half a second for the cursor report this pty never gives.
      const auto [sent, least] = watched.Key(bench.options.sessionKeys[k], 800, afterCommand);
      bytes += sent;
      minimal += least;
      if (least > 0) worst = std::max(worst, sent / least);
      if (afterCommand) afterCommandBytes += sent, afterCommandMinimal += least;
    }
    Bench::End(player, "frames");
    bench.AddBytesRow("bytes of the sample session (" + std::to_string(bench.options.sessionKeys.size()) +
                          " keys, worst " + Fixed(worst, 3) + "x)",
                      kReference + ", ECH and EL where shorter", bytes, minimal, 1.10);
    bench.AddBytesRow("bytes of the menu drawn over a command's output (2 keys of them)",
                      "near-minimal from an unknown screen, ECH and EL where shorter", afterCommandBytes,
                      afterCommandMinimal, 1.10);
  } else if (!bench.options.quick) {
    bench.Broken("sample screen switches", "no sample container (--sample)");
  }
}

// One row changes: a key shows a screen that differs from the shown one in row 12 only.
void OneRowChanges(Bench& bench) {
  const std::string dir = bench.Dir("frames-row");
  ts::WriteFile(bench.Container(dir),
                ts::Container({{"KEYDEF", ts::KeyDefData({Key(0, 1, "ONE"), Key('A', 1, "TWO"), Key('B', 1, "ONE")})},
                               {"ONE", RowScreen('A')},
                               {"TWO", RowScreen('N')}}));
  PtySession player(bench.PlayerIn(dir));
  if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
  Watched watched{player};
  double bytes = 0, minimal = 0;
  for (int i = 0; i < 4; ++i) {
    const auto [sent, least] = watched.Key(i % 2 == 0 ? "A" : "B");
    bytes += sent;
    minimal += least;
  }
  Bench::End(player, "frames");
  bench.AddBytesRow("bytes of a one-row screen switch", kReference, bytes / 4, minimal / 4, 1.15);
}

// A print that scrolls the window at the bottom, covered again by the user screen, the
// cursor put back where it was: nothing visible changes.
void ScrollCovered(Bench& bench) {
  const std::string dir = bench.Dir("frames-scroll");
  const std::string line(100, 'x');
  ts::WriteFile(bench.Container(dir),
                ts::Container({{"KEYDEF", ts::KeyDefData({Key(0, 4, "1", "1"), Key('P', 4, "1", "24"),
                                                          Key('P', 5, "", line.substr(0, 40)),
                                                          Key('P', 5, "", line.substr(0, 40)),
                                                          Key('P', 5, "", line.substr(0, 40)), Key('P', 4, "1", "1")})},
                               {"USERSCRN", Screen(0)}}));
  PtySession player(bench.PlayerIn(dir));
  if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
  Watched watched{player};
  double bytes = 0;
  for (int i = 0; i < 5; ++i) bytes += watched.Key("P", 200).first;
  if (!UnreadInputIs(player.Pid(), 0)) Fail("frames: the player did not read its keys");
  Bench::End(player, "frames");
  bench.Add(Row{"bytes of a print that scrolls, covered by the user screen (5 keys)", "limit: 0 bytes",
                Fixed(bytes, 0) + " B", "limit 0 B", "0 bytes"},
            bytes == 0);
}

// A paste of 1000 keys into an input field of 1000 characters.
void Paste(Bench& bench) {
  const std::string dir = bench.Dir("frames-paste");
  ts::WriteFile(bench.Container(dir),
                ts::Container({{"KEYDEF", ts::KeyDefData({Key('I', 4, "1", "20"), Key('I', 6, "1000")})},
                               {"USERSCRN", Screen(0)}}));
  PtySession player(bench.PlayerIn(dir));
  if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
  Watched watched{player};
  watched.Key("I");
  std::string paste;
  for (int i = 0; i < 1000; ++i) paste += static_cast<char>('a' + i % 26);
  const auto [sent, least] = watched.Key(paste, 300);
  player.Send("\r");
  Bench::End(player, "frames");
  bench.AddBytesRow("bytes of a 1000-key paste into an input field", kReference + " (one frame)", sent, least, 1.15);
}

}  // namespace

void Bench::FrameBytes() {
  SampleSession(*this);
  OneRowChanges(*this);
  ScrollCovered(*this);
  Paste(*this);
}

}  // namespace bench
