// The packer against its anchors, side by side in the same run: build and extract of one
// large file against cp of it, unpack of that container against cp -r of its sources, and
// show and html of a 2000-entry container against a 3-entry one; the peak resident memory
// of each run of the packer.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

void WriteRandomFile(const std::string& path, int64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteRandomBytes(out, size, 11);
  if (!out) Fail("cannot write " + path);
}

// The user screen, a few keys, and entries of 16 bytes up to `entries` in all.
std::string ViewContainer(int entries) {
  const std::vector<ts::KeyRecord> keys = {Key('A', 1, "USERSCRN"), Key('A', 9), Key('B', 5, "", "~2Hello")};
  std::vector<ts::Entry> all = {{"KEYDEF", ts::KeyDefData(keys)}, {"USERSCRN", Screen(0)}};
  for (int i = 3; i <= entries; ++i) {
    std::string name = "E";  // appended: GCC 12 warns falsely about "E" + std::string in Release
    name += std::to_string(i);
    all.push_back({name, std::string(16, static_cast<char>(i))});
  }
  return ts::Container(all);
}

// Runs `ours` and `theirs` `rounds` times each, alternating which goes first; the paths in
// `fresh` are removed before every run, so that each writes new files.
Pairs RunPairs(int rounds, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
               const std::string& dir, const std::vector<std::string>& fresh) {
  Pairs pairs;
  const auto clear = [&] {
    for (const std::string& path : fresh) fs::remove_all(fs::path(dir) / path);
  };
  for (int round = 0; round < rounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const bool oursNow = (which == 0) == (round % 2 == 0);
      clear();
      const Timed t = RunPlain(oursNow ? ours : theirs, dir, true);
      (oursNow ? pairs.ours : pairs.theirs).push_back(t.milliseconds);
      if (oursNow) pairs.ourMemory.push_back(static_cast<double>(t.maxResidentKib));
    }
  }
  clear();
  return pairs;
}

std::string SizeText(int64_t bytes) {
  return bytes >= (int64_t{1} << 30) ? std::to_string(bytes >> 30) + " GiB" : std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

void Bench::PackRow(const std::string& figure, const std::string& reference, const Pairs& pairs, double limit,
                    std::vector<double>& memory) {
  const Spread ratio = Summarise(Ratios(pairs.ours, pairs.theirs));
  Add(Row{figure, reference + ": " + Format(Summarise(pairs.theirs), 1, " ms"), Format(Summarise(pairs.ours), 1, " ms"),
          Format(ratio, 2, "x"), "at most " + Fixed(limit, 2) + "x"},
      ratio.median <= limit);
  memory.insert(memory.end(), pairs.ourMemory.begin(), pairs.ourMemory.end());
}

void Bench::Pack() {
  if (options.packer.empty()) {
    Broken("wadpack build, extract, unpack, show and html", "no packer (--packer)");
    return;
  }
  const std::string dir = Dir("pack");
  const auto in = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  fs::create_directories(in("sources"));
  WriteRandomFile(in("sources/big.bin"), plan.packBytes);
  ts::WriteFile(in("sources/big.manifest"), "entry BIG big.bin\n");
  const std::string& packer = options.packer;
  const std::vector<std::string> build = {packer, "build", "sources/big.manifest", "OUT.WAD"};
  const std::vector<std::string> extract = {packer, "extract", "OUT.WAD", "BIG", "big.out"};
  const std::vector<std::string> unpack = {packer, "unpack", "OUT.WAD", "unpacked"};
  const std::vector<std::string> cp = {"cp", "sources/big.bin", "cp.out"};
  const std::vector<std::string> cpTree = {"cp", "-r", "sources", "copied"};
  // Once untimed: everything in the cache, and the round trip gives back the same bytes.
  RunPlain(build, dir, true);
  RunPlain(extract, dir, true);
  RunPlain(unpack, dir, true);
  if (!SameBytes(in("sources/big.bin"), in("big.out"))) Fail("pack: the extracted entry differs from its file");
  if (!fs::exists(in("unpacked/OUT.manifest"))) Fail("pack: unpack wrote no manifest");
  const std::string size = SizeText(plan.packBytes);
  const std::string where = " [" + FileSystemName(dir) + "]";
  std::vector<double> memory;
  PackRow("wadpack build of one " + size + " file" + where, "cp of it",
          RunPairs(plan.packRounds, build, cp, dir, {"OUT.WAD", "cp.out"}), 1.10, memory);
  RunPlain(build, dir, true);
  PackRow("wadpack extract of that " + size + " entry" + where, "cp of the file",
          RunPairs(plan.packRounds, extract, cp, dir, {"big.out", "cp.out"}), 1.10, memory);
  PackRow("wadpack unpack of that container" + where, "cp -r of its sources",
          RunPairs(plan.packRounds, unpack, cpTree, dir, {"unpacked", "copied"}), 1.20, memory);

  ts::WriteFile(in("MANY.WAD"), ViewContainer(2000));
  ts::WriteFile(in("FEW.WAD"), ViewContainer(3));
  for (const std::string command : {"show", "html"}) {
    const bool html = command == "html";
    std::vector<std::string> many = {packer, command, "MANY.WAD"};
    std::vector<std::string> few = {packer, command, "FEW.WAD"};
    if (html) {
      many.push_back("page.html");
      few.push_back("page.html");
    }
    RunPlain(many, dir, true);
    RunPlain(few, dir, true);
    PackRow("wadpack " + command + " of a 2000-entry container", "a 3-entry one",
            RunPairs(plan.viewRounds, many, few, dir, {"page.html"}), 1.30, memory);
  }
  const Spread peak = Summarise(memory);
  Add(Row{"peak resident memory of the packer's runs above", "limit: 16 MiB", Format(peak, 0, " KiB"),
          Fixed(peak.high / 1024.0, 1) + " MiB at most", "under 16 MiB"},
      peak.high < 16 * 1024);
  fs::remove_all(dir);
}

}  // namespace bench
