// Laying out, writing and reading back containers.
#include "pack/container_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "base/text.h"
#include "pack/cp437_text.h"
#include "wad/container.h"
#include "wad/format.h"

namespace pack {
namespace {

constexpr size_t kHeaderBytes = wad::kHeaderBytes;
constexpr size_t kDirectoryEntryBytes = wad::kEntryBytes;
constexpr size_t kKeyRecordBytes = wad::kKeyBytes;
constexpr size_t kMagicBytes = wad::kMagicBytes;

void PutLittleEndian(std::string& out, int64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// Zero filler survives the blank trimming that FIRSTCMD fields get (see the manifest checks).
std::string Field(const std::string& text, size_t width) {
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.resize(width, '\0');
  return field;
}

std::string KeyDefData(const std::vector<KeyDefinition>& keys) {
  std::string data;
  PutLittleEndian(data, static_cast<int64_t>(keys.size()), 2);
  data.resize(kKeyRecordBytes, '\0');
  for (const KeyDefinition& key : keys) {
    PutLittleEndian(data, key.keyCode, 2);
    PutLittleEndian(data, key.behaviour, 2);
    data += key.rawDs1.empty() ? Field(key.ds1, wad::kDs1Bytes) : key.rawDs1;
    data += key.rawDs2.empty() ? Field(key.ds2, wad::kDs2Bytes) : key.rawDs2;
  }
  return data;
}

// Bytes from a 0-based offset; fewer, or none, where the file ends.
struct OpenContainer {
  std::ifstream in;
  int64_t size = 0;
};

std::string ReadAt(OpenContainer& file, int64_t offset, size_t count) {
  if (offset < 0 || offset >= file.size) return "";
  const auto available = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), file.size - offset));
  std::string bytes(available, '\0');
  file.in.clear();
  file.in.seekg(offset);
  file.in.read(bytes.data(), static_cast<std::streamsize>(available));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.in.gcount(), 0)));
  return bytes;
}

void ReadKeyTable(OpenContainer& file, const ListedEntry& keydef, Listing& listing) {
  const int64_t header = static_cast<int64_t>(keydef.position) - 1;
  const std::string count = ReadAt(file, header, 2);
  if (keydef.position < 1 || count.size() < 2) {
    listing.problems.push_back("the KEYDEF header at position " + std::to_string(keydef.position) +
                               " lies outside the file");
    return;
  }
  const int16_t records = base::ReadInt16(count.data());
  if (records > wad::kMaxKeys) {
    listing.problems.push_back("KEYDEF holds " + std::to_string(records) +
                               " key definitions; the player stops with a fault after " +
                               std::to_string(wad::kMaxKeys));
  }
  for (int n = 1; n <= std::min<int>(records, wad::kMaxKeys); ++n) {
    const std::string record = ReadAt(file, header + static_cast<int64_t>(kKeyRecordBytes) * n, kKeyRecordBytes);
    if (record.size() < kKeyRecordBytes) {
      listing.problems.push_back("KEYDEF claims " + std::to_string(records) +
                                 " key definitions; the file ends inside " + "number " + std::to_string(n));
      return;
    }
    const wad::KeyDef key = wad::DecodeKeyDef(record.data());
    listing.keys.push_back({key.keyCode, key.behaviorCode, std::string(key.ds1.data(), key.ds1.size()),
                            std::string(key.ds2.data(), key.ds2.size())});
  }
}

}  // namespace

std::string ContainerBytes(const Manifest& manifest) {
  std::vector<std::pair<std::string, const std::string*>> entries;
  const std::string keydef = KeyDefData(manifest.keys);
  entries.emplace_back(wad::kKeyDefName, &keydef);
  for (const Item& item : manifest.items) entries.emplace_back(item.name, &item.data);

  std::string out = wad::kMagic;
  PutLittleEndian(out, static_cast<int64_t>(entries.size()), kHeaderBytes - kMagicBytes);
  // Positions are 1-based: the first data byte follows the header and the directory.
  int64_t position = static_cast<int64_t>(kHeaderBytes + kDirectoryEntryBytes * entries.size()) + 1;
  for (const auto& [name, data] : entries) {
    std::string field = name;
    field.resize(wad::kNameBytes, ' ');
    out += field;
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, static_cast<int64_t>(data->size()), 4);
    PutLittleEndian(out, position, 4);
    position += static_cast<int64_t>(data->size());
  }
  for (const auto& entry : entries) out += *entry.second;
  return out;
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".wadpack-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + path + ": " + std::strerror(errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      const std::string reason = std::strerror(errno);
      std::remove(temporary.c_str());
      return "cannot write " + path + ": " + reason;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return "cannot write " + path + ": " + reason;
  }
  return "";
}

Listing ReadListing(const std::string& path) {
  Listing listing;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    listing.problems.push_back(std::string("cannot open: ") + std::strerror(errno));
    return listing;
  }
  // A device or a pipe has no end to read up to.
  if (!S_ISREG(status.st_mode)) {
    listing.problems.push_back("not a regular file");
    return listing;
  }
  OpenContainer file{std::ifstream(path, std::ios::binary), status.st_size};
  if (!file.in) {
    listing.problems.push_back(std::string("cannot open: ") + std::strerror(errno));
    return listing;
  }
  listing.fileSize = file.size;

  const std::string header = ReadAt(file, 0, kHeaderBytes);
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
  if (listing.entryCount < 1 || listing.entryCount > wad::kMaxEntries) {
    listing.problems.push_back("the header lists " + std::to_string(listing.entryCount) +
                               " entries; the player takes 1 to " + std::to_string(wad::kMaxEntries));
    return listing;
  }
  for (int32_t i = 1; i <= listing.entryCount; ++i) {
    const std::string record = ReadAt(file, static_cast<int64_t>(wad::EntryPosition(i)) - 1, kDirectoryEntryBytes);
    if (record.size() < kDirectoryEntryBytes) {
      listing.problems.push_back("the header lists " + std::to_string(listing.entryCount) +
                                 " entries; the file ends inside entry " + std::to_string(i));
      break;
    }
    const wad::WadEntry entry = wad::DecodeEntry(record.data());
    const int32_t size = entry.size;
    const int32_t position = entry.dataPosition;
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
    if (entry.name == wad::kKeyDefName) keydef = &entry;
  }
  if (keydef) {
    ReadKeyTable(file, *keydef, listing);
  } else {
    listing.problems.push_back("no KEYDEF entry: the player stops at once");
  }
  return listing;
}

Extracted ExtractNamedEntry(const std::string& path, const std::string& cp437Name) {
  Extracted result;
  const Listing listing = ReadListing(path);
  const ListedEntry* found = nullptr;
  std::string otherCase;
  for (const ListedEntry& entry : listing.entries) {
    if (entry.name == cp437Name) found = &entry;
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
  if (!found->dataPresent) {
    result.problem = "the data of entry " + std::to_string(found->index) + " lies past the end of the file";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  OpenContainer file{std::move(in), listing.fileSize};
  result.data = ReadAt(file, static_cast<int64_t>(found->position) - 1, static_cast<size_t>(found->size));
  if (result.data->size() != static_cast<size_t>(found->size)) {
    result.data.reset();
    result.problem = "cannot read the data of entry " + std::to_string(found->index);
  }
  return result;
}

}  // namespace pack
