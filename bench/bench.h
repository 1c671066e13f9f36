// What every measure of the bench shares: the options and the plan of a run, the table it
// fills, and the helpers that start the player and the references next to it. Each measure is
// one member of Bench, defined in a file of its own (a group of them, for the author's loop,
// the editor and the kiosk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "full_screens.h"
#include "pty_session.h"
#include "stats.h"
#include "support/container_builder.h"
#include "support/process.h"

namespace bench {

namespace fs = std::filesystem;
namespace ts = testing_support;

inline constexpr char kEnd = '\x18';  // Ctrl-X ends a run; unlike Esc it never waits for a sequence
// A frame that redraws the whole screen has at least a byte for each of its 2000 cells and
// one for each colour; a user screen's first frame too.
inline constexpr size_t kFullFrameBytes = 4000;
// The longest wait for something the player should do at once: only a broken player, or a
// machine far busier than any test run, spends it in full.
inline constexpr int kPromptMs = 30000;

struct Options {
  std::string player;
  std::string containerName = "SAMPLE.WAD";
  std::string loopBench;
  std::string packer;
  std::string sample;
  // The scripted run of the sample: a key for the greeting's wait, H for the first help page,
  // a key for the second, a key back to the menu, and Space, which does nothing. Ctrl-X ends.
  std::vector<std::string> sampleKeys = {" ", "H", " ", " ", " "};
  // The sample session of the frame bytes: as above, then a command's output (C) and the
  // menu drawn again over it, the input field (I) with its command, and the colours (M).
  std::vector<std::string> sessionKeys = {" ", "H", " ", " ", "C", " ", "I", "a", "b", "c", "\r", " ", "M", " "};
  std::string readme;
  std::string work;
  std::string disk = ".";  // a directory on the disk, for the file figures on real file systems
  bool quick = false;
  bool keepWork = false;
  std::string only;    // comma-separated measure or group names; empty for all
  std::string before;  // another player the live measure runs first, for a side-by-side figure
  bool soak = false;   // the kiosk's soak in full: soakShows shows in one run
  long soakShows = 1000000;
  std::string self;  // this driver, whose --echo-frame is the reference of a frame's write
};

// How long and how often each measure runs.
struct Plan {
  int idleRuns = 5;
  int idleSeconds = 10;
  int keyPresses = 20;  // for each of the two screens
  int exportRounds = 9;
  int64_t exportBytes = int64_t{1} << 30;
  int startupRounds = 21;
  int loopRepetitions = 9;
  std::string loopMinTime = "0.2";
  int callgrindRuns = 3;
  // The player against its minimum: wake-ups, frame bytes, directory growth.
  int sleepRuns = 3;
  int growthRounds = 7;
  int showKeys = 400;     // keys of one show each, per run
  int manyShowKeys = 20;  // keys of 99 shows each, per run
  // The packer against cp, cp -r and a 3-entry container.
  int packRounds = 7;
  int64_t packBytes = int64_t{512} << 20;
  int viewRounds = 21;
  // Build, extract and export on the disk's own file system, and on an XFS image.
  int64_t diskBytes = int64_t{512} << 20;
  int64_t xfsBytes = int64_t{1} << 30;
};

[[noreturn]] void Fail(const std::string& what);
using testing_support::InPath;
double Milliseconds(Clock::duration d);

ts::KeyRecord Key(int code, int behaviour, const std::string& ds1 = "", const std::string& ds2 = "");
// "A" shows HELP and waits for a key; any key then brings the user screen back.
std::string IdleContainer();
// `size` bytes that do not compress or repeat, from a seeded generator.
void WriteRandomBytes(std::ostream& out, int64_t size, unsigned seed);

struct Timed {
  double milliseconds;
  long maxResidentKib;
};
// Runs a program to its end in `dir`; `quiet` sends its own output to /dev/null.
Timed RunPlain(const std::vector<std::string>& argv, const std::string& dir, bool quiet = false);
bool SameBytes(const std::string& a, const std::string& b);
// "ext4", "xfs", "tmpfs"...: the file system that holds `dir`.
std::string FileSystemName(const std::string& dir);

// Paired runs of a program and its reference, and the program's peak resident memory.
struct Pairs {
  std::vector<double> ours, theirs, ourMemory;
};

struct Bench {
  Options options;
  Plan plan;
  std::vector<Row> rows;
  bool broken = false;  // a measure could not be made

  std::string Dir(const std::string& name);
  std::string Container(const std::string& dir) const;
  Launch PlayerIn(const std::string& dir) const;
  void Add(Row row, bool met);
  void Broken(const std::string& figure, const std::string& why);
  // Ends a player that sits in its key loop, and checks that it ended well.
  static void End(PtySession& session, const std::string& what);

  // The measures, one file each.
  void Idle();
  void KeyToScreen();
  void LoopPass();
  void Export();
  void Pack();
  void Startup();
  void StartupAgainstCat();
  void Callgrind();
  void IdleBesideSleep();
  void FrameBytes();
  void ShowGrowth();
  void DiskFiles();
  // The author's loop: a save under --watch to its frame.
  void Live();
  // The screen editor against the player.
  void EditorKeys();
  void EditorBytes();
  void EditorInstructions();
  void EditorMemory();
  // The kiosk: a show against a write of its bytes, many players at once, sshd, the soak.
  void KioskSwitch();
  void KioskLoad();
  void KioskSsh();
  void KioskSoak();

  // Their helpers that start the player.
  Timed RunPlayerExport(const std::string& dir);
  double TimeToFirstFrame(const std::string& dir);
  long long CallgrindRun(const std::string& dir, const std::string& keys, int index);
  void AddBytesRow(const std::string& figure, const std::string& reference, double bytes, double minimal, double limit);
  double RunKeys(const std::string& dir, int keys);
  std::pair<std::vector<double>, std::vector<double>> PerKey(int showsPerKey, int keys);
  void CopiesIn(const std::string& dir, int64_t bytes, bool shared);
  void PackRow(const std::string& figure, const std::string& reference, const Pairs& pairs, double limit,
               std::vector<double>& memory);
};

}  // namespace bench
