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

void AlternateScreen(int descriptor, std::string& enter, std::string& leave) {
  enter = "\x1b[?1049h";
  leave = "\x1b[?1049l";
#ifdef WADPLAY_TERMINFO
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) return;
  const auto text = [](const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    // (char*)-1: no string capability of that name; nullptr: the entry lacks it.
    return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : std::string(value);
  };
  enter = text("smcup");
  leave = text("rmcup");
  if (enter.empty() || leave.empty()) enter = leave = "";
  del_curterm(cur_term);
#else
  (void)descriptor;
#endif
}

}  // namespace terminfo
