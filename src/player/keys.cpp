// The key loop, and the watch on the user screen it shows again between keys.
#include "player/keys.h"

#include <string>

#include "base/text.h"
#include "console/console.h"
#include "entries/entries.h"
#include "host/watch.h"
#include "player/key_table.h"
#include "player/live.h"
#include "player/load.h"
#include "wad/format.h"

namespace player {
namespace {

// Where the user screen's name cannot be watched, how often its file is looked at: a change
// still shows within this time.
constexpr int kUnwatchedLook = 50;

// The watch lasts as long as the key loop, whichever way the loop is left.
struct UserScreenWatch {
  bool watching;
  ~UserScreenWatch() {
    if (watching) host::EndWatch();
  }
};

}  // namespace

// Each pass shows the user screen again from its file, so that a change to the file shows
// and a missing file faults (a file the watch saw nothing happen to is shown as last read). A pass runs after every key
// and whenever the watch on the file's name sees it change; in between the loop sleeps. Where the name cannot be
// watched it looks at the file every kUnwatchedLook milliseconds. In a live run a change to the sources loads the
// presentation again here, between keys, once the saves have quietened.
void KeyLoop(int32_t userScreenTemp) {
  std::string userScreen = userScreenTemp != 0 ? entries::TempFileName(userScreenTemp) : std::string();
  UserScreenWatch watch{!userScreen.empty() && host::WatchName(userScreen)};
  bool show = true;
  for (;;) {
    if (show && !userScreen.empty()) {
      host::WatchSawName();  // what happened until now is shown by this pass
      // While the watch has seen nothing at all happen to the file, it is shown from the
      // bytes read from it last time.
      entries::ShowScreenFileAgain(userScreen, !host::WatchTouchedName());
    }
    const int wake = host::WatchDescriptor();
    const int reload = MillisecondsToReload();
    int wait = userScreen.empty() || host::WatchingName() ? -1 : kUnwatchedLook;
    if (reload >= 0 && (wait < 0 || reload < wait)) wait = reload;
    const std::string key = reload == 0 ? std::string() : base::UpperCase(console::WaitKey(wake, wait));
    if (key.empty()) {
      show = !host::WatchingName() || host::WatchSawName();
      if (MillisecondsToReload() == 0) {
        const int32_t shown = Reload(userScreenTemp);
        if (shown != userScreenTemp) {
          userScreenTemp = shown;
          userScreen = shown != 0 ? entries::TempFileName(shown) : std::string();
          if (watch.watching) host::EndWatch();
          watch.watching = !userScreen.empty() && host::WatchName(userScreen);
        }
        show = true;
      }
      continue;
    }
    show = true;
    if (key.size() != 1) continue;
    const int code = static_cast<uint8_t>(key[0]);
    RunKey(code);
    if (wad::IsEndKey(code)) return;
  }
}

}  // namespace player
