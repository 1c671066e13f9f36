// One inotify instance. Names are watched through their directory, not as files: a watch on
// a file would follow the old inode when another file is renamed over the name.
#include "host/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace host {
namespace {

constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

enum class Kind { kName, kSource };

// One watched name: a name in the directory watched as `descriptor`, or, with an empty name,
// everything that happens to the file watched as `descriptor`.
struct Watched {
  int descriptor;
  std::string name;
  Kind kind;
  // A source written (or made) and not yet closed: its writer may not be done.
  bool writing = false;
};

struct Watch {
  int instance = -1;
  std::vector<Watched> watched;
  bool sawName = false;
  bool sawSources = false;
  // Anything at all happened to the name, a write to it still open included, since the last
  // WatchTouchedName: what was read from the file may no longer be what it holds.
  bool touchedName = true;
};
Watch watch;

bool Opened() {
  if (watch.instance < 0) watch.instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return watch.instance >= 0;
}

// Ends the watches no name uses any more, and the instance when none is left.
void Prune(const std::vector<Watched>& before) {
  for (const Watched& old : before) {
    const bool used = std::any_of(watch.watched.begin(), watch.watched.end(),
                                  [&](const Watched& now) { return now.descriptor == old.descriptor; });
    if (!used && watch.instance >= 0) inotify_rm_watch(watch.instance, old.descriptor);
  }
  if (watch.watched.empty() && watch.instance >= 0) {
    close(watch.instance);
    watch = Watch{};
  }
}

void Forget(Kind kind) {
  const std::vector<Watched> before = watch.watched;
  std::erase_if(watch.watched, [&](const Watched& entry) { return entry.kind == kind; });
  Prune(before);
}

void Note(Kind kind) { (kind == Kind::kName ? watch.sawName : watch.sawSources) = true; }

// A directory that went away has no names to watch; names are still looked up in it, so the
// user screen falls back to being looked at now and then, and a source is watched again when
// the presentation is next built.
void ReadEvents() {
  if (watch.instance < 0) return;
  std::vector<int> lost;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(watch.instance, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: all read
    // A read returns every event that fits: one that left room for the longest event took
    // them all, and the read that would only say EAGAIN is saved. An event that comes after
    // it wakes the wait on the descriptor as any other does.
    const bool all = static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof events;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      const char* name = events + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        watch.sawName = true;
        watch.sawSources = true;
        watch.touchedName = true;
        continue;
      }
      // A write to a file still open is no change to show yet (the file is shown once it is
      // closed), but it does make what was read from it stale.
      const bool writtenOnly = (event.mask & kEvents) == 0;
      const bool gone = (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF)) != 0;
      if (gone) lost.push_back(event.wd);
      for (Watched& entry : watch.watched) {
        if (entry.descriptor != event.wd) continue;
        const bool directoryItself = (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
        if (entry.name.empty() || directoryItself ||
            (event.len > 0 && std::strncmp(name, entry.name.c_str(), event.len) == 0)) {
          if (entry.kind == Kind::kName) watch.touchedName = true;
          // A source is loaded again after any change, a write still open included: the
          // loader waits longer while it is open (WatchSourceBeingWritten).
          if (!writtenOnly || directoryItself || entry.kind == Kind::kSource) Note(entry.kind);
          if (event.mask & (IN_MODIFY | IN_CREATE)) entry.writing = true;
          if (directoryItself || (event.mask & (IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE)) != 0) {
            entry.writing = false;
          }
        }
      }
    }
    if (all) break;
  }
  if (lost.empty()) return;
  const std::vector<Watched> before = watch.watched;
  std::erase_if(watch.watched, [&](const Watched& entry) {
    return std::find(lost.begin(), lost.end(), entry.descriptor) != lost.end();
  });
  Prune(before);
}

}  // namespace

bool WatchName(const std::string& name) {
  Forget(Kind::kName);
  if (!Opened()) return false;
  const int descriptor = inotify_add_watch(watch.instance, ".", kEvents | IN_MODIFY | IN_ONLYDIR);
  if (descriptor < 0) {
    Prune({});
    return false;
  }
  watch.watched.push_back({descriptor, name, Kind::kName});
  watch.sawName = false;
  watch.touchedName = true;
  return true;
}

bool WatchingName() {
  return std::any_of(watch.watched.begin(), watch.watched.end(),
                     [](const Watched& entry) { return entry.kind == Kind::kName; });
}

int WatchDescriptor() { return watch.instance; }

bool WatchSawName() {
  ReadEvents();
  const bool saw = watch.sawName;
  watch.sawName = false;
  return saw;
}

bool WatchTouchedName() {
  const bool touched = watch.touchedName || !WatchingName();
  watch.touchedName = false;
  return touched;
}

void EndWatch() { Forget(Kind::kName); }

void WatchSources(const std::vector<std::string>& paths) {
  const std::vector<Watched> before = watch.watched;
  std::erase_if(watch.watched, [](const Watched& entry) { return entry.kind == Kind::kSource; });
  if (Opened()) {
    for (const std::string& path : paths) {
      const size_t slash = path.rfind('/');
      const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      // Added to the events the directory is watched for already: the user screen's name
      // may be watched in it for writes too.
      const int inDirectory =
          inotify_add_watch(watch.instance, directory.c_str(), kEvents | IN_MODIFY | IN_ONLYDIR | IN_MASK_ADD);
      if (inDirectory >= 0) watch.watched.push_back({inDirectory, name, Kind::kSource});
      // The file itself: a link to a file in another directory is written there.
      const int itself =
          inotify_add_watch(watch.instance, path.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF);
      if (itself >= 0 && itself != inDirectory) watch.watched.push_back({itself, "", Kind::kSource});
    }
  }
  Prune(before);
}

bool WatchSawSources() {
  ReadEvents();
  const bool saw = watch.sawSources;
  watch.sawSources = false;
  return saw;
}

bool WatchSourceBeingWritten() {
  return std::any_of(watch.watched.begin(), watch.watched.end(),
                     [](const Watched& entry) { return entry.kind == Kind::kSource && entry.writing; });
}

void EndSourceWatch() { Forget(Kind::kSource); }

}  // namespace host
