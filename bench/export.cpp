// Export of a large entry against dd, and the memory it takes against a small one.
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

// A FIRSTCMD that exports BIG to export.out, nothing else. The data block follows the
// directory and the key table, at a position that is no multiple of the piece size.
struct ExportContainer {
  std::string head;
  int64_t dataPosition;  // 1-based
};

ExportContainer ExportHead(int64_t size) {
  const std::string keys = ts::KeyDefData({Key(0, 3, "BIG", "export.out")});
  // The data block starts right after everything else: the head is as long with any position.
  ts::Entry big{"BIG", "", size, 1};
  const int64_t position = static_cast<int64_t>(ts::Container({{"KEYDEF", keys}, big}).size()) + 1;
  big.positionOverride = position;
  return ExportContainer{ts::Container({{"KEYDEF", keys}, big}), position};
}

void WriteExportContainer(const std::string& path, int64_t size) {
  const ExportContainer container = ExportHead(size);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(container.head.data(), static_cast<std::streamsize>(container.head.size()));
  WriteRandomBytes(out, size, 7);
  if (!out) Fail("cannot write " + path);
}

}  // namespace

Timed Bench::RunPlayerExport(const std::string& dir) {
  fs::remove(fs::path(dir) / "export.out");
  PtySession player(PlayerIn(dir));
  player.Send(std::string(1, kEnd));  // typed ahead: the first key loop poll ends the run
  const auto exit = player.WaitExit(600000);
  if (!exit) Fail("export: the player did not end");
  if (exit->status != 0) Fail("export: the player ended with status " + std::to_string(exit->status));
  return Timed{Milliseconds(exit->at - player.StartedAt()), exit->usage.ru_maxrss};
}

namespace {

// The player's exports and dd's copies of the same bytes, timed in rounds.
struct ExportRuns {
  std::vector<double> playerTimes, ddTimes, bigMemory, smallMemory;
};

// Once untimed: the container is read into the cache and the outputs are compared.
void CheckExports(Bench& bench, const std::vector<std::string>& dd, const std::string& big, const std::string& small) {
  const std::string ddOut = (fs::path(big) / "dd.out").string();
  const std::string ours = (fs::path(big) / "export.out").string();
  fs::remove(ddOut);
  RunPlain(dd, big);
  bench.RunPlayerExport(big);
  if (fs::file_size(ours) != static_cast<uintmax_t>(bench.plan.exportBytes) || !SameBytes(ours, ddOut)) {
    Fail("export: the player's export differs from dd's copy of the same bytes");
  }
  bench.RunPlayerExport(small);
  if (fs::file_size(fs::path(small) / "export.out") != 1024) Fail("export: the 1 KB export has the wrong size");
}

ExportRuns TimeExports(Bench& bench, const std::vector<std::string>& dd, const std::string& big,
                       const std::string& small) {
  const std::string ddOut = (fs::path(big) / "dd.out").string();
  ExportRuns runs;
  for (int round = 0; round < bench.plan.exportRounds; ++round) {
    // Alternate which goes first, so that neither always meets the other's writeback.
    const auto player = [&] {
      const Timed t = bench.RunPlayerExport(big);
      runs.playerTimes.push_back(t.milliseconds);
      runs.bigMemory.push_back(static_cast<double>(t.maxResidentKib));
    };
    const auto reference = [&] {
      fs::remove(ddOut);
      runs.ddTimes.push_back(RunPlain(dd, big).milliseconds);
    };
    if (round % 2 == 0) {
      player();
      reference();
    } else {
      reference();
      player();
    }
    runs.smallMemory.push_back(static_cast<double>(bench.RunPlayerExport(small).maxResidentKib));
  }
  fs::remove(fs::path(big) / "export.out");
  fs::remove(ddOut);
  return runs;
}

}  // namespace

void Bench::Export() {
  const std::string big = Dir("export-big");
  const std::string small = Dir("export-small");
  WriteExportContainer(Container(big), plan.exportBytes);
  WriteExportContainer(Container(small), 1024);
  const int64_t position = ExportHead(plan.exportBytes).dataPosition;
  const std::vector<std::string> dd = {"dd",
                                       "if=" + Container(big),
                                       "of=dd.out",
                                       "bs=1M",
                                       "iflag=skip_bytes,count_bytes",
                                       "skip=" + std::to_string(position - 1),
                                       "count=" + std::to_string(plan.exportBytes),
                                       "status=none"};
  CheckExports(*this, dd, big, small);
  const ExportRuns runs = TimeExports(*this, dd, big, small);

  const std::string size =
      plan.exportBytes == (int64_t{1} << 30) ? "1 GiB" : std::to_string(plan.exportBytes >> 20) + " MiB";
  const Spread ratio = Summarise(Ratios(runs.playerTimes, runs.ddTimes));
  Add(Row{"export of a " + size + " entry (FIRSTCMD, whole run) [" + FileSystemName(big) + "]",
          "dd bs=1M, same bytes and offset: " + Format(Summarise(runs.ddTimes), 0, " ms"),
          Format(Summarise(runs.playerTimes), 0, " ms"), Format(ratio, 3, "x"), "time ratio at most 1.15"},
      ratio.median <= 1.15);
  const Spread bigRss = Summarise(runs.bigMemory);
  const Spread smallRss = Summarise(runs.smallMemory);
  const double growth = bigRss.median - smallRss.median;
  Add(Row{"peak resident memory of that export", "exporting 1 KB: " + Format(smallRss, 0, " KiB"),
          Format(bigRss, 0, " KiB"), Fixed(growth, 0) + " KiB more (limit 1024 KiB)", "within 1 MiB"},
      growth <= 1024);
}

}  // namespace bench
