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

}  // namespace terminfo
