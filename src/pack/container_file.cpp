// Laying out, writing and reading back containers.
#include "pack/container_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "pack/cp437_text.h"
#include "wad/container.h"
#include "wad/field_encoding.h"
#include "wad/format.h"

namespace pack {
namespace {

// Turns a manifest into container bytes and reads such bytes back. Writing checks every copied
// item first, then sends out the head, then each item's data at the place ContainerLayout gives
// it, and ends by committing or abandoning the output. Reading goes through ReadAt, which clips to
// the file's size, so a damaged directory yields a partial listing with its problems.
// FindNamedEntry picks from that listing, and ExtractEntry copies from the same open descriptor.
// Positions stored in a container count from 1 and file offsets from 0, hence the - 1 wherever one
// becomes the other.
constexpr size_t kHeaderBytes = wad::kHeaderBytes;
constexpr size_t kDirectoryEntryBytes = wad::kEntryBytes;
constexpr size_t kKeyRecordBytes = wad::kKeyBytes;
constexpr size_t kMagicBytes = wad::kMagicBytes;
constexpr int64_t kStreamBufferBytes = int64_t{1} << 17;

// The cast to unsigned keeps the bits of a negative value and makes the shift well defined. Bytes
// beyond `bytes` are dropped, so the value must fit: 300 in 2 bytes gives 2C 01.
void PutLittleEndian(std::string& out, int64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// The count is padded to the size of a whole record, so record n (from 1) starts at n *
// kKeyRecordBytes; ReadKeyTable depends on this.
std::string KeyDefData(const std::vector<KeyDefinition>& keys) {
  std::string data;
  PutLittleEndian(data, static_cast<int64_t>(keys.size()), 2);
  data.resize(kKeyRecordBytes, '\0');
  for (const KeyDefinition& key : keys) {
    PutLittleEndian(data, key.keyCode, 2);
    PutLittleEndian(data, key.behaviour, 2);
    // Raw fields win over the text ones and go in unpadded, so they must already have the full
    // field width, or every later record would shift.
    data += key.rawDs1.empty() ? wad::EncodeField(key.ds1, wad::kDs1Bytes) : key.rawDs1;
    data += key.rawDs2.empty() ? wad::EncodeField(key.ds2, wad::kDs2Bytes) : key.rawDs2;
  }
  return data;
}

// Bytes from a 0-based offset; fewer, or none, where the file ends.
std::string ReadAt(const ContainerHandle& file, int64_t offset, size_t count) {
  // Asking for 4 bytes at offset 8 of a 10-byte file gives 2. A failed read leaves `bytes` empty,
  // so callers judge by the length they get back.
  if (offset < 0 || offset >= file.size) return "";
  const auto available = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), file.size - offset));
  std::string bytes;
  ReadExact(file.descriptor, offset, bytes, available);
  return bytes;
}

void ReadKeyTable(const ContainerHandle& file, const ListedEntry& keydef, Listing& listing) {
  const int64_t header = static_cast<int64_t>(keydef.position) - 1;
  const std::string count = ReadAt(file, header, 2);
  // A position below 1 makes `header` negative, for which ReadAt returns nothing, so no byte is
  // read before the check reports it.
  if (keydef.position < 1 || count.size() < 2) {
    listing.problems.push_back("the KEYDEF header at position " + std::to_string(keydef.position) +
                               " lies outside the file");
    return;
  }
  // The count is a signed 16-bit number. A negative one makes `wanted` negative, the table read
  // empty and the loop below run zero times.
  const int16_t records = base::ReadInt16(count.data());
  if (records > wad::kMaxKeys) {
    listing.problems.push_back("KEYDEF holds " + std::to_string(records) +
                               " key definitions; the player stops with a fault after " +
                               std::to_string(wad::kMaxKeys));
  }
  // With too many records the first kMaxKeys are still listed, next to the problem just noted.
  const int wanted = std::min<int>(records, wad::kMaxKeys);
  // The records in one read: the first one follows the count's own record-sized slot.
  const std::string table = ReadAt(file, header + static_cast<int64_t>(kKeyRecordBytes),
                                   kKeyRecordBytes * static_cast<size_t>(std::max(wanted, 0)));
  for (int n = 1; n <= wanted; ++n) {
    // ReadAt may have clipped the table, so each record is checked to be whole before it is
    // decoded; the keys before the cut stay listed.
    if (table.size() < kKeyRecordBytes * static_cast<size_t>(n)) {
      listing.problems.push_back("KEYDEF claims " + std::to_string(records) +
                                 " key definitions; the file ends inside " + "number " + std::to_string(n));
      return;
    }
    const wad::KeyDef key = wad::DecodeKeyDef(table.data() + kKeyRecordBytes * static_cast<size_t>(n - 1));
    listing.keys.push_back({key.keyCode, key.behaviorCode, std::string(key.ds1.data(), key.ds1.size()),
                            std::string(key.ds2.data(), key.ds2.size())});
  }
}

}  // namespace

// KEYDEF is put first, so layout.positions[0] is its place and items[i] sits at positions[i + 1],
// a shift that WriteContainer uses too. Its data is appended straight after the directory, so the
// layout must place it there.
std::string ContainerHead(const Manifest& manifest) {
  std::vector<std::pair<std::string, int64_t>> entries;
  const std::string keydef = KeyDefData(manifest.keys);
  entries.emplace_back(wad::kKeyDefName, static_cast<int64_t>(keydef.size()));
  for (const Item& item : manifest.items) entries.emplace_back(item.name, item.size());
  const Layout layout = ContainerLayout(manifest);

  std::string out = wad::kMagic;
  // The count includes KEYDEF: a manifest of three items writes 4.
  PutLittleEndian(out, static_cast<int64_t>(entries.size()), kHeaderBytes - kMagicBytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string field = entries[i].first;
    // Pads a short name with blanks and cuts a long one, as every directory entry must have the
    // same length.
    field.resize(wad::kNameBytes, ' ');
    out += field;
    // Three 4-byte numbers follow the name: a zero, the data's size and its 1-based position.
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, entries[i].second, 4);
    PutLittleEndian(out, layout.positions[i], 4);
  }
  return out + keydef;
}

namespace {

// A negative `now` means that the copy ran out of bytes without the new size being known, which
// the message gives as "fewer".
std::string SizeChanged(const Item& item, int64_t now) {
  return VisibleText(item.path) + " changed size while it was packed: " + std::to_string(item.source.size) +
         " bytes when the manifest was read, " + (now < 0 ? "fewer" : std::to_string(now)) + " now";
}

// A file as the manifest found it, or why not.
std::string CheckSource(const Item& item) {
  struct stat status {};
  if (stat(item.source.path.c_str(), &status) != 0) {
    return "cannot read " + VisibleText(item.path) + ": " + std::strerror(errno);
  }
  // Identity is compared before size, so another file put under the same path is caught even when
  // it is equally long.
  if (status.st_dev != item.source.device || status.st_ino != item.source.inode) {
    return VisibleText(item.path) + " was replaced while it was packed";
  }
  return status.st_size == item.source.size ? "" : SizeChanged(item, status.st_size);
}

// What went wrong in a copy from `source` to `target`, or "".
std::string CopyProblem(const Copied& copied, const std::string& source, const std::string& target) {
  // `writing` tells which side of the copy failed, and so which of the two names belongs in the
  // message.
  if (copied.problem.empty()) return "";
  return (copied.writing ? "cannot write " + VisibleText(target) : "cannot read " + VisibleText(source)) + ": " +
         copied.problem;
}

// Copies the item's file, exactly the size the directory gives it.
std::string CopySource(const Item& item, int to, const std::string& target) {
  // O_NONBLOCK keeps the open from waiting should the path have become a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  const int from = open(item.source.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return "cannot read " + VisibleText(item.path) + ": " + std::strerror(errno);
  const Copied copied = CopyRange(from, 0, item.source.size, to);
  std::string problem = CopyProblem(copied, item.path, target);
  // The file can still change after CheckSource, and the head with its size is already written. A
  // shorter file shows as endedEarly; a longer one is found by trying one byte past the end: for a
  // size of 100, a byte at offset 100 means it grew.
  if (copied.endedEarly) {
    problem = SizeChanged(item, -1);
  } else if (char more = 0; problem.empty() && pread(from, &more, 1, item.source.size) == 1) {
    struct stat status {};
    fstat(from, &status);
    problem = SizeChanged(item, status.st_size);
  }
  close(from);
  return problem;
}

}  // namespace

namespace {

// With `into` at 0 or more, the output is a duplicate of that descriptor, written in place.
std::string WriteContainer(const Manifest& manifest, const std::string& outPath, std::vector<FileIdentity> inputs,
                           int into) {
  // The items' identities join `inputs`, so that OpenOutput can refuse an output that is one of
  // the listed files.
  for (const Item& item : manifest.items) {
    inputs.push_back({item.source.device, item.source.inode});
    // Before anything is written, also where the output is a device written in place.
    if (const std::string problem = item.copied ? CheckSource(item) : ""; !problem.empty()) return problem;
  }
  Output output;
  output.target = outPath;
  // The duplicate can be closed while the caller's `into` stays open. Both share one file offset,
  // so writing starts where `into` stands.
  output.descriptor = into >= 0 ? fcntl(into, F_DUPFD_CLOEXEC, 0) : -1;
  if (into >= 0 && output.descriptor < 0) return "cannot write " + VisibleText(outPath) + ": " + std::strerror(errno);
  if (std::string problem = into >= 0 ? "" : OpenOutput(outPath, inputs, output); !problem.empty()) return problem;
  const std::string head = ContainerHead(manifest);
  const Layout layout = ContainerLayout(manifest);
  std::string problem = WriteAll(output.descriptor, head.data(), head.size());
  if (!problem.empty()) problem = "cannot write " + VisibleText(outPath) + ": " + problem;
  // `written` is the 0-based offset reached. After 500 bytes, an item at position 513 gets 513 - 1
  // - 500 = 12 zeros. The layout must never place an item before `written`, as a negative
  // difference would become a huge size.
  auto written = static_cast<int64_t>(head.size());
  for (size_t i = 0; i < manifest.items.size() && problem.empty(); ++i) {
    const Item& item = manifest.items[i];
    // The zeros before a large stored file are written, not sought past: a device or a FIFO
    // written in place cannot seek.
    const std::string padding(static_cast<size_t>(layout.positions[i + 1] - 1 - written), '\0');
    std::string failed = WriteAll(output.descriptor, padding.data(), padding.size());
    if (failed.empty() && item.copied) {
      // CopySource returns a finished message, which goes to `problem` as it is; `failed` holds a
      // bare reason that gets its prefix below.
      problem = CopySource(item, output.descriptor, outPath);
    } else if (failed.empty()) {
      failed = WriteAll(output.descriptor, item.data.data(), item.data.size());
    }
    if (!failed.empty()) problem = "cannot write " + VisibleText(outPath) + ": " + failed;
    written = layout.positions[i + 1] - 1 + item.size();
  }
  // A head or item that failed part way leaves an unusable container, so only a complete one
  // reaches CommitOutput, whose own failure is returned as well.
  if (!problem.empty()) {
    AbandonOutput(output);
    return problem;
  }
  return CommitOutput(output, inputs);
}

}  // namespace

// The -1 makes WriteContainer open the output itself, with the check against `inputs`.
std::string WriteContainerFile(const Manifest& manifest, const std::string& outPath, std::vector<FileIdentity> inputs) {
  return WriteContainer(manifest, outPath, std::move(inputs), -1);
}

std::string WriteContainerInto(const Manifest& manifest, int into, const std::string& shownName) {
  return WriteContainer(manifest, shownName, {}, into);
}

// A bad magic, a short header or an impossible count ends the listing at once, since nothing after
// them can be located. Later damage is noted and reading goes on.
Listing ReadListing(const ContainerHandle& file) {
  Listing listing;
  listing.fileSize = file.size;

  const std::string header = ReadAt(file, 0, kHeaderBytes);
  // The magic is tested before the header's length, so a tiny file of another kind is reported as
  // having the wrong magic, not as cut short.
  if (header.size() >= kMagicBytes && header.substr(0, kMagicBytes) != wad::kMagic) {
    listing.problems.push_back("wrong magic \"" + Visible(header.substr(0, kMagicBytes)) +
                               "\": a container starts with " + wad::kMagic);
    return listing;
  }
  if (header.size() < kHeaderBytes) {
    listing.problems.push_back("short header: " + std::to_string(header.size()) +
                               " bytes, where a container starts with " + std::to_string(kHeaderBytes) + " (" +
                               wad::kMagic + " and the entry count)");
    return listing;
  }
  listing.entryCount = base::ReadInt32(header.data() + kMagicBytes);
  // The count must be bounded before it sizes the reserve and the directory read below.
  if (listing.entryCount < 1 || listing.entryCount > wad::kMaxEntries) {
    listing.problems.push_back("the header lists " + std::to_string(listing.entryCount) +
                               " entries; the player takes 1 to " + std::to_string(wad::kMaxEntries));
    return listing;
  }
  listing.entries.reserve(static_cast<size_t>(listing.entryCount));
  // The whole directory in one read.
  const std::string directory = ReadAt(file, static_cast<int64_t>(wad::EntryPosition(1)) - 1,
                                       kDirectoryEntryBytes * static_cast<size_t>(listing.entryCount));
  for (int32_t i = 1; i <= listing.entryCount; ++i) {
    const size_t at = kDirectoryEntryBytes * static_cast<size_t>(i - 1);
    // Entries already read stay in the listing, and KEYDEF is still looked for among them.
    if (directory.size() < at + kDirectoryEntryBytes) {
      listing.problems.push_back("the header lists " + std::to_string(listing.entryCount) +
                                 " entries; the file ends inside entry " + std::to_string(i));
      break;
    }
    const wad::WadEntry entry = wad::DecodeEntry(directory.data() + at);
    const int32_t size = entry.size;
    const int32_t position = entry.dataPosition;
    // Widened to 64 bits, as position and size together can exceed 32. In a file of 100 bytes, 10
    // bytes at position 91 just fit (90 + 10 = 100); at position 92 they do not.
    const bool present = size >= 0 && position >= 1 && static_cast<int64_t>(position) - 1 + size <= file.size;
    listing.entries.push_back({i, wad::EntryName(entry), size, position, present});
    if (!present) {
      const std::string where = position < 1 || size < 0 ? " are no place in a file" : " lie past its end";
      listing.problems.push_back("entry " + std::to_string(i) + " \"" + Visible(wad::EntryName(entry)) + "\": its " +
                                 std::to_string(size) + " bytes at position " + std::to_string(position) + where);
    }
  }
  const ListedEntry* keydef = nullptr;
  for (const ListedEntry& entry : listing.entries) {
    // There is no break, so the last KEYDEF wins, as in FindNamedEntry. The pointer stays good
    // because ReadKeyTable adds only to the keys and problems.
    if (entry.name == wad::kKeyDefName) keydef = &entry;
  }
  if (keydef) {
    ReadKeyTable(file, *keydef, listing);
  } else {
    listing.problems.push_back("no KEYDEF entry: the player stops at once");
  }
  return listing;
}

// On success the handle stays open for later reads such as ExtractEntry's, and the caller has to
// close it.
Listing ReadListing(const std::string& path, ContainerHandle& handle) {
  if (std::string problem = OpenContainer(path, handle); !problem.empty()) {
    Listing listing;
    listing.problems.push_back(std::move(problem));
    return listing;
  }
  return ReadListing(handle);
}

Found FindNamedEntry(const Listing& listing, const std::string& cp437Name) {
  Found result;
  const ListedEntry* found = nullptr;
  std::string otherCase;
  for (const ListedEntry& entry : listing.entries) {
    if (entry.name == cp437Name) found = &entry;
    // Only a hint for the message: a name differing in case never counts as found.
    if (base::UpperCase(entry.name) == base::UpperCase(cp437Name)) otherCase = entry.name;
  }
  if (!found) {
    result.problem =
        listing.entries.empty() && !listing.problems.empty()
            ? listing.problems.front()
            : "no entry is named " + Visible(cp437Name) +
                  (otherCase.empty() ? "" : " (names are case-sensitive; there is " + Visible(otherCase) + ")");
    return result;
  }
  // Only the last entry of the name counts: if its data is cut off, an earlier whole one does not
  // stand in for it.
  if (!found->dataPresent) {
    result.problem = "the data of entry " + std::to_string(found->index) + " lies past the end of the file";
    return result;
  }
  result.entry = *found;
  return result;
}

std::string ExtractEntry(const ContainerHandle& container, const std::string& path, const ListedEntry& entry,
                         const std::string& outPath, std::ostream& out) {
  // The entry must have its data present, as FindNamedEntry ensures: a negative size would break
  // the buffer's size below.
  const int64_t offset = static_cast<int64_t>(entry.position) - 1;
  Copied copied;
  if (outPath == "-") {
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(entry.size, kStreamBufferBytes)));
    // An entry of 300000 bytes goes out as 131072, 131072 and 37856. A failing `out` also ends the
    // loop, which shows only in the stream's own state.
    for (int64_t done = 0; done < entry.size && out;) {
      const auto want = static_cast<size_t>(std::min<int64_t>(entry.size - done, kStreamBufferBytes));
      if (!ReadExact(container.descriptor, offset + done, buffer.data(), want)) {
        // ReadExact leaves errno at 0 when the file ended, which sets this apart from a read
        // error.
        copied = errno == 0 ? Copied{"ended early", false, true} : Copied{std::strerror(errno)};
        break;
      }
      out.write(buffer.data(), static_cast<std::streamsize>(want));
      done += static_cast<int64_t>(want);
    }
  } else {
    Output output;
    // The container's own identity is passed on, so that extracting cannot overwrite the file
    // being read.
    const std::vector<FileIdentity> inputs = {{container.device, container.inode}};
    if (std::string problem = OpenOutput(outPath, inputs, output); !problem.empty()) return problem;
    copied = CopyRange(container.descriptor, offset, entry.size, output.descriptor);
    if (copied.problem.empty()) return CommitOutput(output, inputs);
    AbandonOutput(output);
  }
  if (copied.endedEarly) return VisibleText(path) + " ended inside the data of entry " + std::to_string(entry.index);
  return CopyProblem(copied, path, outPath);
}

}  // namespace pack
