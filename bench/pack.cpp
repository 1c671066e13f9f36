// The packer: build and extract of a 1 GiB entry against cp of the same file, and the peak
// resident memory of each; a full run only (the quick check leaves it out).
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

constexpr int kPackRounds = 7;
constexpr int64_t kPackBytes = int64_t{1} << 30;

void WriteRandomFile(const std::string& path, int64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteRandomBytes(out, size, 11);
  if (!out) Fail("cannot write " + path);
}

}  // namespace

// Times `ours` against `cp` over the same bytes, alternating which goes first; `before`
// removes the outputs so that every run writes a new file.
void Bench::PackRows(const std::string& what, const std::vector<std::string>& ours, const std::vector<std::string>& cp,
                     const std::string& dir, const std::function<void()>& before) {
  std::vector<double> ourTimes, cpTimes, ourMemory, cpMemory;
  for (int round = 0; round < kPackRounds; ++round) {
    const auto mine = [&] {
      before();
      const Timed t = RunPlain(ours, dir, true);
      ourTimes.push_back(t.milliseconds);
      ourMemory.push_back(static_cast<double>(t.maxResidentKib));
    };
    const auto theirs = [&] {
      before();
      const Timed t = RunPlain(cp, dir);
      cpTimes.push_back(t.milliseconds);
      cpMemory.push_back(static_cast<double>(t.maxResidentKib));
    };
    if (round % 2 == 0) {
      mine();
      theirs();
    } else {
      theirs();
      mine();
    }
  }
  const Spread ratio = Summarise(Ratios(ourTimes, cpTimes));
  Add(Row{"wadpack " + what + " of a 1 GiB entry", "cp of the same file: " + Format(Summarise(cpTimes), 0, " ms"),
          Format(Summarise(ourTimes), 0, " ms"), Format(ratio, 2, "x"), "within 1.3x of cp"},
      ratio.median <= 1.3);
  const Spread peak = Summarise(ourMemory);
  Add(Row{"peak resident memory of that " + what, "cp: " + Format(Summarise(cpMemory), 0, " KiB"),
          Format(peak, 0, " KiB"), Fixed(peak.high / 1024.0, 1) + " MiB at most (limit 16 MiB)", "under 16 MiB"},
      peak.high < 16 * 1024);
}

void Bench::Pack() {
  if (options.packer.empty()) {
    Broken("wadpack build and extract", "no packer (--packer)");
    return;
  }
  const std::string dir = Dir("pack");
  const auto in = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  WriteRandomFile(in("big.bin"), kPackBytes);
  ts::WriteFile(in("big.manifest"), "entry BIG big.bin\n");
  const std::vector<std::string> build = {options.packer, "build", "big.manifest", "OUT.WAD"};
  const std::vector<std::string> extract = {options.packer, "extract", "OUT.WAD", "BIG", "big.out"};
  const std::vector<std::string> cp = {"cp", "big.bin", "cp.out"};
  const auto clear = [&] {
    fs::remove(in("cp.out"));
    fs::remove(in("big.out"));
  };
  // Once untimed: everything in the cache, and the round trip gives back the same bytes.
  RunPlain(build, dir, true);
  RunPlain(extract, dir, true);
  if (!SameBytes(in("big.bin"), in("big.out"))) Fail("pack: the extracted entry differs from its file");
  PackRows("build", build, cp, dir, [&] {
    clear();
    fs::remove(in("OUT.WAD"));
  });
  RunPlain(build, dir, true);
  PackRows("extract", extract, cp, dir, clear);
  fs::remove_all(dir);
}

}  // namespace bench
