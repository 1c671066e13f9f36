// The terminal matrix: the sample played key by key in real terminals, every cell of each
// (character, colours, blinking) compared with the console model of the same keys.
//
// The model comes from the player run in-process with the same keys. The real player runs
// in tmux, which records every byte it gets (pipe-pane); those bytes are then played into
// libvterm and the headless xterm.js, cut where each key was sent. GNU screen is run inside
// tmux and seen through it. After a command, the rows from where it started are its output,
// which no model knows: there every emulator must show what tmux shows, and the output must
// be there (an emulator that clears the screen when the alternate screen is left loses it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "e2e/harness.h"
#include "support/player_run.h"
#include "support/presenter_rig.h"
#include "support/terminal_model.h"

namespace {

using terminal_model::Colour;

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Shown {
  char32_t glyph = U' ';
  Colour foreground;
  Colour background;
  bool blink = false;
};
using Screen = std::vector<Shown>;  // row by row, kRows x kColumns

// One key of the session: what tmux sends, what the scripted terminal answers the read
// with, and for a key read after a command the row its output starts on and a text of it.
struct Step {
  std::string tmuxKey;
  std::string scriptedKey;
  int commandRow = 0;
  std::string commandText;
};

// The whole sample but the timed countdown: the greeting, the help pages, a command's
// output, an export shown by a command, the input field with typed, extended and erasing
// keys and its command, colours and blinking, the key that does nothing, and Esc.
const std::vector<Step>& Session() {
  static const std::vector<Step> steps = {
      {"Space", " ", 0, ""},
      {"H", "H", 0, ""},
      {"Space", " ", 0, ""},
      {"Space", " ", 0, ""},
      {"C", "C", 0, ""},
      {"Space", " ", 7, "SAMPLE.WAD"},
      {"E", "E", 0, ""},
      {"Space", " ", 7, "wadplay"},
      {"I", "I", 0, ""},
      {"a", "a", 0, ""},
      {"b", "b", 0, ""},
      {"c", "c", 0, ""},
      {"F1", std::string("\0;", 2), 0, ""},
      {"Left", std::string("\0K", 2), 0, ""},
      {"BSpace", "\b", 0, ""},
      {"d", "d", 0, ""},
      {"Enter", "\r", 0, ""},
      {"Space", " ", 13, "Hello, abd"},
      {"M", "M", 0, ""},
      {"Space", " ", 0, ""},
      {"Space", " ", 0, ""},
      {"Escape", "\x1b", 0, ""},
  };
  return steps;
}

struct Variant {
  const char* name;
  const char* environment;  // for the player, after COLORTERM is taken away
  bool utf8;
  bool trueColour;
  bool insideScreen;  // the player runs in GNU screen, which runs in tmux
  // TERM has back-colour erase, which tmux has not (its own TERM says so): the player erases
  // runs of blanks, tmux only records them, and its blanks' backgrounds are not compared.
  bool bce;
};

// Failure messages name the variant.
[[maybe_unused]] void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

std::string SampleContainer() { return e2e::ReadFile(WADPLAY_SAMPLE_CONTAINER); }

// The console model at each key read of the session, and at its end.
std::vector<console::Screen> ModelScreens() {
  testing_support::ScratchDirectory scratch;
  std::vector<std::string> keys;
  for (const Step& step : Session()) keys.push_back(step.scriptedKey);
  // The commands print on the test's own output: not wanted in its log.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  const testing_support::RunResult result = testing_support::RunContainer(SampleContainer(), keys);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::vector<console::Screen> screens = result.atReads;
  screens.push_back(result.screen);
  return screens;
}

char32_t Decode(std::string_view utf8) {
  if (utf8.empty()) return U' ';
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[i])); };
  if (byte(0) < 0x80) return byte(0);
  if (byte(0) < 0xE0 && utf8.size() >= 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (byte(0) < 0xF0 && utf8.size() >= 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return U'\uFFFD';
}

Screen Expected(const console::Screen& model, const Variant& variant) {
  Screen screen(static_cast<size_t>(kRows) * kColumns);
  for (int cell = 0; cell < kRows * kColumns; ++cell) {
    const console::Cell& wanted = model.cells[cell];
    const char standIn = cp437::AsciiStandIn(wanted.character);
    const terminal_model::Pen pen = rig::PenOf(wanted.attribute, variant.trueColour);
    screen[cell] = Shown{variant.utf8 ? Decode(cp437::Utf8Glyph(wanted.character)) : static_cast<char32_t>(standIn),
                         pen.foreground, pen.background, pen.blink};
  }
  return screen;
}

// ---- reading the emulators ----------------------------------------------------------------

Colour ParseColour(const std::string& token) {
  if (token.empty() || token == "d") return Colour{};
  if (token[0] == 'i') return Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(std::stoul(token.substr(1)))};
  return Colour{Colour::Kind::kRgb, static_cast<uint32_t>(std::stoul(token.substr(1), nullptr, 16))};
}

// The readers' output: one cell a line, "end" after each screen.
std::vector<Screen> ParseScreens(const std::string& text) {
  std::vector<Screen> screens(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "end") {
      screens.emplace_back();
      continue;
    }
    std::istringstream fields(line);
    std::string code, foreground, background;
    int blink = 0;
    fields >> code >> foreground >> background >> blink;
    screens.back().push_back(Shown{static_cast<char32_t>(std::stoul(code, nullptr, 16)), ParseColour(foreground),
                                   ParseColour(background), blink != 0});
  }
  screens.pop_back();
  return screens;
}

// An SGR colour as capture-pane gives it ("33", "97", "38;5;12", "48;2;0;0;170").
Colour SgrColour(const std::string& sgr) {
  if (sgr.empty()) return Colour{};
  std::vector<int> parts;
  std::istringstream list(sgr);
  for (std::string part; std::getline(list, part, ';');) parts.push_back(std::stoi(part));
  if (parts.size() == 3 && parts[1] == 5) return Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(parts[2])};
  if (parts.size() == 5 && parts[1] == 2) {
    return Colour{Colour::Kind::kRgb, static_cast<uint32_t>(parts[2] << 16 | parts[3] << 8 | parts[4])};
  }
  const int code = parts[0];
  const int base = code >= 90 ? code - 90 + 8 : (code >= 40 ? code - 40 : code - 30);
  return Colour{Colour::Kind::kIndexed, static_cast<uint32_t>(base)};
}

Screen FromTmux(const std::string& capture) {
  Screen screen(static_cast<size_t>(kRows) * kColumns);
  const std::vector<std::vector<e2e::ShownCell>> rows = e2e::ParseCells(capture);
  for (int row = 0; row < kRows && row < static_cast<int>(rows.size()); ++row) {
    for (int column = 0; column < kColumns && column < static_cast<int>(rows[row].size()); ++column) {
      const e2e::ShownCell& cell = rows[row][column];
      Shown& shown = screen[row * kColumns + column];
      shown = Shown{Decode(cell.glyph), SgrColour(cell.foreground), SgrColour(cell.background), cell.blink};
      // GNU screen shows a bright foreground as bold and the colour.
      if (cell.bold && shown.foreground.kind == Colour::Kind::kIndexed && shown.foreground.value < 8) {
        shown.foreground.value += 8;
      }
    }
  }
  return screen;
}

std::string OutputOf(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// ---- comparing ----------------------------------------------------------------------------

bool Blank(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }

// A blank shows no foreground and no blinking: only its background must agree, and with
// `anyBlank` not even that.
bool LooksAlike(const Shown& a, const Shown& b, bool anyBlank) {
  if (Blank(a.glyph) && Blank(b.glyph)) return anyBlank || a.background == b.background;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

std::string Describe(const Colour& colour) {
  if (colour.kind == Colour::Kind::kDefault) return "default";
  char text[16];
  snprintf(text, sizeof text, colour.kind == Colour::Kind::kIndexed ? "%u" : "#%06x", colour.value);
  return text;
}

std::string Describe(const Shown& cell) {
  return "'" + terminal_model::Utf8(cell.glyph) + "' " + Describe(cell.foreground) + " on " +
         Describe(cell.background) + (cell.blink ? " blinking" : "");
}

// Rows from `firstRow` on (1-based) are compared with `output` instead of `model`, their
// blanks' backgrounds only where `outputBlanks`. "" when alike, else the first differences.
std::string Differences(const Screen& shown, const Screen& model, const Screen& output, int firstRow,
                        const std::vector<bool>& skippedRows, bool outputBlanks = true, bool modelBlanks = true) {
  std::string text;
  int count = 0;
  for (int cell = 0; cell < kRows * kColumns; ++cell) {
    const int row = cell / kColumns + 1;
    if (skippedRows[row - 1]) continue;
    const bool fromOutput = firstRow > 0 && row >= firstRow;
    const Shown& wanted = fromOutput ? output[cell] : model[cell];
    if (LooksAlike(shown[cell], wanted, !(fromOutput ? outputBlanks : modelBlanks))) continue;
    if (++count <= 5) {
      text += "  row " + std::to_string(row) + " column " + std::to_string(cell % kColumns + 1) + ": shows " +
              Describe(shown[cell]) + ", wanted " + Describe(wanted) + "\n";
    }
  }
  if (count > 5) text += "  and " + std::to_string(count - 5) + " more\n";
  return text;
}

std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column)
    text += terminal_model::Utf8(screen[(row - 1) * kColumns + column].glyph);
  return text;
}

// What the player sent, as counted from the recording.
struct Sequences {
  int erases = 0;      // ECH, EL and ED, but the clearing in default colours at the start
  int longestSgr = 0;  // parameters of the longest SGR
};

Sequences SequencesIn(const std::string& bytes) {
  Sequences found;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const size_t final = bytes.find_first_not_of("0123456789;?", at + 2);
    if (final == std::string::npos) break;
    const std::string parameters = bytes.substr(at + 2, final - at - 2);
    if (bytes[final] == 'm') {
      const auto count = static_cast<int>(std::count(parameters.begin(), parameters.end(), ';')) + 1;
      found.longestSgr = std::max(found.longestSgr, count);
    }
    if (std::string_view("JKX").find(bytes[final]) != std::string_view::npos &&
        parameters.find('?') == std::string::npos && parameters != "2") {
      ++found.erases;
    }
  }
  return found;
}

// ---- the run ------------------------------------------------------------------------------

// The recording is one pipe from before the player starts to the end: tmux drops what it has
// not yet passed on to a pipe it is told to close, which a reader slowed by a busy machine
// has not taken. Where each key was sent is marked in the pane's own bytes instead: while the
// player waits for the key, the test writes to the pane's terminal an OSC that no terminal
// shows, and the marks are taken out of the recording before the readers play it.
std::string Mark(size_t cut) {
  std::string mark = "\x1b]9999;wadplay-cut-";
  mark += std::to_string(cut);
  return mark + "\x1b\\";
}

bool WriteMark(const e2e::TmuxPlayer& tmux, size_t cut) {
  const int terminal = open(tmux.Format("#{pane_tty}").c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  const std::string mark = Mark(cut);
  const bool written = write(terminal, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
  close(terminal);
  return written;
}

// Once marks 0 to `count` - 1 are all in the recording: the recording without them, and the
// length of that before each.
bool TakeMarks(const std::string& recording, size_t count, std::string& played, std::vector<int64_t>& offsets) {
  return e2e::Eventually([&] {
    const std::string bytes = e2e::ReadFile(recording);
    played.clear();
    offsets.clear();
    size_t from = 0;
    for (size_t cut = 0; cut < count; ++cut) {
      const size_t at = bytes.find(Mark(cut), from);
      if (at == std::string::npos) return false;
      played += bytes.substr(from, at - from);
      offsets.push_back(static_cast<int64_t>(played.size()));
      from = at + Mark(cut).size();
    }
    played += bytes.substr(from);
    return true;
  });
}

struct Checkpoint {
  Screen model;  // what the console model holds
  Screen tmux;   // what tmux showed
  int commandRow = 0;
  std::vector<bool> skippedRows = std::vector<bool>(kRows, false);
};

class Matrix : public testing::TestWithParam<Variant> {};

TEST_P(Matrix, EveryCellOfTheSampleSessionAsTheConsoleHasIt) {
  const Variant& variant = GetParam();
  if (variant.insideScreen && access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
  const std::vector<console::Screen> models = ModelScreens();
  ASSERT_EQ(models.size(), Session().size() + 1) << "the scripted run read another number of keys";

  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), SampleContainer());
  // A session whose terminal hangs up (the test's end) ends with its windows, not detached.
  e2e::WriteFile(dir.File("screenrc"), "startup_message off\nautodetach off\n");
  // Apart, so that the listing the sample's command makes stays short.
  std::filesystem::create_directory(dir.File("recorded"));
  const std::string recording = dir.File("recorded/session.raw");
  e2e::TmuxOptions options;
  options.environment = variant.environment;
  if (variant.insideScreen) {
    // The session's socket in the test's own directory, never among the user's sessions.
    options.environment += " SCREENDIR=" + dir.File("screens");
    options.binary = "/usr/bin/screen";
    options.arguments = {"-c", dir.File("screenrc"), WADPLAY_BINARY};
  } else {
    options.binary = WADPLAY_BINARY;
    // Every byte the pane gets, from before the player starts.
    options.before = "tmux pipe-pane " + testing_support::ShellQuote("cat >> " + recording);
  }
  e2e::TmuxPlayer tmux(dir.path(), options);

  std::vector<Checkpoint> checkpoints;
  for (size_t k = 0; k <= Session().size(); ++k) {
    const bool last = k == Session().size();
    if (last && variant.insideScreen) break;  // screen gives the outer terminal's screen back
    Checkpoint point;
    point.model = Expected(models[k], variant);
    point.commandRow = last ? 0 : Session()[k].commandRow;
    const std::string commandText = last ? "" : Session()[k].commandText;
    std::string seen;
    const bool matched = e2e::Eventually(
        [&] {
          if (last && !tmux.Exited()) return false;
          point.tmux = FromTmux(tmux.EveryCellWithColours());
          // At the end the pane's shell prompts on the cursor's row.
          for (int row = 1; row <= kRows; ++row) {
            point.skippedRows[row - 1] = last && RowText(point.tmux, row).find("PROMPT>") != std::string::npos;
          }
          bool outputShown = commandText.empty();
          for (int row = point.commandRow; row >= 1 && row <= kRows; ++row) {
            outputShown = outputShown || RowText(point.tmux, row).find(commandText) != std::string::npos;
          }
          seen =
              Differences(point.tmux, point.model, point.tmux, point.commandRow, point.skippedRows, true, !variant.bce);
          if (!outputShown) seen += "  the command's output \"" + commandText + "\" is not on the screen\n";
          return seen.empty();
        },
        e2e::kWaitMs);
    ASSERT_TRUE(matched) << "tmux" << (variant.insideScreen ? " showing GNU screen" : "") << ", before key " << k
                         << ":\n"
                         << seen << tmux.Screen();
    if (!variant.insideScreen) {
      ASSERT_TRUE(WriteMark(tmux, k)) << "the pane's terminal could not be marked";
    }
    checkpoints.push_back(point);
    if (!last) tmux.Keys({Session()[k].tmuxKey});
  }
  if (variant.insideScreen) return;
  EXPECT_EQ(tmux.WaitForExit(), 0);
  std::string played;
  std::vector<int64_t> marks;
  ASSERT_TRUE(TakeMarks(recording, checkpoints.size(), played, marks)) << "the recording lacks marks";
  e2e::WriteFile(recording + ".played", played);
  // Erases only where TERM has back-colour erase; no SGR longer than some terminals keep.
  const Sequences sent = SequencesIn(played);
  EXPECT_EQ(sent.erases > 0, variant.bce) << sent.erases << " erases";
  EXPECT_LE(sent.longestSgr, 10);

  std::string offsets;
  for (const int64_t mark : marks) offsets += " " + std::to_string(mark);
  struct Reader {
    const char* name;
    std::string command;
    const char* missing;
  };
  std::vector<Reader> readers;
  readers.push_back({"libvterm", std::string(WADPLAY_VTERM_READER) + " 25 80 " + recording + ".played" + offsets,
                     std::string(WADPLAY_VTERM_READER).empty() ? "libvterm-dev is not installed" : ""});
  const std::string modules = WADPLAY_XTERM_MODULES;
  const bool xterm = access((modules + "/@xterm/headless/package.json").c_str(), R_OK) == 0;
  readers.push_back(
      {"xterm.js",
       "node " + std::string(WADPLAY_XTERM_READER) + " " + modules + " 25 80 " + recording + ".played" + offsets,
       xterm ? "" : "@xterm/headless could not be installed with npm"});
  for (const Reader& reader : readers) {
    if (*reader.missing != '\0') {
      std::cout << "[ NOTE ] " << reader.name << " left out: " << reader.missing << "\n";
      continue;
    }
    const std::vector<Screen> screens = ParseScreens(OutputOf(reader.command));
    ASSERT_EQ(screens.size(), checkpoints.size()) << reader.name << ": " << reader.command;
    for (size_t k = 0; k < checkpoints.size(); ++k) {
      const Checkpoint& point = checkpoints[k];
      EXPECT_EQ(Differences(screens[k], point.model, point.tmux, point.commandRow, point.skippedRows, !variant.bce), "")
          << reader.name << ", before key " << k;
    }
  }
}

// ---- rxvt-unicode under Xvfb ---------------------------------------------------------------

// A process the test started, ended with it.
struct Started {
  pid_t pid = -1;
  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// Starts argv with these variables added; `pipeEnd` (when not -1) becomes its descriptor 3.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& variables, int pipeEnd = -1) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  e2e::DefaultSignalsForChild();
  if (pipeEnd >= 0) dup2(pipeEnd, 3);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  for (const std::string& variable : variables) putenv(const_cast<char*>(variable.c_str()));
  execvp(args[0], args.data());
  _exit(127);
}

// The window's rows: text, then "foreground/background" colour numbers of each cell, as
// urxvt numbers them (0 and 1 the defaults, then the 16 colours from 2).
struct UrxvtScreen {
  std::vector<std::string> text;
  std::vector<std::vector<std::string>> colours;
};

UrxvtScreen AskUrxvt(const std::string& dir) {
  std::filesystem::remove(dir + "/screen");
  e2e::WriteFile(dir + "/ask", "");
  UrxvtScreen screen;
  if (!e2e::Eventually([&] { return std::filesystem::exists(dir + "/screen"); })) return screen;
  std::istringstream lines(e2e::ReadFile(dir + "/screen"));
  for (std::string text, colours; std::getline(lines, text) && std::getline(lines, colours);) {
    screen.text.push_back(text);
    std::istringstream cells(colours);
    screen.colours.emplace_back();
    for (std::string cell; cells >> cell;) screen.colours.back().push_back(cell);
  }
  return screen;
}

std::string ModelRow(const console::Screen& model, int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    text += cp437::Utf8Glyph(model.cells[(row - 1) * kColumns + column - 1].character);
  }
  return text;
}

// "" when the window shows rows `top`-`bottom` of the model in their 16 colours (blanks by
// their background), else the first row that differs.
std::string UrxvtDifference(const UrxvtScreen& shown, const console::Screen& model, int top, int bottom) {
  if (shown.text.size() < static_cast<size_t>(bottom))
    return "the window has " + std::to_string(shown.text.size()) + " rows";
  for (int row = top; row <= bottom; ++row) {
    const std::string& text = shown.text[row - 1];
    if (text.substr(0, ModelRow(model, row).size()) != ModelRow(model, row)) {
      return "row " + std::to_string(row) + " shows\n" + text + "\nwanted\n" + ModelRow(model, row);
    }
    for (int column = 1; column <= kColumns && column <= static_cast<int>(shown.colours[row - 1].size()); ++column) {
      const console::Cell& cell = model.cells[(row - 1) * kColumns + column - 1];
      const terminal_model::Pen pen = rig::PenOf(cell.attribute, false);
      const std::string background = std::to_string(pen.background.value + 2);
      const std::string both = std::to_string(pen.foreground.value + 2) + "/" + background;
      const std::string& seen = shown.colours[row - 1][column - 1];
      const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 255;
      if (blank ? !seen.ends_with("/" + background) : seen != both) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + " has colours " + seen +
               ", wanted " + both;
      }
    }
  }
  return "";
}

TEST(MatrixUrxvt, ACommandsOutputAndTheExitScreenStay) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/urxvt"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (packages xvfb, rxvt-unicode)";
  }
  const std::vector<console::Screen> models = ModelScreens();
  e2e::ScratchDir dir;
  e2e::WriteFile(dir.File("SAMPLE.WAD"), SampleContainer());

  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  Started server;
  server.pid =
      Start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {}, displayPipe[1]);
  close(displayPipe[1]);
  std::string display;
  pollfd ready{displayPipe[0], POLLIN, 0};
  for (char c; poll(&ready, 1, 20000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n';) display += c;
  close(displayPipe[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb gave no display number";

  Started window;
  const std::string run = "cd " + dir.path() + " && " + WADPLAY_BINARY + "; echo $? > status; exec sleep 100000";
  // urxvt reads and writes in the locale it is started in, and the player inherits it: both
  // UTF-8, whatever locale (or none) the suite was started in.
  window.pid = Start({"urxvt", "-geometry", "80x25", "-perl-lib", WADPLAY_URXVT_EXTENSIONS, "-pe", "urxvt_screen_check",
                      "-e", "sh", "-c", run},
                     {"DISPLAY=:" + display, "URXVT_CHECK=" + dir.path(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  const auto waitFor = [&](const console::Screen& model, int top, int bottom, const std::string& also) {
    std::string difference;
    const bool shown = e2e::Eventually([&] {
      const UrxvtScreen screen = AskUrxvt(dir.path());
      difference = UrxvtDifference(screen, model, top, bottom);
      if (difference.empty() && !also.empty()) {
        bool found = false;
        for (const std::string& text : screen.text) found = found || text.find(also) != std::string::npos;
        if (!found) difference = "no row shows \"" + also + "\"";
      }
      return difference.empty();
    });
    return shown ? testing::AssertionSuccess() : testing::AssertionFailure() << difference;
  };
  // The keys appear under their name whole (written aside, then renamed), or the extension,
  // polling, could read an empty file and drop them on a busy machine.
  const auto type = [&](const std::string& keys) {
    ASSERT_TRUE(e2e::Eventually([&] { return !std::filesystem::exists(dir.File("keys")); }));
    e2e::WriteFile(dir.File("keys.tmp"), keys);
    std::filesystem::rename(dir.File("keys.tmp"), dir.File("keys"));
  };
  ASSERT_TRUE(waitFor(models[0], 1, kRows, "")) << "the greeting";
  type(" ");
  ASSERT_TRUE(waitFor(models[1], 1, kRows, "")) << "the menu";
  type("C");
  // The command started on row 7: the screen above it, and its output below.
  ASSERT_TRUE(waitFor(models[5], 1, 6, "SAMPLE.WAD")) << "the command's output";
  type(" ");
  ASSERT_TRUE(waitFor(models[6], 1, kRows, "")) << "the menu after the command";
  type("\x1b");
  ASSERT_TRUE(e2e::Eventually([&] { return std::filesystem::exists(dir.File("status")); }));
  EXPECT_TRUE(waitFor(models.back(), 1, kRows, "")) << "the exit screen";
}

// tmux's own TERM has no back-colour erase, xterm-256color has it: the player erases runs of
// blanks only there. Inside GNU screen COLORTERM=truecolor must not bring 24-bit colours.
const Variant kVariants[] = {
    {"sixteen_colours_no_bce", "LANG=C.UTF-8 TERM=screen", true, false, false, false},
    {"sixteen_colours_bce", "LANG=C.UTF-8 TERM=xterm-256color", true, false, false, true},
    {"exact_colours_bce", "LANG=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor", true, true, false, true},
    {"exact_colours_no_bce", "LANG=C.UTF-8 TERM=tmux-256color COLORTERM=truecolor", true, true, false, false},
    {"lang_c_bce", "LANG=C LC_ALL=C TERM=xterm-256color", false, false, false, true},
    {"inside_gnu_screen", "LANG=C.UTF-8 COLORTERM=truecolor", true, false, true, false},
};
INSTANTIATE_TEST_SUITE_P(Terminals, Matrix, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
