// The command line and the terminal check that come before a run.
#include "player/arguments.h"

#include <cwchar>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "build_settings.h"
#include "console/cp437.h"

namespace player {

namespace {

// Turns the words of the command line into an Arguments value and makes the texts and paths that
// follow from it. Parsing goes from left to right and stops at the first error or at a help or
// version request; it prints nothing and opens nothing, so the caller acts on the returned action.
// The container name stays in its raw bytes for opening, while a separate code page 437 form is
// made for showing it. The functions keep no state between calls, though the name conversion
// depends on the character locale in force.
constexpr std::string_view kDirectoryLong = "--directory";

// Starts from a fresh Arguments, so options parsed before the error are dropped.
Arguments UsageError(std::string problem) {
  Arguments parsed;
  parsed.action = Action::kUsageError;
  parsed.problem = std::move(problem);
  return parsed;
}

// The value of -C DIR, -CDIR, --directory=DIR or --directory DIR; the next argument is taken
// when the option came alone. Returns false when the option is none of these.
bool TakeDirectory(const std::vector<std::string>& arguments, size_t& at, Arguments& parsed) {
  const std::string& argument = arguments[at];
  std::string_view value;
  bool separate = false;
  if (argument == "-C" || argument == kDirectoryLong) {
    separate = true;
  } else if (argument.rfind("-C", 0) == 0) {
    // Everything after the two characters is the value: "-Cout" gives "out", and "-C=out" gives
    // "=out".
    value = std::string_view(argument).substr(2);
  } else if (argument.rfind(std::string(kDirectoryLong) + "=", 0) == 0) {
    // The extra 1 skips the "=": "--directory=/tmp" is cut after 12 characters, leaving "/tmp".
    value = std::string_view(argument).substr(kDirectoryLong.size() + 1);
  } else {
    return false;
  }
  if (separate) {
    if (at + 1 >= arguments.size()) {
      parsed = UsageError("option '" + argument + "' needs a directory");
      return true;
    }
    // The next argument is taken whatever it looks like, even "--". `argument` still refers to the
    // option itself, so the message below names the option.
    value = arguments[++at];
  }
  if (value.empty()) {
    parsed = UsageError("the directory of '" + argument + "' is empty");
    return true;
  }
  parsed.directory = std::string(value);
  return true;
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  bool optionsEnded = false;
  int names = 0;
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is a name like any other: the player never reads a container from a pipe.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      // Help and version return at once, so later arguments are not checked, but an error further
      // left has already won.
      if (argument == "-h" || argument == "--help") {
        parsed.action = Action::kHelp;
        return parsed;
      }
      if (argument == "-V" || argument == "--version") {
        parsed.action = Action::kVersion;
        return parsed;
      }
      if (argument == "--watch") {
        parsed.watch = true;
        continue;
      }
      if (argument == "--hide-cursor") {
        parsed.hideCursor = true;
        continue;
      }
      if (argument == "--restricted") {
        parsed.restricted = true;
        continue;
      }
      if (TakeDirectory(arguments, at, parsed)) {
        if (parsed.action == Action::kUsageError) return parsed;
        continue;
      }
      return UsageError("unknown option '" + argument + "'");
    }
    // The count comes before the empty check, so a second name is reported as such even when it is
    // empty.
    if (++names > 1) return UsageError("one container at most, but '" + argument + "' is a second");
    if (argument.empty()) return UsageError("the container name is empty");
    parsed.container = argument;
  }
  return parsed;
}

std::string UsageText(const PlayerSettings& settings) {
  return "usage: wadplay [OPTION]... [CONTAINER]\n"
         "Plays the presentation stored in CONTAINER, by default " +
         base::TrimTrailingBlanks(settings.containerName) +
         " in the current directory.\n"
         "A CONTAINER whose name ends in .manifest is a manifest, built as wadpack builds it and played.\n"
         "Temporary files and exported files go to the current directory.\n"
         "\n"
         "  -C, --directory=DIR  work in DIR: temporary files, exported files and the\n"
         "                       commands' working directory; CONTAINER is still found\n"
         "                       from the directory wadplay was started in; a DIR\n"
         "                       that another user owns or can write into is refused\n"
         "      --hide-cursor    hide the cursor except while a line is typed and while\n"
         "                       a command runs\n"
         "      --restricted     for a kiosk: the commands run where the escapes of\n"
         "                       interactive programs lead nowhere (pagers that open\n"
         "                       no shell, a shell and an editor that refuse); without\n"
         "                       it a pager or editor a menu runs is a shell for the\n"
         "                       visitor\n"
         "      --watch          load the presentation again whenever the container, or\n"
         "                       the manifest or a file it names, is saved\n"
         "  -h, --help           print this help and exit\n"
         "  -V, --version        print the version and exit\n"
         "  --                   end of options: the next argument is the container\n";
}

std::string VersionText() { return std::string("wadplay ") + WADPLAY_VERSION + "\n"; }

// Decodes one multibyte character at a time and appends exactly one byte for each, so the result
// can be shorter than the name: in a UTF-8 locale the two bytes C3 A9 become the single byte 130.
std::string ConsoleTextOfName(const std::string& name) {
  std::string text;
  std::mbstate_t state{};
  size_t at = 0;
  while (at < name.size()) {
    wchar_t character = 0;
    const size_t length = std::mbrtowc(&character, name.data() + at, name.size() - at, &state);
    // mbrtowc reports an invalid or incomplete sequence as a huge size_t, which the second test
    // catches; 0 means a null character, which would otherwise never advance `at`.
    if (length == 0 || length > name.size() - at) {
      // A byte the locale does not know, or a character cut short: one "?" for the byte.
      text += '?';
      // After a failure the state may be unspecified or hold half a character, which would spoil
      // the decoding of the next byte.
      state = std::mbstate_t{};
      ++at;
      continue;
    }
    // A control code's symbol stays a "?": printed, the console would obey the code.
    const std::optional<uint8_t> shown = cp437::FromUnicode(static_cast<char32_t>(character));
    text += shown && *shown >= 32 && *shown != 127 ? static_cast<char>(*shown) : '?';
    at += length;
  }
  return text;
}

// The shown name may have lost characters to "?", so the path keeps the original bytes.
PlayerSettings WithContainer(PlayerSettings settings, const std::string& name) {
  settings.containerName = ConsoleTextOfName(name);
  settings.containerPath = name;
  return settings;
}

// A separator is added only where needed: "/home/u" and "a.wad" give "/home/u/a.wad", while "/"
// gives "/a.wad".
std::string FromStartDirectory(const std::string& startDirectory, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return startDirectory + (startDirectory.ends_with('/') ? "" : "/") + name;
}

std::string TerminalRefusal(const char* term, bool outputIsTerminal) {
  // The null test has to precede the string_view, which cannot be built from a null pointer. An
  // unset TERM or redirected output is not refused.
  if (!outputIsTerminal || term == nullptr || std::string_view(term) != "dumb") return "";
  return "wadplay: the terminal type is dumb (TERM=dumb), which cannot show the 80 x 25 screen; "
         "run wadplay in a terminal that can";
}

}  // namespace player
