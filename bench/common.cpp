// The helpers every measure shares: test containers, running a program to its end, and the
// bench's own bookkeeping of rows.
#include <sys/resource.h>
#include <sys/statfs.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "bench.h"

namespace bench {

// Throwing instead of exiting lets cleanup run on the way out: Succeeds in disk.cpp turns the
// exception into false, and DiskFiles removes its directory before passing it on.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

ts::KeyRecord Key(int code, int behaviour, const std::string& ds1, const std::string& ds2) {
  return ts::KeyRecord{static_cast<int16_t>(code), static_cast<int16_t>(behaviour), ds1, ds2};
}

std::string IdleContainer() {
  return ts::Container(
      {{"KEYDEF", ts::KeyDefData({Key('A', 1, "HELP"), Key('A', 9)})}, {"USERSCRN", Screen(0)}, {"HELP", Screen(1)}});
}

void WriteRandomBytes(std::ostream& out, int64_t size, unsigned seed) {
  // The generator fills only this 1 MiB block, which is then written repeatedly with one byte
  // changed between passes, so a large file costs few random draws. Write errors stay in the
  // stream's state for the caller to test.
  std::string block(1 << 20, '\0');
  std::mt19937 random(seed);
  for (char& byte : block) byte = static_cast<char>(random());
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
    block[static_cast<size_t>(left % static_cast<int64_t>(block.size()))] ^= 0x5A;  // no two blocks alike
  }
}

Timed RunPlain(const std::vector<std::string>& argv, const std::string& dir, bool quiet) {
  const Clock::time_point start = Clock::now();
  const int out = quiet ? ts::kNull : ts::kInherit;
  const pid_t pid = ts::Spawn(argv, dir, ts::kInherit, out, out);
  if (pid < 0) Fail("fork failed");
  rusage usage{};
  const int status = ts::Reap(pid, &usage);
  // The clock is read right after the reap, so the time covers the program's start, run and exit.
  const Clock::time_point end = Clock::now();
  if (status != 0) Fail(argv[0] + " failed");
  // Linux reports ru_maxrss in KiB, so it needs no conversion.
  return Timed{Milliseconds(end - start), usage.ru_maxrss};
}

// The name of the file system that holds `dir`, for the rows that depend on it.
std::string FileSystemName(const std::string& dir) {
  struct statfs status {};
  // The name only labels a row, so a failed lookup must not stop the measure.
  if (statfs(dir.c_str(), &status) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(status.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x01021994:
      return "tmpfs";
    default:
      return "file system 0x" + [&] {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(status.f_type));
        return std::string(hex);
      }();
  }
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    // Comparing counts also catches unequal lengths: 1.5 MiB against 1 MiB match in the first
    // pass, then differ as 512 KiB against 0.
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (std::memcmp(p.data(), q.data(), static_cast<size_t>(x.gcount())) != 0) return false;
  }
}

std::string Bench::Dir(const std::string& name) {
  const fs::path dir = fs::path(options.work) / name;
  fs::create_directories(dir);
  return dir.string();
}

std::string Bench::Container(const std::string& dir) const { return (fs::path(dir) / options.containerName).string(); }

Launch Bench::PlayerIn(const std::string& dir) const {
  Launch launch;
  // The container is not passed as an argument, so the caller must have written it to
  // Container(dir) before the start.
  launch.argv = {options.player};
  launch.directory = dir;
  launch.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "COLORTERM="};
  launch.standardError = (fs::path(dir) / "stderr.txt").string();
  return launch;
}

void Bench::Add(Row row, bool met) {
  // A quick run makes too few rounds to judge, so its rows ignore `met`.
  row.verdict = options.quick ? Verdict::kNotChecked : (met ? Verdict::kMet : Verdict::kMissed);
  rows.push_back(std::move(row));
}

void Bench::Broken(const std::string& figure, const std::string& why) {
  // Nothing is thrown here, so later measures can still run. The row bypasses Add and counts as
  // missed even in a quick run.
  broken = true;
  rows.push_back(Row{figure, "-", "not measured: " + why, "-", "-", Verdict::kMissed});
}

void Bench::End(PtySession& session, const std::string& what) {
  session.Send(std::string(1, kEnd));
  const auto exit = session.WaitExit(kPromptMs);
  // An empty result means no exit within kPromptMs, which is kept apart from an exit with a bad
  // status.
  if (!exit) Fail(what + ": the player did not end on Ctrl-X");
  if (exit->status != 0) Fail(what + ": the player ended with status " + std::to_string(exit->status));
}

}  // namespace bench
