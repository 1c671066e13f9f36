// The bench driver: runs the real player on pseudo-terminals and its references (dd, a frame
// echo, a plain file read) next to it in the same run, and prints one table of figures,
// ratios and goals. --quick runs every measure briefly to prove the bench works; it checks
// no timed goal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "stats.h"
#include "support/container_builder.h"
#include "support/terminal_model.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

constexpr char kEnd = '\x18';  // Ctrl-X ends a run; unlike Esc it never waits for a sequence
// A frame that redraws the whole screen has at least a byte for each of its 2000 cells and
// one for each colour; a user screen's first frame too.
constexpr size_t kFullFrameBytes = 4000;
// The longest wait for something the player should do at once: only a broken player, or a
// machine far busier than any test run, spends it in full.
constexpr int kPromptMs = 30000;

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
  bool quick = false;
  bool keepWork = false;
  std::string only;  // comma-separated measure names; empty for all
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
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// The program's path as the shell would find it, or "" when it is nowhere on PATH.
std::string InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---------------------------------------------------------------------------------------------
// containers

// Two full screens that differ in every cell, character and colour, so that showing one over
// the other redraws all 2000 cells.
std::string Screen(int variant) {
  std::string cells;
  for (int cell = 0; cell < 2000; ++cell) {
    const int row = cell / 80;
    cells.push_back(static_cast<char>(variant == 0 ? 'A' + (cell % 26) : 'a' + (cell % 26)));
    cells.push_back(
        static_cast<char>(variant == 0 ? 0x10 * (row % 8) + 0x0F - (cell % 8) : 0x70 - 0x10 * (row % 8) + (cell % 8)));
  }
  return ts::ScreenImage(cells);
}

ts::KeyRecord Key(int code, int behaviour, const std::string& ds1 = "", const std::string& ds2 = "") {
  return ts::KeyRecord{static_cast<int16_t>(code), static_cast<int16_t>(behaviour), ds1, ds2};
}

// "A" shows HELP and waits for a key; any key then brings the user screen back.
std::string IdleContainer() {
  return ts::Container(
      {{"KEYDEF", ts::KeyDefData({Key('A', 1, "HELP"), Key('A', 9)})}, {"USERSCRN", Screen(0)}, {"HELP", Screen(1)}});
}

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

// `size` bytes that do not compress or repeat, from a seeded generator.
void WriteRandomBytes(std::ostream& out, int64_t size, unsigned seed) {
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

void WriteExportContainer(const std::string& path, int64_t size) {
  const ExportContainer container = ExportHead(size);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(container.head.data(), static_cast<std::streamsize>(container.head.size()));
  WriteRandomBytes(out, size, 7);
  if (!out) Fail("cannot write " + path);
}

std::string StartupContainer(int entries) {
  std::vector<ts::KeyRecord> keys;
  for (int n = 1; n <= (entries == 1 ? 1 : 99); ++n) keys.push_back(Key('A' + n % 26, 0, "NOTHING", "HERE"));
  std::vector<ts::Entry> all = {{"KEYDEF", ts::KeyDefData(keys)}};
  for (int i = 2; i <= entries; ++i) {
    std::string name = "E";  // appended: GCC 12 warns falsely about "E" + std::string in Release
    name += std::to_string(i);
    all.push_back({name, std::string(16, static_cast<char>(i))});
  }
  return ts::Container(all);
}

// ---------------------------------------------------------------------------------------------
// running things

struct Bench {
  Options options;
  Plan plan;
  std::vector<Row> rows;
  bool broken = false;  // a measure could not be made

  std::string Dir(const std::string& name) {
    const fs::path dir = fs::path(options.work) / name;
    fs::create_directories(dir);
    return dir.string();
  }

  std::string Container(const std::string& dir) const { return (fs::path(dir) / options.containerName).string(); }

  Launch PlayerIn(const std::string& dir) const {
    Launch launch;
    launch.argv = {options.player};
    launch.directory = dir;
    launch.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "COLORTERM="};
    launch.standardError = (fs::path(dir) / "stderr.txt").string();
    return launch;
  }

  void Add(Row row, bool met) {
    row.verdict = options.quick ? Verdict::kNotChecked : (met ? Verdict::kMet : Verdict::kMissed);
    rows.push_back(std::move(row));
  }

  void Broken(const std::string& figure, const std::string& why) {
    broken = true;
    rows.push_back(Row{figure, "-", "not measured: " + why, "-", "-", Verdict::kMissed});
  }

  // Ends a player that sits in its key loop, and checks that it ended well.
  void End(PtySession& session, const std::string& what) {
    session.Send(std::string(1, kEnd));
    const auto exit = session.WaitExit(kPromptMs);
    if (!exit) Fail(what + ": the player did not end on Ctrl-X");
    if (exit->status != 0) Fail(what + ": the player ended with status " + std::to_string(exit->status));
  }

  // -------------------------------------------------------------------------------------------
  // idle: CPU and bytes written, several players side by side

  void Idle() {
    const std::string dir = Dir("idle");
    ts::WriteFile(Container(dir), IdleContainer());
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (int i = 0; i < plan.idleRuns; ++i) {
      // Each its own directory: every run has TempFiles of the same names.
      const std::string own = Dir("idle/" + std::to_string(i));
      fs::copy_file(Container(dir), Container(own), fs::copy_options::overwrite_existing);
      sessions.push_back(std::make_unique<PtySession>(PlayerIn(own)));
    }
    for (auto& session : sessions) {
      if (!session->WaitBurst(300, kPromptMs, kFullFrameBytes)) {
        Fail("idle: no first frame as long as the user screen (" + std::to_string(session->BytesRead()) + " bytes)");
      }
    }
    std::vector<long long> ticksBefore;
    std::vector<uint64_t> bytesBefore;
    for (auto& session : sessions) {
      ticksBefore.push_back(CpuTicks(session->Pid()).value_or(-1));
      bytesBefore.push_back(session->BytesRead());
    }
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(plan.idleSeconds);
    while (Clock::now() < end) {
      for (auto& session : sessions) session->Pump(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<double> cpu;
    std::vector<double> bytes;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (size_t i = 0; i < sessions.size(); ++i) {
      const long long after = CpuTicks(sessions[i]->Pid()).value_or(-1);
      if (after < 0 || ticksBefore[i] < 0) Fail("idle: cannot read /proc/PID/stat");
      cpu.push_back(100.0 * static_cast<double>(after - ticksBefore[i]) / ticksPerSecond / seconds);
      sessions[i]->Pump(0);
      bytes.push_back(static_cast<double>(sessions[i]->BytesRead() - bytesBefore[i]));
    }
    for (auto& session : sessions) End(*session, "idle");

    const Spread cpuSpread = Summarise(cpu);
    const Spread byteSpread = Summarise(bytes);
    const std::string window = std::to_string(plan.idleSeconds) + " s";
    Add(Row{"idle CPU of the key loop with a user screen", "limit: 0.5% of one core",
            Format(cpuSpread, 2, "%") + " over " + window, "limit 0.5%", "under 0.5% of one core"},
        cpuSpread.median < 0.5);
    Add(Row{"terminal output while idle", "limit: 0 bytes", Format(byteSpread, 0, " B") + " in " + window, "limit 0 B",
            "0 bytes"},
        byteSpread.high == 0);
  }

  // -------------------------------------------------------------------------------------------
  // key to screen, next to a program that answers each byte with a frame of the same size

  // Writes a key and returns the milliseconds until the last byte of the answer, and its size.
  static std::pair<double, uint64_t> Answer(PtySession& session, char key) {
    const uint64_t before = session.BytesRead();
    const Clock::time_point sent = Clock::now();
    session.Send(std::string(1, key));
    const auto last = session.WaitBurst(40, kPromptMs, kFullFrameBytes);
    if (!last)
      Fail("key to screen: no full-screen answer to a key (" + std::to_string(session.BytesRead() - before) +
           " bytes)");
    return {Milliseconds(*last - sent), session.BytesRead() - before};
  }

  void KeyToScreen(const std::string& self) {
    const std::string dir = Dir("keys");
    ts::WriteFile(Container(dir), IdleContainer());
    PtySession player(PlayerIn(dir));
    if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("key to screen: no first frame");
    // Warm up once each way and learn how large a full-screen frame is.
    const auto help = Answer(player, 'A');
    const auto back = Answer(player, 'B');
    if (help.second < kFullFrameBytes || back.second < kFullFrameBytes)
      Fail("key to screen: a key did not redraw the whole screen");
    const uint64_t frameBytes = (help.second + back.second) / 2;

    Launch echo;
    echo.argv = {self, "--echo-frame", std::to_string(frameBytes)};
    echo.directory = dir;
    PtySession reference(echo);
    Answer(reference, 'A');

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < plan.keyPresses; ++i) {
      for (char key : {'A', 'B'}) {
        const auto answer = Answer(player, key);
        if (answer.second < kFullFrameBytes) Fail("key to screen: a key did not redraw the whole screen");
        ours.push_back(answer.first);
        theirs.push_back(Answer(reference, key).first);
      }
    }
    End(player, "key to screen");
    reference.Send(std::string(1, kEnd));
    reference.WaitExit(kPromptMs);

    const Spread playerSpread = Summarise(ours);
    const Spread echoSpread = Summarise(theirs);
    Add(Row{"key to screen (a key that shows another full screen)",
            "echo of a " + std::to_string(frameBytes) + "-byte frame: " + Format(echoSpread, 2, " ms"),
            Format(playerSpread, 2, " ms"),
            "limit 5 ms (" + Fixed(playerSpread.median / echoSpread.median, 1) + "x the echo)", "median under 5 ms"},
        playerSpread.median < 5.0);
  }

  // -------------------------------------------------------------------------------------------
  // one key loop pass: Google Benchmark, its repetitions interleaved with the plain read's

  void LoopPass() {
    const std::string figure = "one key loop pass";
    if (options.loopBench.empty()) {
      Broken(figure, "loop_pass_bench was not built (libbenchmark-dev missing)");
      return;
    }
    const std::string dir = Dir("loop");
    const std::string json = (fs::path(dir) / "loop.json").string();
    const std::string command = options.loopBench + " --benchmark_enable_random_interleaving=true" +
                                " --benchmark_repetitions=" + std::to_string(plan.loopRepetitions) +
                                " --benchmark_min_time=" + plan.loopMinTime + " --benchmark_out_format=json" +
                                " --benchmark_out=" + json + " 2>" + (fs::path(dir) / "loop.txt").string();
    if (std::system(command.c_str()) != 0) Fail("loop pass: " + options.loopBench + " failed");
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\"error_occurred\": true") != std::string::npos) Fail("loop pass: " + text);

    // The benchmark entries are flat objects: take name, run type, repetition and CPU time.
    std::map<std::string, std::map<int, double>> times;
    const std::regex object(R"(\{[^{}]*\})");
    const std::regex name(R"re("run_name": "([^"]*)")re");
    const std::regex repetition(R"("repetition_index": ([0-9]+))");
    const std::regex cpu(R"("cpu_time": ([0-9.eE+-]+))");
    const std::regex unit(R"re("time_unit": "([a-z]+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), object); it != std::sregex_iterator(); ++it) {
      const std::string entry = it->str();
      if (entry.find("\"run_type\": \"iteration\"") == std::string::npos) continue;
      std::smatch n, r, c, u;
      if (!std::regex_search(entry, n, name) || !std::regex_search(entry, r, repetition) ||
          !std::regex_search(entry, c, cpu) || !std::regex_search(entry, u, unit)) {
        continue;
      }
      const std::map<std::string, double> toMicroseconds = {{"ns", 1e-3}, {"us", 1.0}, {"ms", 1e3}, {"s", 1e6}};
      if (!toMicroseconds.contains(u[1].str())) Fail("loop pass: unknown time unit " + u[1].str());
      times[n[1].str()][std::stoi(r[1].str())] = std::stod(c[1].str()) * toMicroseconds.at(u[1].str());
    }
    std::vector<double> pass;
    std::vector<double> read;
    for (const auto& [index, value] : times["LoopPass"]) {
      if (!times["PlainRead"].contains(index)) continue;
      pass.push_back(value);
      read.push_back(times["PlainRead"][index]);
    }
    if (pass.empty()) Fail("loop pass: no results in " + json);
    const Spread ratio = Summarise(Ratios(pass, read));
    Add(Row{figure + " (show the unchanged user screen again and present it)",
            "plain read of the same 4007-byte file: " + Format(Summarise(read), 2, " us"),
            Format(Summarise(pass), 2, " us"), Format(ratio, 2, "x"), "under 4 times the plain read"},
        ratio.median < 4.0);
  }

  // -------------------------------------------------------------------------------------------
  // export of a large entry against dd, and the memory it takes against a small one

  struct Timed {
    double milliseconds;
    long maxResidentKib;
  };

  Timed RunPlayerExport(const std::string& dir) {
    fs::remove(fs::path(dir) / "export.out");
    PtySession player(PlayerIn(dir));
    player.Send(std::string(1, kEnd));  // typed ahead: the first key loop poll ends the run
    const auto exit = player.WaitExit(600000);
    if (!exit) Fail("export: the player did not end");
    if (exit->status != 0) Fail("export: the player ended with status " + std::to_string(exit->status));
    return Timed{Milliseconds(exit->at - player.StartedAt()), exit->usage.ru_maxrss};
  }

  // `quiet` sends the program's own output to /dev/null.
  static Timed RunPlain(const std::vector<std::string>& argv, const std::string& dir, bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(126);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const Clock::time_point end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(argv[0] + " failed");
    return Timed{Milliseconds(end - start), usage.ru_maxrss};
  }

  static bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
      x.read(p.data(), static_cast<std::streamsize>(p.size()));
      y.read(q.data(), static_cast<std::streamsize>(q.size()));
      if (x.gcount() != y.gcount()) return false;
      if (x.gcount() == 0) return true;
      if (std::memcmp(p.data(), q.data(), static_cast<size_t>(x.gcount())) != 0) return false;
    }
  }

  void Export() {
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
    const std::string ddOut = (fs::path(big) / "dd.out").string();
    const std::string ours = (fs::path(big) / "export.out").string();

    // Once untimed: the container is read into the cache and the outputs are compared.
    fs::remove(ddOut);
    RunPlain(dd, big);
    RunPlayerExport(big);
    if (fs::file_size(ours) != static_cast<uintmax_t>(plan.exportBytes) || !SameBytes(ours, ddOut)) {
      Fail("export: the player's export differs from dd's copy of the same bytes");
    }
    RunPlayerExport(small);
    if (fs::file_size(fs::path(small) / "export.out") != 1024) Fail("export: the 1 KB export has the wrong size");

    std::vector<double> playerTimes, ddTimes, bigMemory, smallMemory;
    for (int round = 0; round < plan.exportRounds; ++round) {
      // Alternate which goes first, so that neither always meets the other's writeback.
      const auto player = [&] {
        const Timed t = RunPlayerExport(big);
        playerTimes.push_back(t.milliseconds);
        bigMemory.push_back(static_cast<double>(t.maxResidentKib));
      };
      const auto reference = [&] {
        fs::remove(ddOut);
        ddTimes.push_back(RunPlain(dd, big).milliseconds);
      };
      if (round % 2 == 0) {
        player();
        reference();
      } else {
        reference();
        player();
      }
      smallMemory.push_back(static_cast<double>(RunPlayerExport(small).maxResidentKib));
    }
    fs::remove(ours);
    fs::remove(ddOut);

    const std::string size =
        plan.exportBytes == (int64_t{1} << 30) ? "1 GiB" : std::to_string(plan.exportBytes >> 20) + " MiB";
    const Spread ratio = Summarise(Ratios(playerTimes, ddTimes));
    Add(Row{"export of a " + size + " entry (FIRSTCMD, whole run)",
            "dd bs=1M, same bytes and offset: " + Format(Summarise(ddTimes), 0, " ms"),
            Format(Summarise(playerTimes), 0, " ms"), Format(ratio, 3, "x"), "time ratio at most 1.15"},
        ratio.median <= 1.15);
    const Spread bigRss = Summarise(bigMemory);
    const Spread smallRss = Summarise(smallMemory);
    const double growth = bigRss.median - smallRss.median;
    Add(Row{"peak resident memory of that export", "exporting 1 KB: " + Format(smallRss, 0, " KiB"),
            Format(bigRss, 0, " KiB"), Fixed(growth, 0) + " KiB more (limit 1024 KiB)", "within 1 MiB"},
        growth <= 1024);
  }

  // -------------------------------------------------------------------------------------------
  // the packer: build and extract of a 1 GiB entry against cp of the same file, and the peak
  // resident memory of each; a full run only (the quick check leaves it out)

  static constexpr int kPackRounds = 7;
  static constexpr int64_t kPackBytes = int64_t{1} << 30;

  static void WriteRandomFile(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteRandomBytes(out, size, 11);
    if (!out) Fail("cannot write " + path);
  }

  // Times `ours` against `cp` over the same bytes, alternating which goes first; `before`
  // removes the outputs so that every run writes a new file.
  void PackRows(const std::string& what, const std::vector<std::string>& ours, const std::vector<std::string>& cp,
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

  void Pack() {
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

  // -------------------------------------------------------------------------------------------
  // start-up: time to the first frame, 2000 entries and 99 key records against 1 entry

  double TimeToFirstFrame(const std::string& dir) {
    PtySession player(PlayerIn(dir));
    const auto last = player.WaitBurst(60, kPromptMs);
    if (!last) Fail("start-up: no first frame");
    const double ms = Milliseconds(*last - player.StartedAt());
    End(player, "start-up");
    return ms;
  }

  void Startup() {
    const std::string one = Dir("startup-1");
    const std::string many = Dir("startup-2000");
    ts::WriteFile(Container(one), StartupContainer(1));
    ts::WriteFile(Container(many), StartupContainer(2000));
    TimeToFirstFrame(one);
    TimeToFirstFrame(many);
    std::vector<double> oneTimes, manyTimes;
    for (int round = 0; round < plan.startupRounds; ++round) {
      if (round % 2 == 0) {
        oneTimes.push_back(TimeToFirstFrame(one));
        manyTimes.push_back(TimeToFirstFrame(many));
      } else {
        manyTimes.push_back(TimeToFirstFrame(many));
        oneTimes.push_back(TimeToFirstFrame(one));
      }
    }
    const Spread ratio = Summarise(Ratios(manyTimes, oneTimes));
    Add(Row{"start-up with 2000 entries and 99 key records (to the first frame)",
            "a container of 1 entry: " + Format(Summarise(oneTimes), 2, " ms"), Format(Summarise(manyTimes), 2, " ms"),
            Format(ratio, 2, "x"), "ratio under 1.5"},
        ratio.median < 1.5);
  }

  // -------------------------------------------------------------------------------------------
  // instructions of a scripted run of the sample under callgrind

  static std::optional<long long> RecordedInstructions(const std::string& readme) {
    std::ifstream in(readme);
    std::string line;
    const std::regex row(R"(^\|\s*instructions of a full run\s*\|\s*([0-9][0-9,]*)\s*\|)");
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, row)) {
        std::string digits = m[1].str();
        std::erase(digits, ',');
        return std::stoll(digits);
      }
    }
    return std::nullopt;
  }

  long long CallgrindRun(const std::string& dir, const std::string& keys, int index) {
    const std::string out = (fs::path(dir) / ("callgrind.out." + std::to_string(index))).string();
    const std::string valgrind = InPath("valgrind");
    if (valgrind.empty()) Fail("valgrind is not installed");
    Launch launch = PlayerIn(dir);
    launch.argv = {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                   "--log-file=" + (fs::path(dir) / ("valgrind.log." + std::to_string(index))).string(),
                   options.player};
    PtySession player(launch);
    // Typed ahead in one go: the run takes them back to back, so that no idle pass of the key
    // loop (whose number would depend on timing) lands between them.
    player.Send(keys + std::string(1, kEnd));
    const auto exit = player.WaitExit(120000);
    if (!exit) Fail("callgrind: the run did not end (is the last key taken by a wait?)");
    if (exit->status != 0) Fail("callgrind: the run ended with status " + std::to_string(exit->status));
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("summary:") || line.starts_with("totals:"))
        return std::stoll(line.substr(line.find(':') + 1));
    }
    Fail("callgrind: no total in " + out);
  }

  void Callgrind() {
    const std::string figure = "instructions of a full run";
    const std::string dir = Dir("callgrind");
    std::string keys;
    if (!options.sample.empty() && fs::exists(options.sample)) {
      fs::copy_file(options.sample, Container(dir), fs::copy_options::overwrite_existing);
      for (const std::string& key : options.sampleKeys) keys += key;
    } else if (options.quick) {
      ts::WriteFile(Container(dir), IdleContainer());  // proves the measure works without the sample
      keys = "ABABAB";                                 // each A waits for the key after it
    } else {
      Broken(figure, "no sample container (--sample)");
      return;
    }
    std::vector<double> counts;
    for (int i = 0; i < plan.callgrindRuns; ++i) counts.push_back(static_cast<double>(CallgrindRun(dir, keys, i)));
    const Spread spread = Summarise(counts);
    const auto recorded = RecordedInstructions(options.readme);
    const std::string measured = Format(spread, 0);
    if (!recorded) {
      Add(Row{figure + " (callgrind: start, five keys, end)", "no figure recorded in " + options.readme, measured, "-",
              "within 10% of the recorded figure"},
          false);
      return;
    }
    const double ratio = spread.median / static_cast<double>(*recorded);
    Add(Row{figure + " (callgrind: start, five keys, end)", "recorded: " + std::to_string(*recorded), measured,
            Fixed(ratio, 3) + "x", "within 10% of the recorded figure"},
        ratio >= 0.9 && ratio <= 1.1 && spread.low >= 0.9 * *recorded && spread.high <= 1.1 * *recorded);
  }

  // -------------------------------------------------------------------------------------------
  // idle wake-ups and CPU, next to sleep on the same pseudo-terminal

  struct Idleness {
    long long wakeups;  // voluntary context switches
    long long cpuNanoseconds;
  };

  static std::optional<Idleness> IdlenessOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long long switches = -1;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stoll(line.substr(line.find(':') + 1));
    }
    // schedstat counts nanoseconds on the processor; stat's ticks are too coarse for 0.05%.
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long nanoseconds = -1;
    if (!(schedstat >> nanoseconds) || switches < 0) return std::nullopt;
    return Idleness{switches, nanoseconds};
  }

  void IdleBesideSleep() {
    struct Pair {
      std::unique_ptr<PtySession> session;
      std::string dir;
      pid_t sleeper = -1;
      Pair() = default;
      Pair(Pair&& other) noexcept
          : session(std::move(other.session)), dir(std::move(other.dir)), sleeper(std::exchange(other.sleeper, -1)) {}
      ~Pair() {
        if (sleeper > 0) kill(sleeper, SIGTERM);  // also when a measure fails half-way
      }
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < plan.sleepRuns; ++i) {
      Pair pair;
      pair.dir = Dir("wakeups/" + std::to_string(i));
      ts::WriteFile(Container(pair.dir), IdleContainer());
      Launch launch = PlayerIn(pair.dir);
      // sleep writes nothing and reads nothing, but shares the terminal as the player does.
      launch.argv = {"/bin/sh", "-c", "sleep 600 & echo $! > sleep.pid; exec \"$0\"", options.player};
      pair.session = std::make_unique<PtySession>(launch);
      pairs.push_back(std::move(pair));
    }
    for (Pair& pair : pairs) {
      if (!pair.session->WaitBurst(300, 10000)) Fail("wake-ups: no first frame");
      std::ifstream pid(fs::path(pair.dir) / "sleep.pid");
      if (!(pid >> pair.sleeper)) Fail("wake-ups: no pid of sleep");
    }
    std::vector<Idleness> playersBefore, sleepsBefore;
    for (Pair& pair : pairs) {
      const auto player = IdlenessOf(pair.session->Pid());
      const auto sleep = IdlenessOf(pair.sleeper);
      if (!player || !sleep) Fail("wake-ups: cannot read /proc/PID/status or schedstat");
      playersBefore.push_back(*player);
      sleepsBefore.push_back(*sleep);
    }
    const Clock::time_point start = Clock::now();
    // The driver reads nothing meanwhile: there is nothing to read, and the player must not
    // be woken by its reader.
    std::this_thread::sleep_for(std::chrono::seconds(plan.idleSeconds));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> playerWakeups, sleepWakeups, playerCpu, sleepCpu, difference;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto player = IdlenessOf(pairs[i].session->Pid());
      const auto sleep = IdlenessOf(pairs[i].sleeper);
      if (!player || !sleep) Fail("wake-ups: cannot read /proc/PID/status or schedstat");
      playerWakeups.push_back(static_cast<double>(player->wakeups - playersBefore[i].wakeups));
      sleepWakeups.push_back(static_cast<double>(sleep->wakeups - sleepsBefore[i].wakeups));
      const double ours =
          100.0 * static_cast<double>(player->cpuNanoseconds - playersBefore[i].cpuNanoseconds) / 1e9 / seconds;
      const double theirs =
          100.0 * static_cast<double>(sleep->cpuNanoseconds - sleepsBefore[i].cpuNanoseconds) / 1e9 / seconds;
      playerCpu.push_back(ours);
      sleepCpu.push_back(theirs);
      difference.push_back(ours - theirs);
    }
    for (Pair& pair : pairs) End(*pair.session, "wake-ups");
    const std::string window = std::to_string(plan.idleSeconds) + " s";
    const Spread ours = Summarise(playerWakeups);
    Add(Row{"idle wake-ups with a user screen (voluntary context switches)",
            "sleep on the same terminal: " + Format(Summarise(sleepWakeups), 0) + " in " + window,
            Format(ours, 0) + " in " + window, "limit 0", "0 wake-ups in " + window},
        ours.high == 0);
    const Spread extra = Summarise(difference);
    Add(Row{"idle CPU beside sleep (schedstat)", "sleep: " + Format(Summarise(sleepCpu), 4, "%"),
            Format(Summarise(playerCpu), 4, "%"), Format(extra, 4, "%") + " more (limit 0.05%)",
            "within 0.05% of sleep"},
        extra.median <= 0.05);
  }

  // -------------------------------------------------------------------------------------------
  // frame bytes against a near-minimal count from the two screens

  // What a frame costs at least, as counted from the screen before and after it: the changed
  // cells' glyphs, each cursor move in its cheapest form (a step, a reprinted gap of cells
  // already right in the colours in force, a carriage return or line feed, an absolute move),
  // only the colour parts that change (a reset only to end blinking; a blank needs only its
  // background), the cursor hidden while drawing and placed and shown at the end.
  struct NearMinimal {
    const terminal_model::Terminal& after;
    terminal_model::Terminal shown;
    bool known = true;  // the cursor's place

    static size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

    static size_t ColourBytes(const terminal_model::Colour& colour, bool background) {
      using Kind = terminal_model::Colour::Kind;
      if (colour.kind == Kind::kRgb) {
        return 5 + Digits(static_cast<int>(colour.value >> 16)) + 1 +
               Digits(static_cast<int>((colour.value >> 8) & 255)) + 1 + Digits(static_cast<int>(colour.value & 255));
      }
      if (colour.kind == Kind::kIndexed && background && colour.value >= 8) return 3;
      return 2;
    }

    static bool Blank(const terminal_model::Cell& cell) { return cell.glyph == U' ' || cell.glyph == U'\u00A0'; }

    static bool LooksSame(const terminal_model::Cell& a, const terminal_model::Cell& b) {
      if (Blank(a) && Blank(b) && a.glyph == b.glyph) return a.pen.background == b.pen.background;
      return a.glyph == b.glyph && a.pen == b.pen;
    }

    size_t PenBytes(const terminal_model::Cell& wanted) {
      terminal_model::Pen& pen = shown.pen;
      const terminal_model::Pen& to = wanted.pen;
      if (pen == to) return 0;
      if (Blank(wanted)) {
        if (pen.background == to.background) return 0;
        pen.background = to.background;
        return 3 + ColourBytes(to.background, true);
      }
      const bool reset = pen.blink && !to.blink;
      size_t parts = 0, bytes = 0;
      if (reset) ++parts, bytes += 1;
      if (reset || !(pen.foreground == to.foreground)) ++parts, bytes += ColourBytes(to.foreground, false);
      if (reset || !(pen.background == to.background)) ++parts, bytes += ColourBytes(to.background, true);
      if (to.blink && (reset || !pen.blink)) ++parts, bytes += 1;
      pen = to;
      return 3 + bytes + parts - 1;
    }

    // From column `from` to `to` on the cursor's row.
    size_t Along(int row, int from, int to) const {
      if (from == to) return 0;
      const int n = std::abs(to - from);
      const size_t step = 3 + (n == 1 ? 0 : Digits(n));
      if (to < from) return step;
      size_t gap = 0;
      for (int column = from; column < to && gap <= step; ++column) {
        const terminal_model::Cell& cell = terminal_model::At(shown, row, column);
        if (!LooksSame(cell, terminal_model::At(after, row, column))) return step;
        const bool drawsAlike = cell.pen == shown.pen || (Blank(cell) && cell.pen.background == shown.pen.background);
        if (!drawsAlike) return step;
        gap += terminal_model::Utf8(cell.glyph).size();
      }
      return std::min(gap, step);
    }

    size_t MoveBytes(int row, int column) const {
      const int fromRow = shown.cursorRow;
      const int fromColumn = shown.cursorColumn;
      const bool waiting = shown.wrapPending;
      if (known && !waiting && fromRow == row && fromColumn == column) return 0;
      size_t best = 3 + (row == 1 && column == 1 ? 0 : Digits(row)) + (column == 1 ? 0 : 1 + Digits(column));
      if (!known) return best;
      if (row == fromRow) {
        if (!waiting) best = std::min(best, Along(row, fromColumn, column));
        best = std::min(best, 1 + Along(row, 1, column));
      } else if (row == fromRow + 1 && fromRow < shown.rows) {
        if (!waiting) best = std::min(best, 1 + Along(row, fromColumn, column));  // a bare LF
        best = std::min(best, 2 + Along(row, 1, column));
      }
      return best;
    }

    // At a blank that must be drawn, on a terminal with back-colour erase: the run of blanks
    // of its background from there is erased by EL (to the row's end, 3 bytes) or ECH (the
    // cells up to the last one that must be drawn) where that is fewer bytes than blanks. The
    // cursor stays. Returns the bytes, or 0 to write blanks instead.
    size_t EraseBytes(int row, int column, int columns) {
      const terminal_model::Cell& wanted = terminal_model::At(after, row, column);
      int end = column;
      int lastDrawn = column;
      while (end <= columns) {
        const terminal_model::Cell& cell = terminal_model::At(after, row, end);
        if (!Blank(cell) || !(cell.pen.background == wanted.pen.background)) break;
        if (!LooksSame(terminal_model::At(shown, row, end), cell)) lastDrawn = end;
        ++end;
      }
      const int blanks = lastDrawn - column + 1;
      const bool toTheEnd = end > columns;
      const size_t erase = toTheEnd ? 3 : 3 + (blanks == 1 ? 0 : Digits(blanks));
      if (erase >= static_cast<size_t>(blanks)) return 0;
      for (int each = column; each <= (toTheEnd ? columns : lastDrawn); ++each) {
        terminal_model::At(shown, row, each) = terminal_model::At(after, row, each);
      }
      return erase;
    }

    size_t Count() {
      size_t bytes = 0;
      const int rows = std::min(after.rows, 25);
      const int columns = std::min(after.columns, 80);
      for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
          const terminal_model::Cell& wanted = terminal_model::At(after, row, column);
          if (LooksSame(terminal_model::At(shown, row, column), wanted)) continue;
          bytes += MoveBytes(row, column) + PenBytes(wanted);
          if (Blank(wanted) && after.backColourErase) {
            if (const size_t erase = EraseBytes(row, column, columns); erase > 0) {
              bytes += erase;
              shown.cursorRow = row;
              shown.cursorColumn = column;
              shown.wrapPending = false;
              known = true;
              continue;
            }
          }
          bytes += terminal_model::Utf8(wanted.glyph).size();
          terminal_model::At(shown, row, column) = wanted;
          shown.cursorRow = row;
          shown.wrapPending = column == shown.columns;
          shown.cursorColumn = shown.wrapPending ? column : column + 1;
          known = true;
        }
      }
      const bool drew = bytes > 0;
      bytes += MoveBytes(after.cursorRow, after.cursorColumn);
      if (drew) bytes += 12;  // hide and show the cursor
      return bytes;
    }
  };

  // With `unknown`, the screen before is not known (a command had the terminal): every cell
  // is drawn, from a cursor not known either.
  static size_t NearMinimalBytes(const terminal_model::Terminal& before, const terminal_model::Terminal& after,
                                 bool unknown = false) {
    NearMinimal count{after, before};
    if (unknown) {
      for (terminal_model::Cell& cell : count.shown.cells) cell = terminal_model::Cell{terminal_model::kUndrawn, {}};
      count.known = false;
    }
    return count.Count();
  }

  // The player's frames applied to a terminal model as they come, key by key.
  struct Watched {
    PtySession& session;
    terminal_model::Terminal terminal = terminal_model::Make(25, 80);
    uint64_t applied = 0;

    void Catch() {
      const std::string& output = session.Output();
      const uint64_t fresh = session.BytesRead() - applied;
      if (fresh > output.size()) Fail("frames: more output than is kept");
      const std::string bytes = output.substr(output.size() - static_cast<size_t>(fresh));
      if (const std::string refused = terminal_model::Apply(terminal, bytes); !refused.empty()) {
        Fail("frames: the terminal model refused " + refused);
      }
      applied = session.BytesRead();
    }

    // The key's bytes, and the near-minimal count from the screens before and after it.
    std::pair<double, double> Key(const std::string& key, int quietMs = 100, bool afterCommand = false) {
      Catch();
      const terminal_model::Terminal before = terminal;
      const uint64_t start = session.BytesRead();
      session.Send(key);
      session.WaitBurst(quietMs, 1000);
      Catch();
      return {static_cast<double>(session.BytesRead() - start),
              static_cast<double>(NearMinimalBytes(before, terminal, afterCommand))};
    }
  };

  // Two screens alike but for row 12.
  static std::string RowScreen(char letter) {
    std::string cells;
    for (int cell = 0; cell < 2000; ++cell) {
      const int row = cell / 80;
      cells.push_back(static_cast<char>(row == 11 ? letter + cell % 7 : 'a' + (cell * 7 + row) % 26));
      cells.push_back(static_cast<char>(0x10 * (row % 8) + (cell / 5) % 16));
    }
    return ts::ScreenImage(cells);
  }

  void AddBytesRow(const std::string& figure, const std::string& reference, double bytes, double minimal,
                   double limit) {
    const double ratio = minimal > 0 ? bytes / minimal : (bytes == 0 ? 1.0 : 1e9);
    Add(Row{figure, reference + ": " + Fixed(minimal, 0) + " B", Fixed(bytes, 0) + " B", Fixed(ratio, 3) + "x",
            "within " + Fixed(limit, 2) + "x of the near-minimal count"},
        ratio <= limit);
  }

  void FrameBytes() {
    const std::string reference = "near-minimal from the two screens";
    // The sample's screens, key by key as the scripted run goes.
    if (!options.sample.empty() && fs::exists(options.sample)) {
      const std::string dir = Dir("frames-sample");
      fs::copy_file(options.sample, Container(dir), fs::copy_options::overwrite_existing);
      PtySession player(PlayerIn(dir));
      if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame of the sample");
      Watched watched{player};
      watched.terminal.lenient = true;  // a command's output and the modes reset after it
      double bytes = 0, minimal = 0, worst = 0, afterCommandBytes = 0, afterCommandMinimal = 0;
      for (size_t k = 0; k < options.sessionKeys.size(); ++k) {
        // C runs a command, and so does Enter in the input field: the key after each draws
        // over what the command left, which the player cannot know.
        const bool afterCommand = k > 0 && (options.sessionKeys[k - 1] == "C" || options.sessionKeys[k - 1] == "\r");
        // A command's end waits up to half a second for the cursor report this pty never gives.
        const auto [sent, least] = watched.Key(options.sessionKeys[k], 800, afterCommand);
        bytes += sent;
        minimal += least;
        if (least > 0) worst = std::max(worst, sent / least);
        if (afterCommand) afterCommandBytes += sent, afterCommandMinimal += least;
      }
      End(player, "frames");
      AddBytesRow("bytes of the sample session (" + std::to_string(options.sessionKeys.size()) + " keys, worst " +
                      Fixed(worst, 3) + "x)",
                  reference + ", ECH and EL where shorter", bytes, minimal, 1.10);
      AddBytesRow("bytes of the menu drawn over a command's output (2 keys of them)",
                  "near-minimal from an unknown screen, ECH and EL where shorter", afterCommandBytes,
                  afterCommandMinimal, 1.10);
    } else if (!options.quick) {
      Broken("sample screen switches", "no sample container (--sample)");
    }

    // One row changes: a key shows a screen that differs from the shown one in row 12 only.
    {
      const std::string dir = Dir("frames-row");
      ts::WriteFile(
          Container(dir),
          ts::Container({{"KEYDEF", ts::KeyDefData({Key(0, 1, "ONE"), Key('A', 1, "TWO"), Key('B', 1, "ONE")})},
                         {"ONE", RowScreen('A')},
                         {"TWO", RowScreen('N')}}));
      PtySession player(PlayerIn(dir));
      if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
      Watched watched{player};
      double bytes = 0, minimal = 0;
      for (int i = 0; i < 4; ++i) {
        const auto [sent, least] = watched.Key(i % 2 == 0 ? "A" : "B");
        bytes += sent;
        minimal += least;
      }
      End(player, "frames");
      AddBytesRow("bytes of a one-row screen switch", reference, bytes / 4, minimal / 4, 1.15);
    }

    // A print that scrolls the window at the bottom, covered again by the user screen, the
    // cursor put back where it was: nothing visible changes.
    {
      const std::string dir = Dir("frames-scroll");
      const std::string line(100, 'x');
      ts::WriteFile(
          Container(dir),
          ts::Container(
              {{"KEYDEF", ts::KeyDefData({Key(0, 4, "1", "1"), Key('P', 4, "1", "24"),
                                          Key('P', 5, "", line.substr(0, 40)), Key('P', 5, "", line.substr(0, 40)),
                                          Key('P', 5, "", line.substr(0, 40)), Key('P', 4, "1", "1")})},
               {"USERSCRN", Screen(0)}}));
      PtySession player(PlayerIn(dir));
      if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
      Watched watched{player};
      double bytes = 0;
      for (int i = 0; i < 5; ++i) bytes += watched.Key("P", 200).first;
      if (!UnreadInputIs(player.Pid(), 0)) Fail("frames: the player did not read its keys");
      End(player, "frames");
      Add(Row{"bytes of a print that scrolls, covered by the user screen (5 keys)", "limit: 0 bytes",
              Fixed(bytes, 0) + " B", "limit 0 B", "0 bytes"},
          bytes == 0);
    }

    // A paste of 1000 keys into an input field of 1000 characters.
    {
      const std::string dir = Dir("frames-paste");
      ts::WriteFile(Container(dir),
                    ts::Container({{"KEYDEF", ts::KeyDefData({Key('I', 4, "1", "20"), Key('I', 6, "1000")})},
                                   {"USERSCRN", Screen(0)}}));
      PtySession player(PlayerIn(dir));
      if (!player.WaitBurst(300, 10000)) Fail("frames: no first frame");
      Watched watched{player};
      watched.Key("I");
      std::string paste;
      for (int i = 0; i < 1000; ++i) paste += static_cast<char>('a' + i % 26);
      const auto [sent, least] = watched.Key(paste, 300);
      player.Send("\r");
      End(player, "frames");
      AddBytesRow("bytes of a 1000-key paste into an input field", reference + " (one frame)", sent, least, 1.15);
    }
  }

  static bool UnreadInputIs(pid_t pid, int expected) {
    const int terminal = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (terminal < 0) return false;
    int waiting = -1;
    ioctl(terminal, FIONREAD, &waiting);
    close(terminal);
    return waiting == expected;
  }

  // -------------------------------------------------------------------------------------------
  // show on 2000 entries against 2, one show and 99 shows per key

  // KEYDEF, fillers, then PIC last: every show reads the whole directory to find it.
  static std::string ShowContainer(int entries, int showsPerKey) {
    std::vector<ts::KeyRecord> keys;
    for (int n = 0; n < showsPerKey; ++n) keys.push_back(Key('A', 1, "PIC"));
    std::vector<ts::Entry> all = {{"KEYDEF", ts::KeyDefData(keys)}};
    for (int i = 3; i <= entries; ++i) {
      std::string name = "F";  // piece by piece: GCC 12 warns falsely (-Wrestrict) about "F" + a temporary
      name += std::to_string(i);
      all.push_back({name, std::string(16, static_cast<char>(i))});
    }
    all.push_back({"PIC", Screen(1)});
    return ts::Container(all);
  }

  // Processor time of a whole run with `keys` typed ahead, in milliseconds.
  double RunKeys(const std::string& dir, int keys) {
    PtySession player(PlayerIn(dir));
    player.Send(std::string(static_cast<size_t>(keys), 'A') + std::string(1, kEnd));
    const auto exit = player.WaitExit(600000);
    if (!exit) Fail("show: the player did not end");
    if (exit->status != 0) Fail("show: the player ended with status " + std::to_string(exit->status));
    const auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(exit->usage.ru_utime) + ms(exit->usage.ru_stime);
  }

  // Milliseconds per key: a run with the keys less a run without, so start-up drops out.
  std::pair<std::vector<double>, std::vector<double>> PerKey(int showsPerKey, int keys) {
    const std::string many = Dir("show-" + std::to_string(showsPerKey) + "-2000");
    const std::string few = Dir("show-" + std::to_string(showsPerKey) + "-2");
    ts::WriteFile(Container(many), ShowContainer(2000, showsPerKey));
    ts::WriteFile(Container(few), ShowContainer(2, showsPerKey));
    RunKeys(many, 1);
    RunKeys(few, 1);
    std::vector<double> manyTimes, fewTimes;
    for (int round = 0; round < plan.growthRounds; ++round) {
      for (int which = 0; which < 2; ++which) {
        const bool manyFirst = round % 2 == 0;
        const std::string& dir = (which == 0) == manyFirst ? many : few;
        const double perKey = (RunKeys(dir, keys) - RunKeys(dir, 0)) / keys;
        ((which == 0) == manyFirst ? manyTimes : fewTimes).push_back(perKey);
      }
    }
    return {manyTimes, fewTimes};
  }

  void ShowGrowth() {
    const auto [oneMany, oneFew] = PerKey(1, plan.showKeys);
    const Spread one = Summarise(Ratios(oneMany, oneFew));
    Add(Row{"one show per key, 2000 entries (processor time per key)",
            "2 entries: " + Format(Summarise(oneFew), 3, " ms"), Format(Summarise(oneMany), 3, " ms"),
            Format(one, 2, "x"), "within 1.5x of 2 entries"},
        one.median <= 1.5);
    const auto [manyMany, manyFew] = PerKey(99, plan.manyShowKeys);
    const Spread many = Summarise(Ratios(manyMany, manyFew));
    Add(Row{"99 shows on one key, 2000 entries (processor time per key)",
            "2 entries: " + Format(Summarise(manyFew), 2, " ms"), Format(Summarise(manyMany), 2, " ms"),
            Format(many, 2, "x"), "within 2x of 2 entries"},
        many.median <= 2.0);
  }

  void Measure(const std::string& name, const std::function<void()>& measure) {
    if (!options.only.empty() && ("," + options.only + ",").find("," + name + ",") == std::string::npos) return;
    std::cerr << "wadbench: " << name << "...\n";
    try {
      measure();
    } catch (const std::exception& error) {
      Broken(name, error.what());
    }
  }
};

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string memory = "unknown";
  while (std::getline(meminfo, line)) {
    if (line.starts_with("MemTotal:")) {
      std::istringstream fields(line.substr(9));
      long long kib = 0;
      fields >> kib;
      memory = std::to_string((kib + 512 * 1024) / (1024 * 1024)) + " GiB";
      break;
    }
  }
  utsname host{};
  uname(&host);
  return std::to_string(std::thread::hardware_concurrency()) + " CPUs (nproc " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "), " + model + ", " + memory + " memory, Linux " +
         host.release;
}

// The reference for key to screen: answers every byte with a frame of the given size in one
// write, as the player writes its frames, until Ctrl-X.
int EchoFrames(size_t bytes) {
  const std::string frame(bytes, 'x');
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) == 1 && key != kEnd) {
    size_t done = 0;
    while (done < frame.size()) {
      const ssize_t n = write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}

std::string Absolute(const std::string& path) { return path.empty() ? path : fs::absolute(path).string(); }

void Usage() {
  std::cerr << "usage: wadbench --player PATH [--quick] [--container-name NAME] [--loop-bench PATH]\n"
               "                [--sample PATH --sample-keys KEYS] [--readme PATH] [--work DIR] [--keep]\n"
               "                [--packer PATH]\n"
               "                [--only idle,keys,loop,export,startup,callgrind,pack,wakeups,frames,show]\n";
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc == 3 && std::string(argv[1]) == "--echo-frame") return EchoFrames(std::stoul(argv[2]));

  Bench bench;
  Options& options = bench.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--player") {
      options.player = Absolute(value());
    } else if (arg == "--container-name") {
      options.containerName = value();
    } else if (arg == "--packer") {
      options.packer = Absolute(value());
    } else if (arg == "--loop-bench") {
      options.loopBench = Absolute(value());
    } else if (arg == "--sample") {
      options.sample = Absolute(value());
    } else if (arg == "--sample-keys") {
      // One key per character; \xNN for a control key.
      const std::string keys = value();
      options.sampleKeys.clear();
      for (size_t k = 0; k < keys.size(); ++k) {
        if (keys.compare(k, 2, "\\x") == 0 && k + 3 < keys.size()) {
          options.sampleKeys.push_back(
              std::string(1, static_cast<char>(std::stoi(keys.substr(k + 2, 2), nullptr, 16))));
          k += 3;
        } else {
          options.sampleKeys.push_back(std::string(1, keys[k]));
        }
      }
    } else if (arg == "--readme") {
      options.readme = Absolute(value());
    } else if (arg == "--work") {
      options.work = Absolute(value());
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--keep") {
      options.keepWork = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (options.player.empty()) {
    Usage();
    return 2;
  }
  if (options.quick) {
    bench.plan = Plan{.idleRuns = 3,
                      .idleSeconds = 1,
                      .keyPresses = 2,
                      .exportRounds = 2,
                      .exportBytes = int64_t{8} << 20,
                      .startupRounds = 3,
                      .loopRepetitions = 2,
                      .loopMinTime = "0.01",
                      .callgrindRuns = 1,
                      .sleepRuns = 1,
                      .growthRounds = 2,
                      .showKeys = 40,
                      .manyShowKeys = 3};
  }
  if (options.work.empty()) {
    // Memory-backed when there is room, so that writeback to a disk does not time the exports.
    const fs::path shm = "/dev/shm";
    const bool room = fs::exists(shm) && fs::space(shm).available > static_cast<uintmax_t>(4) * bench.plan.exportBytes;
    options.work = ((room ? shm : fs::temp_directory_path()) / ("wadbench-" + std::to_string(getpid()))).string();
  }
  fs::create_directories(options.work);
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::cerr << "wadbench: " << (options.quick ? "quick check" : "full run") << " in " << options.work << "\n";
  bench.Measure("idle", [&] { bench.Idle(); });
  bench.Measure("keys", [&] { bench.KeyToScreen(self); });
  bench.Measure("loop", [&] { bench.LoopPass(); });
  bench.Measure("export", [&] { bench.Export(); });
  bench.Measure("startup", [&] { bench.Startup(); });
  bench.Measure("callgrind", [&] { bench.Callgrind(); });
  if (!options.quick) bench.Measure("pack", [&] { bench.Pack(); });
  bench.Measure("wakeups", [&] { bench.IdleBesideSleep(); });
  bench.Measure("frames", [&] { bench.FrameBytes(); });
  bench.Measure("show", [&] { bench.ShowGrowth(); });

  std::cout << (options.quick ? "Quick check (goals not checked)" : "Full run") << " on " << Machine() << "\n\n"
            << Table(bench.rows);
  if (!options.keepWork) fs::remove_all(options.work);

  bool missed = false;
  for (const Row& row : bench.rows) missed = missed || row.verdict == Verdict::kMissed;
  return bench.broken || missed ? 1 : 0;
}
