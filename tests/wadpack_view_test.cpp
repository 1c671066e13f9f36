// The packer's views of a presentation: `show` prints the cells the player places, read back
// here through the terminal model and compared with the player's own placement; its errors
// follow build and list. The html page is checked by tests/check_html_page.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "console/console.h"
#include "console/presenter.h"
#include "console/screen_image.h"
#include "pack/manifest.h"
#include "pack/wadpack.h"
#include "support/container_builder.h"
#include "support/pack_run.h"
#include "support/player_run.h"
#include "support/terminal_model.h"
#include "wad/screen_image.h"

namespace {

using namespace testing_support;

// What a terminal shows after the text; show's lines end in LF alone, which a terminal's
// output processing turns into CR LF.
terminal_model::Terminal Shown(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  terminal_model::Terminal terminal = terminal_model::Make(26, 80);
  EXPECT_EQ(terminal_model::Apply(terminal, bytes), "");
  return terminal;
}

// What the player's presenter draws of the model on a cleared terminal.
terminal_model::Terminal Presented(const console::Screen& model, bool trueColour) {
  presenter::Front front;
  front.terminal.trueColour = trueColour;
  presenter::Begin(front, model, true);
  terminal_model::Terminal terminal = terminal_model::Make(26, 80);
  EXPECT_EQ(terminal_model::Apply(terminal, presenter::Frame(front, model)), "");
  return terminal;
}

// The first cell of rows 1-25 where the two differ, or "".
std::string FirstDifference(const terminal_model::Terminal& shown, const terminal_model::Terminal& expected) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const terminal_model::Cell& a = terminal_model::At(shown, row, column);
      const terminal_model::Cell& b = terminal_model::At(expected, row, column);
      if (a.glyph != b.glyph || !(a.pen == b.pen)) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": shown " +
               terminal_model::Describe(a) + ", placed " + terminal_model::Describe(b);
      }
    }
  }
  return "";
}

// The model after the image is placed on a blank console, as the player's show does.
console::Screen PlacedByThePlayer(const std::string& image) {
  console::Reset();
  const wad::ImageHeader header = wad::DecodeImageHeader(image.data());
  console::PlaceScreenImage(header, image.data() + wad::kImageHeaderBytes,
                            static_cast<int64_t>(image.size()) - wad::kImageHeaderBytes);
  return console::Model();
}

class WadpackView : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
};

TEST_F(WadpackView, ShowPrintsEverySampleScreenAsThePlayerPlacesIt) {
  const std::string manifestPath = WADPLAY_SAMPLE_DIR "/sample.manifest";
  ASSERT_EQ(RunPack({"build", manifestPath, "SAMPLE.WAD"}).status, pack::kSuccess);
  const pack::Manifest manifest = pack::ReadManifest(ReadFile(manifestPath), WADPLAY_SAMPLE_DIR);
  int screens = 0;
  for (const pack::Item& item : manifest.items) {
    if (item.kind != pack::ItemKind::kScreen) continue;
    ++screens;
    const Output image = RunPack({"extract", "SAMPLE.WAD", item.name, "-"});
    ASSERT_EQ(image.status, pack::kSuccess) << image.err;
    const console::Screen placed = PlacedByThePlayer(image.out);
    for (const bool trueColour : {false, true}) {
      SCOPED_TRACE(item.name + (trueColour ? " in 24-bit colour" : " in 16 colours"));
      ASSERT_EQ(setenv("COLORTERM", trueColour ? "truecolor" : "", 1), 0);
      for (const std::string& source : {std::string("SAMPLE.WAD"), manifestPath}) {
        const Output shown = RunPack({"show", source, item.name});
        ASSERT_EQ(shown.status, pack::kSuccess) << shown.err;
        EXPECT_EQ(shown.err, "");
        EXPECT_TRUE(shown.out.ends_with("\x1b[0m\n"));
        EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 25);
        EXPECT_EQ(FirstDifference(Shown(shown.out), Presented(placed, trueColour)), "") << source;
      }
    }
  }
  unsetenv("COLORTERM");
  EXPECT_EQ(screens, 10);

  // Without a name: the main screen, as the player has it when it first waits in the key loop.
  const RunResult run = RunPlayer({"x", "\x1b"});
  ASSERT_GE(run.atReads.size(), 2u);
  const Output main = RunPack({"show", "SAMPLE.WAD"});
  EXPECT_EQ(FirstDifference(Shown(main.out), Presented(run.atReads[1], false)), "");

  // The characters alone, each line without its trailing blanks.
  const Output plain = RunPack({"show", "--plain", manifestPath, "help"});
  ASSERT_EQ(plain.status, pack::kSuccess) << plain.err;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_NE(plain.out.find("\n║                Help  ·  page 1 of 2  ·  what the player does                 ║\n"),
            std::string::npos)
      << plain.out;
  EXPECT_TRUE(plain.out.ends_with("╝\n\n\n"));
}

TEST_F(WadpackView, ShowColoursBlinkAndPartialImages) {
  // Blinking bright yellow on blue, and an image of two cells at row 2, column 3 over the
  // blank console's light grey on black.
  const std::string partial = ScreenImage("A\x9E", 0xB800, 2 * (80 + 2));
  WriteFile("P.WAD", Container({{"KEYDEF", KeyDefData({})}, {"PART", partial}, {"PART", ScreenImage("B\x1F")}}));
  const Output shown = RunPack({"show", "P.WAD", "part"});
  ASSERT_EQ(shown.status, pack::kSuccess) << shown.err;
  const terminal_model::Terminal terminal = Shown(shown.out);
  // A show definition places every entry of the name, in order.
  EXPECT_EQ(
      terminal_model::Describe(terminal_model::At(terminal, 1, 1)),
      terminal_model::Describe(terminal_model::At(Presented(PlacedByThePlayer(ScreenImage("B\x1F")), false), 1, 1)));
  const terminal_model::Cell& blinking = terminal_model::At(terminal, 2, 3);
  EXPECT_EQ(blinking.glyph, U'A');
  EXPECT_TRUE(blinking.pen.blink);
  EXPECT_EQ(blinking.pen.foreground, (terminal_model::Colour{terminal_model::Colour::Kind::kIndexed, 11}));
  EXPECT_EQ(blinking.pen.background, (terminal_model::Colour{terminal_model::Colour::Kind::kIndexed, 4}));
  const terminal_model::Cell& blank = terminal_model::At(terminal, 25, 80);
  EXPECT_EQ(blank.glyph, U' ');
  EXPECT_FALSE(blank.pen.blink);
  EXPECT_EQ(blank.pen.foreground, (terminal_model::Colour{terminal_model::Colour::Kind::kIndexed, 7}));

  ASSERT_EQ(setenv("COLORTERM", "truecolor", 1), 0);
  const Output exact = RunPack({"show", "P.WAD", "PART"});
  unsetenv("COLORTERM");
  EXPECT_EQ(terminal_model::At(Shown(exact.out), 2, 3).pen.foreground,
            (terminal_model::Colour{terminal_model::Colour::Kind::kRgb, 0xFFFF55}));
}

TEST_F(WadpackView, ShowReadsOnlyTheScreenItNeedsAndFailsAsBuildAndListDo) {
  WriteFile("main.txt", "~4Main\n");
  WriteFile("other.txt", "~1Other\n");
  // The stored file and the other screen are missing, yet USERSCRN can be shown.
  WriteFile("m.manifest",
            "screen USERSCRN main.txt\n"
            "screen OTHER gone.txt\n"
            "entry NOTES missing.bin\n"
            "key A show OTHER\n"
            "key A wait\n");
  const Output shown = RunPack({"show", "--plain", "m.manifest"});
  EXPECT_EQ(shown.status, pack::kSuccess) << shown.err;
  EXPECT_TRUE(shown.out.starts_with("Main\n")) << shown.out;
  EXPECT_EQ(shown.err, "");

  struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string file;  // written first as the source, unless empty
    std::string bytes;
    std::string message;
  };
  const std::string keydef = KeyDefData({});
  const ErrorCase cases[] = {
      {"the screen's own file is missing",
       {"show", "m.manifest", "OTHER"},
       "",
       "",
       "m.manifest:2: error: cannot read gone.txt"},
      {"a bad manifest line",
       {"show", "b.manifest"},
       "b.manifest",
       "screen USERSCRN main.txt\nkey A frob\n",
       "b.manifest:2: error: unknown behaviour frob"},
      {"no such entry", {"show", "m.manifest", "NOPE"}, "", "", "m.manifest: no entry is named NOPE"},
      {"wrong magic",
       {"show", "D.WAD"},
       "D.WAD",
       Container({{"KEYDEF", keydef}}, INT64_MIN, "utav"),
       "D.WAD: wrong magic \"utav\""},
      {"data past the end",
       {"show", "D.WAD"},
       "D.WAD",
       Container({{"KEYDEF", keydef}, {"USERSCRN", FullScreen(' ', 7), 9000}}),
       "D.WAD: entry 2 \"USERSCRN\""},
      {"shorter than a header",
       {"show", "D.WAD", "TINY"},
       "D.WAD",
       Container({{"KEYDEF", keydef}, {"TINY", std::string("\xFD\x00", 2)}}),
       "fewer than a screen image's 7-byte header"},
      {"a missing container", {"show", "nosuch.wad"}, "", "", "nosuch.wad: cannot open"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.file.empty()) WriteFile(c.file, c.bytes);
    const Output failed = RunPack(c.arguments);
    EXPECT_EQ(failed.status, pack::kFailure);
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out, "");
  }
  EXPECT_EQ(RunPack({"show"}).status, pack::kUsage);
  EXPECT_EQ(RunPack({"show", "a", "b", "c"}).status, pack::kUsage);
}

// Entry items are copied from their files when a container is built; show and html still
// read the bytes a screen image of one places, from the manifest's files or the container.
TEST_F(WadpackView, EntryItemsAreShownWholeFromTheManifestAndTheContainer) {
  const std::string image = ScreenImage("Z\x1E", 0xB800, 2 * 80);
  WriteFile("pic.bin", image);
  // A tagged header for two cells, then far more bytes than a screen is read from.
  std::string big = ScreenImage("Q\x4F", 0xB800, 0);
  big.resize(static_cast<size_t>(pack::kLargestScreenFile) + 4096, 'x');
  WriteFile("big.bin", big);
  WriteFile("e.manifest",
            "entry USERSCRN pic.bin\n"
            "entry BIG big.bin\n"
            "key A show BIG\n");
  ASSERT_EQ(RunPack({"build", "e.manifest", "E.WAD"}).status, pack::kSuccess);
  for (const std::string source : {"e.manifest", "E.WAD"}) {
    SCOPED_TRACE(source);
    const Output shown = RunPack({"show", source});
    ASSERT_EQ(shown.status, pack::kSuccess) << shown.err;
    EXPECT_EQ(terminal_model::At(Shown(shown.out), 2, 1).glyph, U'Z');
    const Output large = RunPack({"show", "--plain", source, "BIG"});
    ASSERT_EQ(large.status, pack::kSuccess) << large.err;
    EXPECT_TRUE(large.out.starts_with("Q\n")) << large.out.substr(0, 80);

    const Output page = RunPack({"html", source, "page.html"});
    ASSERT_EQ(page.status, pack::kSuccess) << page.err;
    const std::string html = ReadFile("page.html");
    EXPECT_NE(html.find("<section id=\"entry-2\">"), std::string::npos);
    EXPECT_NE(html.find(">Z</span>"), std::string::npos);
    EXPECT_NE(html.find(">Q</span>"), std::string::npos);
  }
  // Entries the page does not draw are listed with their whole size.
  WriteFile("notes.bin", big.substr(1));
  WriteFile("n.manifest", "entry USERSCRN pic.bin\nentry NOTES notes.bin\n");
  ASSERT_EQ(RunPack({"html", "n.manifest", "page.html"}).status, pack::kSuccess);
  EXPECT_NE(ReadFile("page.html").find("<td>" + std::to_string(big.size() - 1) + " bytes</td>"), std::string::npos);
}

// The page is written as build writes a container: never over one of the files it was read
// from, and a refusal leaves the target as it was.
TEST_F(WadpackView, HtmlNeverOverwritesItsSources) {
  WriteFile("main.txt", "~4Main\n");
  const std::string manifest = "screen USERSCRN main.txt\n";
  WriteFile("m.manifest", manifest);
  ASSERT_EQ(RunPack({"build", "m.manifest", "M.WAD"}).status, pack::kSuccess);
  const std::string container = ReadFile("M.WAD");
  const struct {
    std::vector<std::string> arguments;
    std::string target;
    std::string bytes;
  } cases[] = {
      {{"html", "m.manifest", "m.manifest"}, "m.manifest", manifest},
      {{"html", "m.manifest", "main.txt"}, "main.txt", "~4Main\n"},
      {{"html", "M.WAD", "M.WAD"}, "M.WAD", container},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " to " + c.arguments[2]);
    const Output refused = RunPack(c.arguments);
    EXPECT_EQ(refused.status, pack::kFailure);
    EXPECT_NE(refused.err.find("it is one of the inputs; " + c.target + " not written"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(c.target), c.bytes);
  }
  // Outside text in messages is shown, never sent to the terminal as it stands.
  const Output named = RunPack({"show", "m.manifest", "NO\x1b[2J"});
  EXPECT_EQ(named.status, pack::kFailure);
  EXPECT_EQ(named.err.find('\x1b'), std::string::npos) << named.err;
  const Output missing = RunPack({"html", "gone\x1b[2J.manifest", "out\x1b.html"});
  EXPECT_EQ(missing.status, pack::kFailure);
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
}

}  // namespace

TEST_F(WadpackView, ShowNamesTheScreensOfAContainerAndOfAManifestBeingWritten) {
  WriteFile("main.txt", "menu\n");
  WriteFile("notes.txt", "stored bytes\n");
  // HELP's file is not written yet, and the last line is in error: the names still come.
  WriteFile("t.manifest",
            "screen USERSCRN main.txt\nentry NOTES notes.txt\nscreen HELP help.txt\nscreen HELP main.txt\n"
            "image PIC main.txt\nkey A dance\n");
  const Output manifest = RunPack({"show", "--names", "t.manifest"});
  EXPECT_EQ(manifest.status, pack::kSuccess) << manifest.err;
  EXPECT_EQ(manifest.out, "USERSCRN\nHELP\nPIC\n");

  WriteFile("T.WAD", Container({{"KEYDEF", KeyDefData({})},
                                {"USERSCRN", FullScreen('x', 7)},
                                {"NOTES", "stored"},
                                {"HELP", ScreenImage("ab")}}));
  const Output container = RunPack({"show", "--names", "T.WAD"});
  EXPECT_EQ(container.status, pack::kSuccess) << container.err;
  EXPECT_EQ(container.out, "USERSCRN\nHELP\n");

  EXPECT_EQ(RunPack({"show", "--names", "T.WAD", "HELP"}).status, pack::kUsage);
  EXPECT_EQ(RunPack({"show", "--names", "none.manifest"}).status, pack::kFailure);
}

// Every class a cell of the page carries has its rule in the page's style sheet (a blinking
// cell blinks through its own class, never through its background's), and every text is
// drawn with the glyphs the player draws, code 16 and 17 (► ◄) included.
TEST_F(WadpackView, HtmlCellsUseOnlyStyledClassesAndTextsThePlayersGlyphs) {
  WriteFile("main.txt", "~6blink~q blue~9 red~Z\n");
  WriteFile("h.manifest", "screen USERSCRN main.txt\nentry ►NOTE main.txt\nkey A print \"► go ◄\"\nkey A wait\n");
  const Output written = RunPack({"html", "h.manifest", "page.html"});
  ASSERT_EQ(written.status, pack::kSuccess) << written.err;
  const std::string html = ReadFile("page.html");
  const size_t styleEnd = html.find("</style>");
  ASSERT_NE(styleEnd, std::string::npos);
  const std::string style = html.substr(0, styleEnd);
  size_t blinking = 0;
  for (size_t at = html.find("<span class=\"", styleEnd); at != std::string::npos;
       at = html.find("<span class=\"", at + 1)) {
    const size_t from = at + 13;
    std::istringstream classes(html.substr(from, html.find('"', from) - from));
    for (std::string name; classes >> name;) {
      EXPECT_NE(style.find("." + name + "{"), std::string::npos) << name;
      blinking += name == "k";
    }
  }
  EXPECT_GE(blinking, 2u);
  EXPECT_NE(html.find("<code>► go ◄</code>"), std::string::npos);
  EXPECT_NE(html.find("<code>►NOTE</code>"), std::string::npos);
  EXPECT_EQ(html.find("\\x1"), std::string::npos);
}
