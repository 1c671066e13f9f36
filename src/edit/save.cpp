// Saving a document: over its file through a safe replacement, written through a symbolic
// link into the file it names and never over a change someone else made since the file was
// read; or beside it, for work that must be kept when the session ends unasked.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fault.h"
#include "edit/document.h"
#include "host/files.h"
#include "host/replace.h"
#include "pack/cp437_text.h"
#include "pack/output_file.h"

namespace edit {
namespace {

// Links followed at most, as the kernel follows them.
constexpr int kMostLinks = 40;
// FILE.save, FILE.save.1 ... FILE.save.999: a name is found long before these run out.
constexpr int kBesideNames = 1000;

FileStamp StampOfStat(const struct stat& info) {
  return FileStamp{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The name at the end of the links from `path`: the file a save writes, so that the
// replacement is made in that file's directory and the link stays a link. A link to a file
// not there yet names where that file is made.
std::string Followed(const std::string& path) {
  std::string at = path;
  for (int link = 0; link < kMostLinks; ++link) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return at;
    std::string next(target, static_cast<size_t>(length));
    const size_t slash = at.rfind('/');
    if (!next.starts_with('/') && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
    at = next;
  }
  return at;
}

FileStamp StampOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileStamp{};
  return StampOfStat(info);
}

std::string Failure(const std::string& path, int number) {
  const std::string shown = pack::VisibleText(path);
  if (number == fault::kPathFileAccessError || number == fault::kPermissionDenied) {
    return shown + " is read-only or not a regular file: not saved, the file is as it was";
  }
  if (number == fault::kDiskFull) return shown + ": the disk is full: not saved, the file is as it was";
  return shown + " cannot be written (fault " + std::to_string(number) + "): not saved, the file is as it was";
}

// Every cell of every row, two bytes each: for 25 rows, the 4000-byte cell dump the editor
// and the packer read as an image.
std::string CellDump(const Canvas& canvas) {
  std::string cells;
  cells.reserve(canvas.cells.size() * 2);
  for (const console::Cell& cell : canvas.cells) {
    cells += static_cast<char>(cell.character);
    cells += static_cast<char>(cell.attribute);
  }
  return cells;
}

// The file open as `descriptor`.
FileStamp StampOf(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return FileStamp{};
  return StampOfStat(info);
}

}  // namespace

std::string Save(Document& document, const Canvas& canvas) {
  const std::string target = Followed(document.path);
  // A file that is gone holds nothing to lose; one that is there and is not what was read
  // (or last written) was changed by someone else.
  const FileStamp now = StampOfPath(target);
  if (now.exists && now != document.stamp && now != document.refused) {
    document.refused = now;
    return pack::VisibleText(document.path) + " changed since it was opened: Ctrl-S again to overwrite";
  }
  std::string bytes;
  if (std::string problem = Encode(document, canvas, bytes); !problem.empty()) return problem;
  host::Replacement replacement;
  FileStamp written;
  try {
    replacement = host::BeginReplacement(target);
    if (!bytes.empty()) host::WriteAt(replacement.file, 1, bytes.data(), static_cast<int64_t>(bytes.size()));
    // The new file's own stamp: a rename keeps its device, inode, size and time.
    written = StampOf(replacement.file);
    host::CommitReplacement(replacement);
  } catch (const fault::Fault& raised) {
    host::AbandonReplacement(replacement);
    return Failure(document.path, raised.number);
  }
  document.bytes = bytes;
  document.exists = true;
  document.canvas = canvas;
  document.stamp = written;
  document.refused = FileStamp{};
  return "";
}

std::string SaveAs(Document& document, const Canvas& canvas, const std::string& path) {
  Document next = document;
  next.path = path;
  next.form = FormOfPath(path);
  if (next.form != document.form) {
    // Nothing of the old form's file is kept: the new one is written afresh.
    next.bytes.clear();
    next.exists = false;
    next.rawCells = false;
    next.sauce.clear();
  }
  const FileStamp there = StampOfPath(Followed(path));
  // The file being edited, under any name, is saved as Ctrl-S saves it.
  if (there.exists && there != document.stamp && document.replaceAsked != path) {
    document.replaceAsked = path;
    return pack::VisibleText(path) + " is there: Ctrl-W and the same name again replace it";
  }
  document.replaceAsked.clear();
  if (there != document.stamp) next.stamp = there;  // replacing it was asked for
  next.refused = FileStamp{};
  if (std::string problem = Save(next, canvas); !problem.empty()) return problem;
  next.shownFirst = next.form == Form::kAnsi ? document.shownFirst : 0;
  document = next;
  return "";
}

std::string SaveBeside(const Document& document, const Canvas& canvas, std::string& written) {
  std::string bytes;
  // What the file's form cannot say is kept as cells.
  if (!Encode(document, canvas, bytes).empty()) bytes = CellDump(canvas);
  const std::string stem = document.path + ".save";
  for (int number = 0; number < kBesideNames; ++number) {
    const std::string name = number == 0 ? stem : stem + "." + std::to_string(number);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (file < 0 && errno == EEXIST) continue;
    if (file < 0) return pack::VisibleText(name) + ": " + std::strerror(errno);
    std::string failed = pack::WriteAll(file, bytes.data(), bytes.size());
    if (close(file) != 0 && failed.empty() && errno != EINTR) failed = std::strerror(errno);
    if (!failed.empty()) {
      // Half a drawing would pass for the whole one: none is left.
      unlink(name.c_str());
      return pack::VisibleText(name) + ": " + failed;
    }
    written = name;
    return "";
  }
  return pack::VisibleText(stem) + " and " + std::to_string(kBesideNames - 1) + " more names are taken";
}

}  // namespace edit
