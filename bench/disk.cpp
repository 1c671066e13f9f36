// The file figures on real file systems, each row saying which: wadpack build, wadpack extract
// and the player's export of one large stored file against cp of the same bytes, on the disk's
// own file system (the --disk directory) and on an XFS image with reflink loop-mounted for the
// run, where the copies should share blocks: there the time is held to 50 ms and the file
// system's used blocks (statfs, after a sync) to a few MiB of growth per copy.
#include <sys/statfs.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

// Bytes in use on the file system of `dir` once what was written has reached it.
double UsedMiB(const std::string& dir) {
  RunPlain({"sync", "-f", dir}, dir, true);
  struct statfs status {};
  if (statfs(dir.c_str(), &status) != 0) return 0;
  return static_cast<double>(status.f_blocks - status.f_bfree) * static_cast<double>(status.f_bsize) / (1 << 20);
}

bool Succeeds(const std::vector<std::string>& argv, const std::string& dir) {
  try {
    RunPlain(argv, dir, true);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// An XFS image with reflink mounted at `mountPoint` while the value lives; `why` says what
// failed when it could not be had.
struct XfsImage {
  XfsImage(const std::string& dir, int64_t bytes) : image(dir + "/xfs.img"), mountPoint(dir + "/xfs") {
    fs::create_directories(mountPoint);
    { std::ofstream out(image, std::ios::binary | std::ios::trunc); }
    fs::resize_file(image, static_cast<uintmax_t>(bytes));
    if (InPath("mkfs.xfs").empty()) {
      why = "mkfs.xfs is not installed (xfsprogs)";
    } else if (!Succeeds({"mkfs.xfs", "-q", "-f", "-m", "reflink=1", image}, dir)) {
      why = "mkfs.xfs -m reflink=1 failed";
    } else if (!(mounted = Succeeds({"mount", "-o", "loop", image, mountPoint}, dir))) {
      why = "no loop device could be had, or mounting is not allowed";
    }
  }
  ~XfsImage() {
    if (mounted) Succeeds({"umount", mountPoint}, "/");
    std::error_code ignored;
    fs::remove(image, ignored);
  }
  XfsImage(const XfsImage&) = delete;
  XfsImage& operator=(const XfsImage&) = delete;
  std::string image, mountPoint, why;
  bool mounted = false;
};

}  // namespace

namespace {

// One of the packer's or player's copies in `dir`, and the commands that make it and its
// reference.
struct CopyStep {
  std::string figure;
  std::string output;
  int which;  // 0 build, 1 extract, 2 export
};
struct CopyCommands {
  std::vector<std::string> build, extract, cp;
};

// The big file and its container, built and copied once untimed, and the copies compared.
void PrepareCopies(Bench& bench, const std::string& dir, int64_t bytes, const CopyCommands& commands,
                   const std::string& where) {
  const auto in = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  {
    std::ofstream out(in("big.bin"), std::ios::binary | std::ios::trunc);
    WriteRandomBytes(out, bytes, 13);
    if (!out) Fail("cannot write " + in("big.bin"));
  }
  // The container the player plays exports its one entry at once, and the run ends.
  ts::WriteFile(in("big.manifest"), "entry BIG big.bin\nkey first export BIG export.out\n");
  RunPlain({bench.options.packer, "build", "big.manifest", bench.options.containerName}, dir, true);
  RunPlain(commands.build, dir, true);
  RunPlain(commands.extract, dir, true);
  bench.RunPlayerExport(dir);
  if (!SameBytes(in("big.bin"), in("extract.out")) || !SameBytes(in("big.bin"), in("export.out"))) {
    Fail("disk: a copy differs from its file" + where);
  }
}

// The step against cp in turns; with `shared`, the blocks each run of it adds.
void CopyRow(Bench& bench, const std::string& dir, const CopyStep& step, const CopyCommands& commands, bool shared,
             const std::string& where) {
  const auto in = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  std::vector<double> ours, theirs, grown;
  const auto runOurs = [&] {
    fs::remove(in(step.output));
    const double before = shared ? UsedMiB(dir) : 0;
    ours.push_back(step.which == 0   ? RunPlain(commands.build, dir, true).milliseconds
                   : step.which == 1 ? RunPlain(commands.extract, dir, true).milliseconds
                                     : bench.RunPlayerExport(dir).milliseconds);
    if (shared) grown.push_back(UsedMiB(dir) - before);
  };
  const auto runCp = [&] {
    fs::remove(in("cp.out"));
    theirs.push_back(RunPlain(commands.cp, dir, true).milliseconds);
  };
  for (int round = 0; round < bench.plan.packRounds; ++round) {
    if (round % 2 == 0) {
      runOurs();
      runCp();
    } else {
      runCp();
      runOurs();
    }
  }
  fs::remove(in("cp.out"));
  const Spread time = Summarise(ours);
  const std::string reference = "cp of the file: " + Format(Summarise(theirs), 1, " ms");
  if (shared) {
    const Spread growth = Summarise(grown);
    bench.Add(Row{step.figure + where, reference, Format(time, 1, " ms"),
                  "used blocks " + std::string(growth.high >= 0 ? "+" : "") + Fixed(growth.high, 1) + " MiB at most",
                  "under 50 ms, at most 4 MiB new"},
              time.median < 50 && growth.high <= 4);
  } else {
    const Spread ratio = Summarise(Ratios(ours, theirs));
    bench.Add(Row{step.figure + where, reference, Format(time, 1, " ms"), Format(ratio, 2, "x"), "at most 1.10x"},
              ratio.median <= 1.10);
  }
}

}  // namespace

// Build, extract and the player's export in `dir`, each in turns with cp of the same bytes.
void Bench::CopiesIn(const std::string& dir, int64_t bytes, bool shared) {
  const std::string where = " [" + FileSystemName(dir) + (shared ? " with reflink, loop-mounted image" : "") + "]";
  const std::string& packer = options.packer;
  const CopyCommands commands{{packer, "build", "big.manifest", "BUILT.WAD"},
                              {packer, "extract", options.containerName, "BIG", "extract.out"},
                              {"cp", "big.bin", "cp.out"}};
  PrepareCopies(*this, dir, bytes, commands, where);
  const std::string size =
      bytes >= (int64_t{1} << 30) ? std::to_string(bytes >> 30) + " GiB" : std::to_string(bytes >> 20) + " MiB";
  const CopyStep steps[] = {{"wadpack build of one " + size + " file", "BUILT.WAD", 0},
                            {"wadpack extract of that " + size + " entry", "extract.out", 1},
                            {"the player's export of that entry (FIRSTCMD, whole run)", "export.out", 2}};
  for (const CopyStep& step : steps) CopyRow(*this, dir, step, commands, shared, where);
  for (const char* name : {"big.bin", "BUILT.WAD", "extract.out", "export.out"}) fs::remove(fs::path(dir) / name);
  fs::remove(fs::path(dir) / options.containerName);
}

void Bench::DiskFiles() {
  if (options.packer.empty()) {
    Broken("file figures on the disk and on XFS", "no packer (--packer)");
    return;
  }
  const std::string disk = (fs::path(options.disk) / ("wadbench-disk-" + std::to_string(getpid()))).string();
  fs::create_directories(disk);
  const std::string plain = (fs::path(disk) / "plain").string();
  fs::create_directories(plain);
  try {
    CopiesIn(plain, plan.diskBytes, false);
    XfsImage xfs(disk, plan.xfsBytes * 3 + (int64_t{512} << 20));
    if (xfs.mounted) {
      CopiesIn(xfs.mountPoint, plan.xfsBytes, true);
    } else {
      rows.push_back(Row{"build, extract and export on XFS with reflink", "-", "not measured: " + xfs.why, "-", "-"});
    }
  } catch (...) {
    fs::remove_all(disk);
    throw;
  }
  fs::remove_all(disk);
}

}  // namespace bench
