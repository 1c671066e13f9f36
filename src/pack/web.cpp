// wadpack web: the page that plays a presentation in a browser, written into a directory.
#include "pack/web.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/read_file.h"
#include "pack/container_file.h"
#include "pack/cp437_text.h"
#include "pack/exit_status.h"
#include "pack/html.h"
#include "pack/output_file.h"
#include "pack/source.h"

namespace pack {

// Fills a directory that a static web server can serve: the player's page files, copied from an
// installed or built set, and the container beside them. Web finds the set, settles the
// container's name, asks DirectoryRefusal whether anything stands in the way and leaves the
// writing to WritePage, which puts the container in before the page. Failures travel back to Web
// as message text, with "" for none. This list decides which set is complete, which names in the
// directory count as the page's own and what is copied, so the three stay in step.
const std::vector<std::string> kWebPageFiles = {"index.html",     "wadplay.js",    "wadplay.wasm",    "wadweb.css",
                                                "wadweb_page.js", "xterm/LICENSE", "xterm/xterm.css", "xterm/xterm.js"};

namespace {

// Must agree with the folder part of the names in kWebPageFiles: WritePage makes this directory
// before copying, and OtherFiles looks into no other.
constexpr char kSubdirectory[] = "xterm";

bool IsFile(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file counts; a directory of that name does
  // not.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool HoldsPage(const std::string& directory) {
  // One missing file rules the whole place out, so a page is never put together from two sets.
  return std::all_of(kWebPageFiles.begin(), kWebPageFiles.end(),
                     [&](const std::string& name) { return IsFile(directory + "/" + name); });
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  // readlink adds no closing zero, so the string below is made from the returned length. Where the
  // link cannot be read the result is "", and FindWebPage leaves this place out.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string executable(path, static_cast<size_t>(length));
  return executable.substr(0, executable.rfind('/'));
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // Trailing slashes are gone by now, so "shows/demo/" gives "demo". The path "/" gives "", which
  // Web refuses as a container name.
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The container's name in the directory: a container keeps its own; a manifest's is its
// name with ".wad" for ".manifest".
std::string ContainerName(const std::string& source) {
  const std::string name = BaseName(source);
  if (!IsManifestPath(source)) return name;
  // "shows/demo.manifest" becomes "demo.wad". A file named just ".manifest" becomes ".wad", which
  // Web refuses for its leading dot.
  return name.substr(0, name.size() - std::strlen(".manifest")) + ".wad";
}

bool Written(const std::string& name, const std::string& container) {
  return name == container || name == kSubdirectory ||
         std::find(kWebPageFiles.begin(), kWebPageFiles.end(), name) != kWebPageFiles.end();
}

// Names in the directory (and in its xterm/) that the page does not write: "" when none.
std::string OtherFiles(const std::string& directory, const std::string& container, bool& readable) {
  readable = true;
  std::vector<std::string> others;
  // Two passes: the directory itself, then its xterm/. Deeper levels are not searched; a foreign
  // folder is reported by its own name.
  for (const std::string& folder : {std::string(), std::string(kSubdirectory)}) {
    const std::string path = folder.empty() ? directory : directory + "/" + folder;
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) {
      // A missing xterm/ is normal in a directory that has not held the page yet. Other failures,
      // such as a plain file of that name, make the directory unreadable.
      if (!folder.empty() && errno == ENOENT) continue;
      readable = false;
      // With `readable` false the returned text is the reason, not a list of names, so the caller
      // must look at the flag first.
      return std::strerror(errno);
    }
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = folder.empty() ? name : folder + "/" + name;
      // Names starting with a dot count too, since only "." and ".." are skipped. The container
      // belongs at the top level, so no container name is passed for xterm/.
      if (!Written(relative, folder.empty() ? container : "")) others.push_back(VisibleText(relative));
    }
    closedir(listing);
  }
  if (others.empty()) return "";
  // readdir promises no order; sorting keeps the message the same from run to run.
  std::sort(others.begin(), others.end());
  std::string text = others[0];
  // At most five names are spelled out: with 7 others the text shows five and ends in " and 2
  // more".
  for (size_t i = 1; i < others.size() && i < 5; ++i) text += ", " + others[i];
  if (others.size() > 5) text += " and " + std::to_string(others.size() - 5) + " more";
  return text;
}

// Makes the directory unless it is there; `made` says whether this made it.
std::string MakeDirectory(const std::string& path, bool& made) {
  // Trying mkdir first, not looking first, makes `made` exact: it is true only if this call
  // created the directory, and WritePage removes only those.
  made = mkdir(path.c_str(), 0777) == 0;
  if (made) return "";
  // Saved at once, because the stat below may change errno.
  const int error = errno;
  struct stat status {};
  if (error == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return "";
  return "cannot make the directory " + VisibleText(path) + ": " +
         (error == EEXIST ? std::string("a file of that name is in the way") : std::strerror(error));
}

// The whole of a regular file; "" or why not, as a message ends.
std::string ReadWhole(const std::string& path, std::string& bytes) {
  host::FileRead file = host::ReadRegularFile(path, INT64_MAX);
  if (!file.read()) return file.Problem(INT64_MAX);
  bytes = std::move(file.bytes);
  return "";
}

// The template's two names: the container the page fetches and the title it shows.
std::string FilledIn(std::string page, const std::string& container, const std::string& title) {
  for (const auto& [field, value] : {std::pair{std::string("@WADWEB_CONTAINER@"), Escaped(container)},
                                     std::pair{std::string("@WADWEB_TITLE@"), Escaped(title)}}) {
    // The search goes on after the inserted value, so a file name that itself contains the
    // placeholder is not replaced again without end.
    for (size_t at = page.find(field); at != std::string::npos; at = page.find(field, at + value.size())) {
      page.replace(at, field.size(), value);
    }
  }
  return page;
}

// The container into the directory: a manifest built, a container copied once it reads whole.
std::string WriteContainer(const std::string& source, const std::string& target, std::ostream& err) {
  if (IsManifestPath(source)) {
    // Building straight into the target directory: no container is left beside the manifest.
    const ManifestFile file = ReadManifestFile(source, err);
    if (!file.readable) return "cannot read " + VisibleText(source);
    if (file.errors > 0) {
      return std::to_string(file.errors) + (file.errors == 1 ? " error" : " errors") + " in " + VisibleText(source);
    }
    return WriteContainerFile(file.manifest, target, {file.identity});
  }
  // The container is first read as a presentation to learn whether it is whole, then read again as
  // plain bytes, so the copy is the file itself and not a rebuilt one.
  const Presentation presentation = ReadPresentation(source, err, std::nullopt, HeadsKept::kWholeScreenImages);
  if (!presentation.usable || !presentation.complete) return VisibleText(source) + " is not a whole container";
  std::string bytes;
  if (const std::string failed = ReadWhole(source, bytes); !failed.empty())
    return "cannot read " + VisibleText(source) + ": " + failed;
  return WriteOutput(target, bytes, presentation.inputs);
}

}  // namespace

std::string FindWebPage() {
  std::vector<std::string> places;
  // The place relative to the program comes first: a program in /usr/bin looks in
  // /usr/bin/../share/wadplay/web, so an installed tree that was moved as a whole still finds its
  // page.
  if (const std::string here = ExecutableDirectory(); !here.empty()) places.push_back(here + "/../share/wadplay/web");
  places.push_back(WADPACK_WEB_INSTALLED_DIR);
  places.push_back(WADPACK_WEB_BUILT_DIR);
  for (const std::string& place : places) {
    // The first complete place wins; the order of the list is the order of preference.
    if (HoldsPage(place)) return place;
  }
  return "";
}

namespace {

// Why the page cannot go into the directory, or "" (also when it does not exist yet).
std::string DirectoryRefusal(const std::string& directory, const std::string& container, bool force) {
  struct stat status {};
  // Any failure of stat passes here, not only a missing directory; MakeDirectory then meets the
  // obstacle and names it.
  if (stat(directory.c_str(), &status) != 0) return "";
  if (!S_ISDIR(status.st_mode))
    return "cannot write the page into " + VisibleText(directory) + ": a file of that name is in the way";
  bool readable = true;
  const std::string others = OtherFiles(directory, container, readable);
  // Comes before the test of `force`: --force accepts other files, but not a directory whose
  // contents cannot be listed.
  if (!readable) return "cannot read the directory " + VisibleText(directory) + ": " + others;
  if (!others.empty() && !force) {
    return VisibleText(directory) + " holds other files (" + others + "); give --force to write the page there anyway";
  }
  return "";
}

// The container, then the page's files. "" or what went wrong, with what it left said.
std::string WritePage(const std::string& page, const std::string& source, const std::string& directory,
                      const std::string& container, std::ostream& err) {
  bool madeDirectory = false;
  bool madeSubdirectory = false;
  std::string problem = MakeDirectory(directory, madeDirectory);
  // Each step runs only if the ones before it succeeded, and a step not reached leaves its flag
  // false, so the clean-up below does not touch what it did not make.
  if (problem.empty()) problem = MakeDirectory(directory + "/" + kSubdirectory, madeSubdirectory);
  if (problem.empty()) problem = WriteContainer(source, directory + "/" + container, err);
  // Every file is replaced whole or not at all: until the container is in, nothing has changed,
  // and directories made for it go again.
  if (!problem.empty()) {
    // The inner directory goes first because rmdir removes only empty ones. For the same reason a
    // directory that has gained other content meanwhile stays.
    if (madeSubdirectory) rmdir((directory + "/" + kSubdirectory).c_str());
    if (madeDirectory) rmdir(directory.c_str());
    return problem + "; nothing written into " + VisibleText(directory);
  }
  for (const std::string& name : kWebPageFiles) {
    std::string bytes;
    if (const std::string failed = ReadWhole(page + "/" + name, bytes); !failed.empty()) {
      problem = "cannot read " + VisibleText(page + "/" + name) + ": " + failed;
    } else {
      // Only index.html has its placeholders filled; the other files are copied byte for byte. The
      // title is the source's own name, so a page built from demo.manifest shows that name while
      // it fetches demo.wad.
      if (name == "index.html") bytes = FilledIn(bytes, container, BaseName(source));
      problem = WriteOutput(directory + "/" + name, bytes, {});
    }
    // From here on nothing is undone: the container and the files already copied stay, and the
    // message says the page is incomplete.
    if (!problem.empty()) return problem + "; the page in " + VisibleText(directory) + " is not complete";
  }
  return "";
}

}  // namespace

int Web(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // `arguments` lacks the command name. RunWadpack passes two, or three with --force in front, and
  // the indexes below rely on that.
  const bool force = arguments.size() == 3 && arguments[0] == "--force";
  const std::string& source = arguments[force ? 1 : 0];
  const std::string& directory = arguments[force ? 2 : 1];
  const std::string page = FindWebPage();
  if (page.empty()) {
    err << "wadpack: the page's files are not installed (looked in " << VisibleText(WADPACK_WEB_INSTALLED_DIR)
        << " and " << VisibleText(WADPACK_WEB_BUILT_DIR) << "; cmake --workflow --preset web builds them)\n";
    return kFailure;
  }
  const std::string container = ContainerName(source);
  // A name such as index.html or xterm would collide with the page's own. The second argument is
  // "" because Written given the container's name would match it with itself and refuse every one.
  if (container.empty() || container[0] == '.' || Written(container, "")) {
    err << "wadpack: " << VisibleText(source) << ": the page cannot serve a container named " << VisibleText(container)
        << "; rename it\n";
    return kFailure;
  }
  std::string problem = DirectoryRefusal(directory, container, force);
  // Runs only when the directory was not refused, so a refusal leaves the disk as it was.
  if (problem.empty()) problem = WritePage(page, source, directory, container, err);
  if (!problem.empty()) {
    err << "wadpack: " << problem << "\n";
    return kFailure;
  }
  const std::string shown = VisibleText(directory);
  out << "wadpack: wrote " << shown << "/index.html, the player and " << VisibleText(container) << " beside it\n"
      << "Serve " << shown << " with any static web server (on this machine: python3 -m http.server -d " << shown
      << ") and point a browser at its index.html; opened as a file, the page cannot load the player.\n";
  return kSuccess;
}

}  // namespace pack
