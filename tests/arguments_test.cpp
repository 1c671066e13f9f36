// The player's command line: what it asks for, and a given name as the console prints it.
#include "player/arguments.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Runs two tables of argument lists through ParseArguments and compares whole results, so a change
// to the wording of a problem fails here too. Later arguments matter less once help is asked for:
// {"-h", "--bogus"} gives kHelp with no problem, while {"MY.WAD", "--version"} still keeps the
// container it met first.
TEST(Arguments, OptionsNamesAndTheirErrors) {
  struct Case {
    std::vector<std::string> given;
    player::Action action;
    std::string container;
    std::string problem;
  };
  // Short options do not combine, so "-hV" is reported whole as unknown. A usage error leaves the
  // container empty even when a good name came first, as with {"A", "B"}. After the first "--"
  // everything is a name, so a second "--" is itself the container.
  const Case cases[] = {
      {{}, player::Action::kPlay, "", ""},
      {{"MY.WAD"}, player::Action::kPlay, "MY.WAD", ""},
      {{"-"}, player::Action::kPlay, "-", ""},
      {{"--", "-h"}, player::Action::kPlay, "-h", ""},
      {{"--", "--"}, player::Action::kPlay, "--", ""},
      {{"MY.WAD", "--version"}, player::Action::kVersion, "MY.WAD", ""},
      {{"-h", "--bogus"}, player::Action::kHelp, "", ""},
      {{"--help"}, player::Action::kHelp, "", ""},
      {{"-V"}, player::Action::kVersion, "", ""},
      {{"-hV"}, player::Action::kUsageError, "", "unknown option '-hV'"},
      {{"A", "B"}, player::Action::kUsageError, "", "one container at most, but 'B' is a second"},
      {{"A", "--", "B"}, player::Action::kUsageError, "", "one container at most, but 'B' is a second"},
      {{""}, player::Action::kUsageError, "", "the container name is empty"},
  };
  for (const Case& c : cases) {
    const player::Arguments parsed = player::ParseArguments(c.given);
    // The first row has no arguments, so given[0] may be read only after the check for an empty
    // list.
    SCOPED_TRACE(c.given.empty() ? "(none)" : c.given[0]);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.container, c.container);
    EXPECT_EQ(parsed.problem, c.problem);
    EXPECT_FALSE(parsed.watch);
  }
  // --watch is an option like the others: anywhere before "--", and only there.
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{"--watch", "talk.manifest"}, std::vector<std::string>{"talk.manifest", "--watch"}}) {
    const player::Arguments parsed = player::ParseArguments(given);
    EXPECT_EQ(parsed.action, player::Action::kPlay);
    EXPECT_EQ(parsed.container, "talk.manifest");
    EXPECT_TRUE(parsed.watch);
  }
  // The same list is parsed twice: the text must become the container, and must not also set the
  // flag.
  EXPECT_EQ(player::ParseArguments({"--", "--watch"}).container, "--watch");
  EXPECT_FALSE(player::ParseArguments({"--", "--watch"}).watch);
}

TEST(Arguments, TheWorkingDirectoryAndTheHiddenCursor) {
  struct Case {
    std::vector<std::string> given;
    std::string directory;
    std::string container;
    bool hideCursor;
    std::string problem;
  };
  // A repeated -C does not add up: the last one wins. A value may be joined to "-C" or follow "="
  // in the long form, and a rejected line yields neither directory nor container, as {"MY.WAD",
  // "-C"} shows.
  const Case cases[] = {
      {{"-C", "/srv/k", "MY.WAD"}, "/srv/k", "MY.WAD", false, ""},
      {{"-Cwork", "--hide-cursor"}, "work", "", true, ""},
      {{"--directory=a b", "--", "-C"}, "a b", "-C", false, ""},
      {{"--directory", "-x"}, "-x", "", false, ""},  // the value is taken as it stands
      {{"-C", "one", "-C", "two"}, "two", "", false, ""},
      {{"MY.WAD", "-C"}, "", "", false, "option '-C' needs a directory"},
      {{"--directory"}, "", "", false, "option '--directory' needs a directory"},
      {{"--directory="}, "", "", false, "the directory of '--directory=' is empty"},
      {{"-C", ""}, "", "", false, "the directory of '-C' is empty"},
      {{"--hide-cursor=yes"}, "", "", false, "unknown option '--hide-cursor=yes'"},
  };
  for (const Case& c : cases) {
    // Each row here has at least one argument, which given[0] relies on; a row with an empty list
    // would need the guard used in the test above.
    SCOPED_TRACE(c.given[0] + " " + (c.given.size() > 1 ? c.given[1] : ""));
    const player::Arguments parsed = player::ParseArguments(c.given);
    // The expected action follows from the problem text, so a row that should fail must state its
    // message.
    EXPECT_EQ(parsed.action, c.problem.empty() ? player::Action::kPlay : player::Action::kUsageError);
    EXPECT_EQ(parsed.directory, c.directory);
    EXPECT_EQ(parsed.container, c.container);
    EXPECT_EQ(parsed.hideCursor, c.hideCursor);
    EXPECT_EQ(parsed.problem, c.problem);
  }
  EXPECT_TRUE(player::ParseArguments({"-Cwork", "--restricted", "MY.WAD"}).restricted);
  EXPECT_FALSE(player::ParseArguments({"--", "--restricted"}).restricted);
  EXPECT_EQ(player::ParseArguments({"--restricted=yes"}).problem, "unknown option '--restricted=yes'");
  // A relative name is joined with exactly one slash, even when the directory is "/", and an
  // absolute name ignores the directory.
  EXPECT_EQ(player::FromStartDirectory("/home/a", "talk.wad"), "/home/a/talk.wad");
  EXPECT_EQ(player::FromStartDirectory("/", "talk.wad"), "/talk.wad");
  EXPECT_EQ(player::FromStartDirectory("/home/a", "/srv/menu.wad"), "/srv/menu.wad");
}

TEST(Arguments, NameIsConvertedFromTheLocaleToCodePage437) {
  // The conversion reads bytes by the process's current locale, so without this one the UTF-8
  // sequences below would not be decoded as characters. The assertion stops the test if the locale
  // is not available.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // The literals are split because a hex escape takes in every hex digit that follows: "\x9Cber"
  // would read the b and e as part of the number. Ü becomes 0x9A, and the heart becomes a question
  // mark.
  EXPECT_EQ(player::ConsoleTextOfName("shows/\xC3\x9C"
                                      "ber \xE2\x99\xA5.WAD"),
            "shows/\x9A"
            "ber ?.WAD");
  // Not in code page 437, or only as a control code's symbol, which the console would obey.
  EXPECT_EQ(player::ConsoleTextOfName("\xE6\x97\xA5.WAD"), "?.WAD");
  EXPECT_EQ(player::ConsoleTextOfName("a\xFF"
                                      "b\xC3"),
            "a?b?");                                              // not UTF-8, cut short
  EXPECT_EQ(player::ConsoleTextOfName("tab\there"), "tab?here");  // no control characters
  // The locale belongs to the whole process, so it is put back before other tests run; the
  // settings check below therefore runs in "C".
  std::setlocale(LC_CTYPE, "C");

  const player::PlayerSettings settings =
      player::WithContainer(player::PlayerSettings{"SAMPLE.WAD  ", -1, -1}, "dir/a\xFF.WAD");
  EXPECT_EQ(settings.containerPath, "dir/a\xFF.WAD");  // opened by the bytes given
  // Only the five characters before the odd byte are compared, so this does not fix how 0xFF is
  // shown.
  EXPECT_EQ(settings.containerName.substr(0, 5), "dir/a");
}

TEST(Arguments, OnlyADumbTerminalIsRefused) {
  // Searching with rfind from position 0 can match only at the start, so this checks the message's
  // prefix and leaves its wording free.
  EXPECT_NE(player::TerminalRefusal("dumb", true).rfind("wadplay: ", 0), std::string::npos);
  EXPECT_EQ(player::TerminalRefusal("dumb", false), "");
  EXPECT_EQ(player::TerminalRefusal(nullptr, true), "");
  EXPECT_EQ(player::TerminalRefusal("xterm-256color", true), "");
}

}  // namespace
