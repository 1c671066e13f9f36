// The watch is an inotify watch on the current directory, not on the file: a watch on the
// file would follow the old inode when another file is renamed over the name.
#include "host/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct Watch {
  int descriptor = -1;
  std::string name;
};
Watch watch;

}  // namespace

bool WatchName(const std::string& name) {
  EndWatch();
  const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return false;
  if (inotify_add_watch(descriptor, ".", kEvents | IN_ONLYDIR) < 0) {
    close(descriptor);
    return false;
  }
  watch.descriptor = descriptor;
  watch.name = name;
  return true;
}

int WatchDescriptor() { return watch.descriptor; }

bool WatchSawName() {
  if (watch.descriptor < 0) return false;
  bool saw = false;
  bool lost = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(watch.descriptor, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      const char* name = events + at + sizeof event;
      if (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        saw = true;
        lost = lost || (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF)) != 0;
      } else if (event.len > 0 && std::strncmp(name, watch.name.c_str(), event.len) == 0) {
        saw = true;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  // A directory that went away has no names to watch; names are still looked up in it, so
  // the caller falls back to looking at the file now and then.
  if (lost) EndWatch();
  return saw;
}

void EndWatch() {
  if (watch.descriptor >= 0) close(watch.descriptor);
  watch = Watch{};
}

}  // namespace host
