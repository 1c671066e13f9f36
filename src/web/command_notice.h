// What the page shows in place of a command: the command line on the last row, in reverse
// video, until the next key.
#pragma once

namespace web_notice {

// A key came: a command's notice goes (any other notice stays).
void KeyArrived();

}  // namespace web_notice
