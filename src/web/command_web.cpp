// The browser's command seam: no shell runs in a page. The command line, as the terminal
// player hands it to the shell, is shown on the last row until the next key, and the key's
// later definitions go on as after a command that printed nothing.
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "host/command.h"
#include "web/command_notice.h"

namespace {

bool commandShown = false;

}  // namespace

namespace web_notice {

void KeyArrived() {
  if (!commandShown) return;
  commandShown = false;
  console::SetNotice("");
}

}  // namespace web_notice

namespace host {

// The line is the host's UTF-8; the notice is code page 437, as the console draws it.
void RunShellCommand(const std::string& line) {
  console::SetNotice(cp437::FromUtf8("runs in a terminal: " + line));
  commandShown = true;
}

// No command ever runs, so none is left running to write to the screen.
bool CommandProcessesMayHaveWritten() { return false; }

// No command runs in a page, so none has an environment to restrict.
void RestrictCommands(bool /*restricted*/) {}

}  // namespace host
