// The private copy is written into a file that never has a name (host/private_file.h); the
// player reads it through that descriptor until the next one takes its place, so an author's
// save never changes what is playing until it has been checked.
#include "player/live.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/fault.h"
#include "host/private_file.h"
#include "host/replace.h"
#include "host/watch.h"
#include "pack/container_file.h"
#include "pack/cp437_text.h"
#include "pack/output_file.h"
#include "pack/source.h"

namespace player {
namespace {

using Clock = std::chrono::steady_clock;

// Editors write a file several times for one save (a backup, the text, its attributes), all
// at once: the presentation is made again once the events have paused kSettle, or kQuiet
// while a source is still open for writing (its writer may write more before it closes it),
// and at the latest kLongest after the first, so that saves that keep coming still show.
constexpr auto kSettle = std::chrono::milliseconds(4);
constexpr auto kQuiet = std::chrono::milliseconds(100);
constexpr auto kLongest = std::chrono::milliseconds(300);

struct LiveState {
  bool live = false;
  bool manifest = false;
  bool watch = false;
  std::string source;           // the manifest or container, as named
  host::FileHandle built = -1;  // the copy made and not yet taken by OpenPlayed
  // The manifest and the files it was built from, as that copy was made: what plays from it
  // guards them from its own exports.
  std::vector<host::FileIdentity> builtFrom;
  bool manifestRead = false;  // the manifest itself was read, the last time it was built
  bool pending = false;       // a source changed since the last reload
  Clock::time_point first{};  // the first and the last event since
  Clock::time_point last{};
};
LiveState live;

std::string Shown(const std::string& path) { return pack::VisibleText(path); }

// The packer's lines, with the player's name where the packer names itself.
std::string AsPlayerSays(const std::string& text) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("wadpack: ")) line.replace(0, 9, "wadplay: ");
    out += line + "\n";
  }
  return out;
}

std::string FirstLine(const std::string& text) { return AsPlayerSays(text.substr(0, text.find('\n'))); }

std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Keeps `file` as the copy to play, closing one made before and not taken.
void Keep(host::FileHandle file) {
  if (live.built >= 0) host::Close(live.built);
  live.built = file;
}

std::string NoPrivateFile() {
  return std::string("wadplay: cannot make a private file in the temporary directory: ") + std::strerror(errno);
}

// Builds the manifest into a private copy. "" or the first problem; every message on `err`.
// Every file the manifest names is watched from now, those it could not read included, so
// that the save that mends a failed build is seen too.
std::string BuildManifest(std::ostream& err) {
  std::ostringstream said;
  const pack::ManifestFile file = pack::ReadManifestFile(live.source, said);
  if (live.watch) {
    std::vector<std::string> sources = {live.source};
    sources.insert(sources.end(), file.manifest.named.begin(), file.manifest.named.end());
    host::WatchSources(sources);
  }
  // Warnings of a manifest that builds are not shown: the screen is about to be taken.
  if (!file.readable || file.errors > 0) err << AsPlayerSays(said.str());
  live.manifestRead = file.readable;
  if (!file.readable) return Trimmed(FirstLine(said.str()));
  if (file.errors > 0) {
    err << "wadplay: " << file.errors << (file.errors == 1 ? " error" : " errors") << " in " << Shown(live.source)
        << "; nothing played\n";
    const auto first = std::find_if(file.manifest.diagnostics.begin(), file.manifest.diagnostics.end(),
                                    [](const pack::Diagnostic& diagnostic) { return diagnostic.error; });
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "x" + a temporary string.
    std::string message = Shown(live.source);
    if (first->line > 0) {
      message += ':';
      message += std::to_string(first->line);
    }
    message += ": ";
    message += first->message;
    return message;
  }
  const host::FileHandle copy = host::CreatePrivateFile();
  if (copy < 0) {
    err << NoPrivateFile() << "\n";
    return NoPrivateFile();
  }
  if (std::string problem = pack::WriteContainerInto(file.manifest, copy, "the private copy"); !problem.empty()) {
    host::Close(copy);
    err << "wadplay: " << problem << "\n";
    return "wadplay: " + problem;
  }
  Keep(copy);
  live.builtFrom = {file.identity};
  for (const pack::Item& item : file.manifest.items) live.builtFrom.push_back({item.source.device, item.source.inode});
  return "";
}

// Copies the container as it stands now: the copy is what plays, whatever is written over the
// container later. A copy that fails leaves the container itself to be opened, and faulted on.
host::FileHandle CopyOfContainer(const std::string& container) {
  const host::FileHandle from = host::OpenForReading(container);
  // The container itself is what no export may replace, not the copy.
  host::GuardFile(from);
  struct stat status {};
  const host::FileHandle to = fstat(from, &status) == 0 && S_ISREG(status.st_mode) ? host::CreatePrivateFile() : -1;
  if (to < 0 || !pack::CopyRange(from, 0, status.st_size, to).problem.empty()) {
    if (to >= 0) host::Close(to);
    return from;
  }
  host::Close(from);
  return to;
}

}  // namespace

bool IsManifest(const std::string& path) { return pack::IsManifestPath(path); }

std::optional<std::string> BeginLive(const PlayerSettings& settings, std::ostream& err) {
  EndLive();
  const std::string& path = settings.containerPath;
  live.manifest = !path.empty() && IsManifest(path);
  live.watch = settings.watch;
  live.live = live.manifest || live.watch;
  if (!live.live) return "";
  live.source =
      path.empty() ? settings.containerName.substr(0, settings.containerName.find_last_not_of(' ') + 1) : path;
  if (live.manifest) {
    const std::string problem = BuildManifest(err);
    if (problem.empty() || (live.watch && live.manifestRead)) return problem;
    return std::nullopt;
  }
  host::WatchSources({live.source});
  return "";
}

host::FileHandle OpenPlayed(const std::string& path) {
  if (!live.live) {
    const host::FileHandle file = host::OpenForReading(path);
    host::GuardFile(file);
    return file;
  }
  if (!live.manifest) return CopyOfContainer(path);
  // A built copy has no name to guard; what it was built from has.
  host::GuardFiles(live.builtFrom);
  const host::FileHandle built = live.built;
  live.built = -1;
  if (built < 0) fault::RaiseFault(fault::kFileNotFound);
  return built;
}

std::string RebuildLive() {
  if (!live.manifest) return "";
  std::ostringstream ignored;
  return BuildManifest(ignored);
}

int MillisecondsToReload() {
  if (!live.watch) return -1;
  if (host::WatchSawSources()) {
    const Clock::time_point now = Clock::now();
    if (!live.pending) live.first = now;
    live.pending = true;
    live.last = now;
  }
  if (!live.pending) return -1;
  const auto pause = host::WatchSourceBeingWritten() ? kQuiet : kSettle;
  const Clock::time_point due = std::min(live.last + pause, live.first + kLongest);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + (left > 0 ? 1 : 0), 0, 1000));
}

void ReloadStarting() { live.pending = false; }

void EndLive() {
  if (live.built >= 0) host::Close(live.built);
  host::EndSourceWatch();
  live = LiveState{};
}

}  // namespace player
