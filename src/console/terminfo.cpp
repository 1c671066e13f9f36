// Kept apart from the rest of the terminal: <term.h> defines macros named like ordinary words
// (columns, lines).
#include "console/terminfo.h"

#ifdef WADPLAY_TERMINFO
#include <curses.h>
#include <term.h>
#endif

namespace terminfo {

bool BackColourErase(int descriptor) {
#ifdef WADPLAY_TERMINFO
  int error = 0;
  // With an error out-parameter setupterm reports a missing entry instead of printing.
  if (setupterm(nullptr, descriptor, &error) != OK) return false;
  const bool bce = tigetflag(const_cast<char*>("bce")) > 0;
  del_curterm(cur_term);
  return bce;
#else
  (void)descriptor;
  return false;
#endif
}

namespace {

#ifdef WADPLAY_TERMINFO
// A string capability of the entry set up, without its padding ($<5>); "" where it has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1: no string capability of that name; nullptr: the entry lacks it.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  std::string text;
  for (const char* at = value; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      while (*at != '\0' && *at != '>') ++at;
      if (*at == '\0') break;
      continue;
    }
    text += *at;
  }
  return text;
}
#endif

}  // namespace

Keyboard ReadKeyboard(int descriptor, const std::vector<std::string>& keyNames) {
  Keyboard keyboard;
#ifdef WADPLAY_TERMINFO
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) return keyboard;
  keyboard.keypadOn = Capability("smkx");
  keyboard.keypadOff = Capability("rmkx");
  // Only both or neither: a mode turned on must be turned off again.
  if (keyboard.keypadOn.empty() || keyboard.keypadOff.empty()) keyboard.keypadOn = keyboard.keypadOff = "";
  for (const std::string& name : keyNames) {
    const std::string bytes = Capability(name.c_str());
    if (bytes.size() >= 2 && bytes[0] == '\x1b') keyboard.keys.emplace_back(name, bytes);
  }
  keyboard.paletteReset = Capability("oc");
  del_curterm(cur_term);
#else
  (void)descriptor;
  (void)keyNames;
#endif
  return keyboard;
}

void AlternateScreen(int descriptor, std::string& enter, std::string& leave) {
  enter = "\x1b[?1049h";
  leave = "\x1b[?1049l";
#ifdef WADPLAY_TERMINFO
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) return;
  enter = Capability("smcup");
  leave = Capability("rmcup");
  if (enter.empty() || leave.empty()) enter = leave = "";
  del_curterm(cur_term);
#else
  (void)descriptor;
#endif
}

}  // namespace terminfo
