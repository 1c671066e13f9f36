// The kiosk bench: the player as it is left running and served to many at once. Side by side
// in one run it measures a screen switch against one write of the same bytes and counts the
// system calls of a show; runs 1 to 200 players on pseudo-terminals typing at human pace and
// then hangs all their terminals up at once; logs 50 sessions in through a real sshd; and, with
// --soak, plays a million shows in one run.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "support/sshd_server.h"

namespace bench {
namespace {

// A show and its way back: A shows the screen HELP and waits, any other key ends the wait.
constexpr char kShow = 'A';
constexpr char kBack = 'B';

// The value below which a share p of the values lie (nearest rank).
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// One row, for the soak: a show that costs the terminal little, so the player's own work is
// what a million of them measure.
std::string OneRow() {
  std::string cells;
  for (int column = 0; column < 80; ++column) cells += "H\x1E";
  return ts::ScreenImage(cells);
}

std::string ShowContainer(const std::string& help) {
  return ts::Container({{"KEYDEF", ts::KeyDefData({{kShow, 1, "HELP", ""}, {kShow, 9, "", ""}})},
                        {"USERSCRN", Screen(0)},
                        {"HELP", help}});
}

long KiB(pid_t pid, const std::string& field) { return std::atol(ts::StatusField(pid, field).c_str()); }
// The proportional share of its resident memory (Pss): pages shared with the other players and
// with every program on the shared libraries count by the share, what the machine pays for it.
long PssKiB(pid_t pid) { return std::atol(ts::StatusField(pid, "Pss", "smaps_rollup").c_str()); }

// The names in a directory that the player makes: TempFiles and files being replaced.
std::vector<std::string> PlayerFiles(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code gone;
  for (const auto& entry : fs::directory_iterator(dir, gone)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ntem", 0) == 0 || name.rfind(".wadplay-", 0) == 0) found.push_back(name);
  }
  return found;
}

// Live processes (zombies left out) whose working directory lies under `root`.
int ProcessesUnder(const std::string& root) { return static_cast<int>(ts::ProcessesIn(root, true).size()); }

// Reads until the session has written `total` bytes in all; the time the last of them came.
Clock::time_point WaitBytes(PtySession& session, uint64_t total, const std::string& what) {
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kPromptMs);
  while (session.BytesRead() < total) {
    if (Clock::now() > limit) {
      Fail(what + ": " + std::to_string(session.BytesRead()) + " of " + std::to_string(total) + " bytes came");
    }
    session.Pump(100);
  }
  return session.LastByteAt();
}

// Holds the given processes to the last processor this one may use, and this one to another,
// for its lifetime; then this one may use every processor it could before (the processes
// started later, the players under load and sshd, inherit what this one may use).
class SameProcessor {
 public:
  explicit SameProcessor(const std::vector<pid_t>& pids) {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0 || CPU_COUNT(&allowed_) < 2) return;
    int last = -1;
    int other = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed_)) continue;
      other = last < 0 ? cpu : other;
      last = cpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    for (const pid_t pid : pids) sched_setaffinity(pid, sizeof one, &one);
    cpu_set_t self;
    CPU_ZERO(&self);
    CPU_SET(other, &self);
    pinned_ = sched_setaffinity(0, sizeof self, &self) == 0;
  }
  ~SameProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  SameProcessor(const SameProcessor&) = delete;
  SameProcessor& operator=(const SameProcessor&) = delete;

 private:
  cpu_set_t allowed_;
  bool pinned_ = false;
};

// Sends a key and waits for its whole answer by quiet: the answer's size, and when it ended.
std::pair<uint64_t, double> Answer(PtySession& session, char key, const std::string& what) {
  const uint64_t before = session.BytesRead();
  const Clock::time_point sent = Clock::now();
  session.Send(std::string(1, key));
  const auto last = session.WaitBurst(40, kPromptMs, 1);
  if (!last) Fail(what + ": no answer to a key");
  return {session.BytesRead() - before, Milliseconds(*last - sent)};
}

// The kiosk's measures, on the bench's options and into its rows.
struct Kiosk {
  Bench& bench;
  const Options& options = bench.options;

  std::string Dir(const std::string& name) const { return fs::absolute(bench.Dir(name)).string(); }

  Launch PlayerIn(const std::string& dir, std::vector<std::string> before = {}) const {
    Launch launch;
    before.push_back(options.player);
    launch.argv = before;
    launch.directory = dir;
    launch.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "COLORTERM="};
    launch.standardError = dir + "/stderr.txt";
    return launch;
  }

  void Add(Row row, bool met) const { bench.Add(std::move(row), met); }

  // A figure reported without a goal.
  void Report(Row row) const {
    row.verdict = Verdict::kNotChecked;
    bench.rows.push_back(std::move(row));
  }

  static void End(PtySession& session, const std::string& what) { Bench::End(session, what); }

  // -------------------------------------------------------------------------------------------
  // a screen switch against one write of its bytes, and the system calls of a show

  void ShowSwitch() {
    const std::string dir = Dir("switch");
    ts::WriteFile(dir + "/SAMPLE.WAD", ShowContainer(Screen(1)));
    PtySession player(PlayerIn(dir));
    if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("switch: no first frame");
    const uint64_t showBytes = Answer(player, kShow, "switch").first;
    const uint64_t backBytes = Answer(player, kBack, "switch").first;
    if (showBytes < kFullFrameBytes || backBytes < kFullFrameBytes) Fail("switch: a key did not redraw the screen");

    Launch echo;
    echo.argv = {options.self, "--echo-frame", std::to_string((showBytes + backBytes) / 2)};
    echo.directory = dir;
    PtySession reference(echo);
    Answer(reference, kShow, "switch reference");
    std::vector<double> ours;
    std::vector<double> theirs;
    {
      // Both on one processor, and the bench on another where there is one: neither side
      // gets a better or quieter processor than the other for the whole run.
      const SameProcessor pinned({player.Pid(), reference.Pid()});
      // Pairs of the same key, the order within a pair alternating for each key: whichever of
      // the two goes first in a pair does not take the other's share of the machine's quiet
      // moments.
      const int presses = options.quick ? 4 : 100;
      for (int i = 0; i < presses; ++i) {
        for (char key : {kShow, kBack}) {
          const bool playerFirst = (i % 2) == 0;
          if (playerFirst) ours.push_back(Answer(player, key, "switch").second);
          theirs.push_back(Answer(reference, key, "switch reference").second);
          if (!playerFirst) ours.push_back(Answer(player, key, "switch").second);
        }
      }
    }
    End(player, "switch");
    reference.Send(std::string(1, kEnd));
    reference.WaitExit(kPromptMs);
    const std::vector<double> ratios = Ratios(ours, theirs);
    const Spread ratio = Summarise(ratios);
    // The two keys apart: a show goes through its TempFile, the way back does not.
    std::vector<double> shows;
    std::vector<double> backs;
    for (size_t k = 0; k < ratios.size(); ++k) (k % 2 == 0 ? shows : backs).push_back(ratios[k]);
    std::ostringstream apart;
    apart.precision(2);
    apart << std::fixed << "; a show " << Summarise(shows).median << "x, the way back " << Summarise(backs).median
          << "x";
    Add(Row{"key to the last byte of a full screen switch",
            "one write of the same " + std::to_string((showBytes + backBytes) / 2) +
                " bytes: " + Format(Summarise(theirs), 2, " ms"),
            Format(Summarise(ours), 2, " ms"), Format(ratio, 2, "x") + apart.str(), "at most 1.30x"},
        ratio.median <= 1.30);
    SystemCalls(dir, showBytes, backBytes);
  }

  // strace -c of a run with many shows and of one with none: the difference per show.
  std::map<std::string, long> CountCalls(const std::string& dir, int shows, uint64_t showBytes, uint64_t backBytes) {
    const std::string out = dir + "/strace-" + std::to_string(shows) + ".txt";
    PtySession player(PlayerIn(dir, {"/usr/bin/strace", "-c", "-o", out, "--"}));
    if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("system calls: no first frame");
    for (int i = 0; i < shows; ++i) {
      player.Send(std::string(1, kShow));
      WaitBytes(player, player.BytesRead() + showBytes, "system calls");
      player.Send(std::string(1, kBack));
      WaitBytes(player, player.BytesRead() + backBytes, "system calls");
    }
    End(player, "system calls");
    std::map<std::string, long> calls;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      // "% time  seconds  usecs/call  calls  errors syscall": errors may be blank.
      std::istringstream fields(line);
      std::vector<std::string> words;
      for (std::string word; fields >> word;) words.push_back(word);
      if (words.size() < 5 || words.back() == "total" || words[0].find_first_not_of("0123456789.") != std::string::npos)
        continue;
      calls[words.back()] += std::atol(words[3].c_str());
    }
    return calls;
  }

  void SystemCalls(const std::string& dir, uint64_t showBytes, uint64_t backBytes) {
    const std::string figure = "system calls per show and return (strace -c)";
    if (access("/usr/bin/strace", X_OK) != 0) {
      Report(Row{figure, "-", "not measured: strace is not installed", "-", "-"});
      return;
    }
    const int shows = options.quick ? 20 : 200;
    const std::map<std::string, long> none = CountCalls(dir, 0, showBytes, backBytes);
    const std::map<std::string, long> many = CountCalls(dir, shows, showBytes, backBytes);
    double total = 0;
    std::string each;
    for (const auto& [name, count] : many) {
      const double per = static_cast<double>(count - (none.contains(name) ? none.at(name) : 0)) / shows;
      if (per < 0.5) continue;
      total += per;
      each += (each.empty() ? "" : ", ") + name + " " + Fixed(per, 1);
    }
    Report(Row{figure, "a run of no shows, subtracted", Fixed(total, 1) + " (" + each + ")",
               std::to_string(shows) + " shows", "the TempFile: create, write, read, close, remove"});
  }

  // -------------------------------------------------------------------------------------------
  // many players at human pace, then all their terminals hung up at once

  struct Typist {
    std::unique_ptr<PtySession> session;
    std::string dir;
    uint64_t showBytes = 0;
    uint64_t backBytes = 0;
    std::deque<std::pair<Clock::time_point, uint64_t>> waiting;  // sent at, bytes when answered
    uint64_t expected = 0;
    int sent = 0;
    long long ticks = 0;
    bool ended = false;
  };

  struct LoadFigures {
    std::vector<double> latencies;
    double rssKiB = 0;
    double pssKiB = 0;
    double cpuMsPerKey = 0;
    int keys = 0;
    int answered = 0;
    int endedInTime = 0;
    size_t filesLeft = 0;
    int processesLeft = 0;
  };

  static void PumpAll(std::vector<Typist>& typists, int timeoutMs) {
    std::vector<pollfd> fds;
    for (const Typist& t : typists) fds.push_back(pollfd{t.session->Master(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) typists[i].session->Pump(0);
    }
  }

  // Waits until no session has written anything for quietMs.
  static void Settle(std::vector<Typist>& typists, int quietMs) {
    for (;;) {
      uint64_t before = 0;
      for (const Typist& t : typists) before += t.session->BytesRead();
      const Clock::time_point until = Clock::now() + std::chrono::milliseconds(quietMs);
      while (Clock::now() < until) PumpAll(typists, quietMs);
      uint64_t after = 0;
      for (const Typist& t : typists) after += t.session->BytesRead();
      if (after == before) return;
    }
  }

  // The players, started and settled, each having shown and returned once to learn the size of
  // every answer.
  std::vector<Typist> StartTypists(int players) const {
    std::vector<Typist> typists(static_cast<size_t>(players));
    const std::string container = ShowContainer(Screen(1));
    for (int i = 0; i < players; ++i) {
      Typist& t = typists[static_cast<size_t>(i)];
      t.dir = Dir("load/" + std::to_string(players) + "/" + std::to_string(i));
      ts::WriteFile(t.dir + "/SAMPLE.WAD", container);
      t.session = std::make_unique<PtySession>(PlayerIn(t.dir));
    }
    for (Typist& t : typists) WaitBytes(*t.session, kFullFrameBytes, "load: first frame");
    Settle(typists, 300);
    std::cerr << "load: started\n";
    // One show and return each, to learn the size of every answer.
    for (char key : {kShow, kBack}) {
      std::vector<uint64_t> before;
      for (Typist& t : typists) {
        before.push_back(t.session->BytesRead());
        t.session->Send(std::string(1, key));
      }
      Settle(typists, 300);
      for (size_t i = 0; i < typists.size(); ++i) {
        (key == kShow ? typists[i].showBytes : typists[i].backBytes) = typists[i].session->BytesRead() - before[i];
      }
    }
    for (Typist& t : typists) {
      if (t.showBytes < kFullFrameBytes || t.backBytes < kFullFrameBytes) Fail("load: a key did not redraw");
      t.expected = t.session->BytesRead();
      t.ticks = CpuTicks(t.session->Pid()).value_or(0);
    }
    return typists;
  }

  // Ten keys a second each for `seconds`, the players' keys spread evenly over each tenth of a
  // second; the time of each key to its answer.
  static void Type(std::vector<Typist>& typists, int seconds, LoadFigures& figures) {
    const auto players = static_cast<long>(typists.size());
    const auto period = std::chrono::milliseconds(100);
    const Clock::time_point start = Clock::now();
    const Clock::time_point stop = start + std::chrono::seconds(seconds);
    const auto answer = [&](Typist& t) {
      while (!t.waiting.empty() && t.session->BytesRead() >= t.waiting.front().second) {
        figures.latencies.push_back(Milliseconds(t.session->LastByteAt() - t.waiting.front().first));
        t.waiting.pop_front();
      }
    };
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = stop;
      for (size_t i = 0; i < typists.size(); ++i) {
        Typist& t = typists[i];
        const Clock::time_point due = start + period * t.sent + period * static_cast<long>(i) / players;
        if (due < stop && due <= now) {
          const char key = t.sent % 2 == 0 ? kShow : kBack;
          t.expected += key == kShow ? t.showBytes : t.backBytes;
          t.waiting.emplace_back(Clock::now(), t.expected);
          t.session->Send(std::string(1, key));
          ++t.sent;
          ++figures.keys;
        }
        const Clock::time_point again = start + period * t.sent + period * static_cast<long>(i) / players;
        if (again < stop) next = std::min(next, again);
      }
      bool outstanding = false;
      for (Typist& t : typists) outstanding = outstanding || !t.waiting.empty();
      if (Clock::now() >= stop && !outstanding) break;
      if (Clock::now() > stop + std::chrono::seconds(10)) break;  // answers that never came
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      PumpAll(typists, static_cast<int>(std::clamp<long long>(wait, 0, 100)));
      for (Typist& t : typists) answer(t);
    }
    figures.answered = static_cast<int>(figures.latencies.size());
  }

  // The players' memory after the typing, and their processor time over it.
  static void Usage(std::vector<Typist>& typists, LoadFigures& figures) {
    const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<double> rss, pss;
    long long ticks = 0;
    for (Typist& t : typists) {
      rss.push_back(static_cast<double>(KiB(t.session->Pid(), "VmRSS")));
      pss.push_back(static_cast<double>(PssKiB(t.session->Pid())));
      ticks += CpuTicks(t.session->Pid()).value_or(0) - t.ticks;
    }
    figures.rssKiB = Summarise(rss).median;
    figures.pssKiB = Summarise(pss).median;
    figures.cpuMsPerKey = static_cast<double>(ticks) * tickMs / std::max(figures.keys, 1);
  }

  // Every terminal hung up at once; the players should all end within 2 s, leaving nothing.
  static void HangUp(std::vector<Typist>& typists, const std::string& root, LoadFigures& figures) {
    const Clock::time_point hungUp = Clock::now();
    for (Typist& t : typists) t.session->HangUp();
    for (Typist& t : typists) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(hungUp + std::chrono::seconds(2) - Clock::now())
              .count();
      t.ended = t.session->WaitExit(static_cast<int>(std::max<long long>(left, 0))).has_value();
      if (t.ended) ++figures.endedInTime;
    }
    figures.processesLeft = ProcessesUnder(root);
    for (Typist& t : typists) figures.filesLeft += PlayerFiles(t.dir).size();
    for (Typist& t : typists) {
      if (!t.ended) t.session->WaitExit(kPromptMs);  // the late ones, before the next round
    }
  }

  LoadFigures Load(int players, int seconds) const {
    std::cerr << "load: " << players << " players\n";
    const std::string root = Dir("load/" + std::to_string(players));
    std::vector<Typist> typists = StartTypists(players);
    std::cerr << "load: typing\n";
    LoadFigures figures;
    Type(typists, seconds, figures);
    Usage(typists, figures);
    std::cerr << "load: hanging up\n";
    HangUp(typists, root, figures);
    return figures;
  }

  void LoadAndHangUp() {
    const std::vector<int> counts = options.quick ? std::vector<int>{1, 10} : std::vector<int>{1, 10, 50, 200};
    const int seconds = options.quick ? 2 : 30;
    std::vector<LoadFigures> all;
    for (int players : counts) all.push_back(Load(players, seconds));
    const double alone = Summarise(all[0].latencies).median;
    const double aloneP99 = Percentile(all[0].latencies, 0.99);
    for (size_t i = 0; i < counts.size(); ++i) {
      const LoadFigures& f = all[i];
      const std::string n = std::to_string(counts[i]);
      const std::string players = n + (counts[i] == 1 ? " player" : " players");
      const double median = Summarise(f.latencies).median;
      const double p99 = Percentile(f.latencies, 0.99);
      Report(Row{"key to frame, " + players + " typing 10 keys a second for " + std::to_string(seconds) + " s",
                 "1 player: median " + Fixed(alone, 2) + " ms, p99 " + Fixed(aloneP99, 2) + " ms",
                 "median " + Fixed(median, 2) + " ms, p99 " + Fixed(p99, 2) + " ms (" + std::to_string(f.answered) +
                     " of " + std::to_string(f.keys) + " keys answered)",
                 Fixed(median / alone, 2) + "x, p99 " + Fixed(p99 / aloneP99, 2) + "x", "against 1 player"});
      Report(Row{"resident memory and CPU, " + players, "-",
                 Fixed(f.rssKiB / 1024, 1) + " MiB resident (Pss " + Fixed(f.pssKiB, 0) + " KiB) per player, " +
                     Fixed(f.cpuMsPerKey, 3) + " ms CPU per key",
                 "-", "-"});
      Add(Row{counts[i] == 1 ? std::string("the 1 terminal hung up") : "all " + n + " terminals hung up at once", "-",
              std::to_string(f.endedInTime) + " of " + n + " ended within 2 s; " + std::to_string(f.filesLeft) +
                  " files and " + std::to_string(f.processesLeft) + " processes left",
              "-", "all, none, none"},
          f.endedInTime == counts[i] && f.filesLeft == 0 && f.processesLeft == 0 && f.answered == f.keys);
    }
  }

  // -------------------------------------------------------------------------------------------
  // sessions through a real sshd: login to the first frame

  // Logs `count` sessions in at once; the seconds from each client's start to its first frame.
  static std::vector<double> Logins(const ts::SshdServer& server, int count, bool hangUpCheck, std::string& left) {
    std::vector<std::unique_ptr<PtySession>> clients;
    const std::vector<std::string> command = server.ClientCommand();
    for (int i = 0; i < count; ++i) {
      Launch launch;
      launch.argv = command;
      launch.directory = server.Sessions();  // any directory: the client writes nothing
      launch.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
      clients.push_back(std::make_unique<PtySession>(launch));
    }
    // Every client read as its bytes come, so each first frame is timed when it arrives.
    std::vector<double> times(clients.size(), -1);
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(2 * kPromptMs);
    for (size_t framed = 0; framed < clients.size();) {
      if (Clock::now() > limit) Fail("ssh: " + std::to_string(clients.size() - framed) + " logins drew no first frame");
      std::vector<pollfd> fds;
      for (const auto& client : clients) fds.push_back(pollfd{client->Master(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (size_t i = 0; i < clients.size(); ++i) {
        if (fds[i].revents == 0) continue;
        clients[i]->Pump(0);
        if (times[i] < 0 && clients[i]->BytesRead() >= kFullFrameBytes) {
          times[i] = Milliseconds(clients[i]->LastByteAt() - clients[i]->StartedAt());
          ++framed;
        }
      }
    }
    for (auto& client : clients) client->HangUp();
    for (auto& client : clients) {
      // A client that missed its hang-up is ended as a user's closed window would end it.
      if (!client->WaitExit(2000)) {
        kill(client->Pid(), SIGTERM);
        client->WaitExit(kPromptMs);
      }
    }
    if (hangUpCheck) {
      // The server's side of each session ends its player once the connection is gone.
      const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
      while (ProcessesUnder(server.Sessions()) > 0 && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      size_t files = 0;
      for (const auto& session : fs::directory_iterator(server.Sessions())) files += PlayerFiles(session.path()).size();
      // (A stream: GCC 12 warns falsely about this concatenation at -O2.)
      std::ostringstream said;
      said << files << " files and " << ProcessesUnder(server.Sessions()) << " processes left";
      left = said.str();
    }
    return times;
  }

  void Ssh() {
    const std::string figure = "login to first frame through sshd";
    if (const std::string missing = ts::SshdMissing(); !missing.empty()) {
      Report(Row{figure, "-", "not measured: " + missing, "-", "-"});
      return;
    }
    const std::string dir = Dir("ssh");
    ts::WriteFile(dir + "/MENU.WAD", ShowContainer(Screen(1)));
    const ts::SshdServer server(dir, options.player, dir + "/MENU.WAD");
    if (!server.Started()) Fail("ssh: sshd did not start; " + server.Log());
    std::string unused;
    std::vector<double> alone;
    for (int i = 0; i < (options.quick ? 2 : 10); ++i) {
      const std::vector<double> one = Logins(server, 1, false, unused);
      alone.insert(alone.end(), one.begin(), one.end());
    }
    const int count = options.quick ? 5 : 50;
    std::string left;
    const std::vector<double> many = Logins(server, count, true, left);
    Add(Row{figure + ", " + std::to_string(count) + " sessions at once",
            "1 session alone: " + Format(Summarise(alone), 1, " ms"),
            "median " + Fixed(Summarise(many).median, 1) + " ms, p99 " + Fixed(Percentile(many, 0.99), 1) + " ms",
            Fixed(Summarise(many).median / Summarise(alone).median, 2) + "x; hung up: " + left, "none left"},
        left == "0 files and 0 processes left");
  }

  // -------------------------------------------------------------------------------------------
  // the soak: a million shows in one run

  // Key to frame, typed as fast as frames come: the latency of every key of a window.
  struct Window {
    std::vector<double> latencies;
  };

  static double EndTime(PtySession& player) {
    const Clock::time_point sent = Clock::now();
    player.Send(std::string(1, kEnd));
    const auto exit = player.WaitExit(kPromptMs);
    if (!exit || exit->status != 0) Fail("soak: the player did not end well on Ctrl-X");
    return Milliseconds(exit->at - sent);
  }

  // What the soak's one long run saw.
  struct SoakRun {
    Window first;
    Window last;
    long hwmEarly = 0;
    long hwmLate = 0;
    size_t mostTempFiles = 0;
    size_t leftAfter = 0;
    double seconds = 0;
    double end = 0;
  };

  // The end of a fresh run, once shown a screen, is the reference: five of them. They also
  // learn the size of a show's answer and of a return's.
  std::vector<double> FreshEnds(const std::string& dir, uint64_t& showBytes, uint64_t& backBytes) const {
    std::vector<double> fresh;
    for (int i = 0; i < 5; ++i) {
      PtySession player(PlayerIn(dir));
      if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("soak: no first frame");
      showBytes = Answer(player, kShow, "soak").first;
      backBytes = Answer(player, kBack, "soak").first;
      fresh.push_back(EndTime(player));
    }
    return fresh;
  }

  // `keys` keys in one run, shows and returns in turn, each typed once the frame of the one
  // before has come; the first and last `window` keys timed.
  SoakRun PlaySoak(const std::string& dir, long keys, long window, uint64_t showBytes, uint64_t backBytes) const {
    PtySession player(PlayerIn(dir));
    if (!player.WaitBurst(300, kPromptMs, kFullFrameBytes)) Fail("soak: no first frame");
    SoakRun run;
    const Clock::time_point began = Clock::now();
    for (long key = 0; key < keys; ++key) {
      const bool show = key % 2 == 0;
      const Clock::time_point sent = Clock::now();
      player.Send(std::string(1, show ? kShow : kBack));
      const Clock::time_point at = WaitBytes(player, player.BytesRead() + (show ? showBytes : backBytes), "soak");
      if (key < window) run.first.latencies.push_back(Milliseconds(at - sent));
      if (key >= keys - window) run.last.latencies.push_back(Milliseconds(at - sent));
      if (key + 1 == window) run.hwmEarly = KiB(player.Pid(), "VmHWM");
      if (key % 20000 == 1) run.mostTempFiles = std::max(run.mostTempFiles, PlayerFiles(dir).size());
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    run.mostTempFiles = std::max(run.mostTempFiles, PlayerFiles(dir).size());
    run.hwmLate = KiB(player.Pid(), "VmHWM");
    run.end = EndTime(player);
    run.leftAfter = PlayerFiles(dir).size();
    return run;
  }

  void Soak() {
    const long shows = options.soak ? options.soakShows : 2000;
    const long window = std::min<long>(options.soak ? 10000 : 200, shows);
    const std::string dir = Dir("soak");
    ts::WriteFile(dir + "/SAMPLE.WAD", ShowContainer(OneRow()));
    uint64_t showBytes = 0;
    uint64_t backBytes = 0;
    const std::vector<double> fresh = FreshEnds(dir, showBytes, backBytes);
    const long keys = 2 * shows;
    const SoakRun run = PlaySoak(dir, keys, window, showBytes, backBytes);

    const std::string n = std::to_string(shows);
    const Spread early = Summarise(run.first.latencies);
    const Spread late = Summarise(run.last.latencies);
    const double hwmRatio = static_cast<double>(run.hwmLate) / static_cast<double>(std::max(run.hwmEarly, 1L));
    const double endRatio = run.end / Summarise(fresh).median;
    Add(Row{"TempFiles in the directory during " + n + " shows", "limit: 2",
            std::to_string(run.mostTempFiles) + " at most, " + std::to_string(run.leftAfter) + " after the end",
            "limit 2", "at most 2"},
        run.mostTempFiles <= 2 && run.leftAfter == 0);
    Add(Row{"peak resident memory (VmHWM) over " + n + " shows",
            "after " + std::to_string(window) + " keys: " + std::to_string(run.hwmEarly) + " KiB",
            std::to_string(run.hwmLate) + " KiB at the end", Fixed(hwmRatio, 3) + "x", "within 10%"},
        hwmRatio <= 1.10);
    Add(Row{"key to frame, last " + std::to_string(window) + " keys of " + std::to_string(keys) + " (" +
                Fixed(run.seconds, 0) + " s)",
            "first " + std::to_string(window) + " keys: " + Format(early, 3, " ms"), Format(late, 3, " ms"),
            Fixed(late.median / early.median, 2) + "x", "within 1.2x"},
        late.median <= 1.2 * early.median);
    Add(Row{"time to end after " + n + " shows", "a fresh run after one show: " + Format(Summarise(fresh), 2, " ms"),
            Fixed(run.end, 2) + " ms", Fixed(endRatio, 2) + "x", "within 2x"},
        endRatio <= 2.0);
  }
};

}  // namespace

void Bench::KioskSwitch() { Kiosk{*this}.ShowSwitch(); }
void Bench::KioskLoad() { Kiosk{*this}.LoadAndHangUp(); }
void Bench::KioskSsh() { Kiosk{*this}.Ssh(); }
void Bench::KioskSoak() { Kiosk{*this}.Soak(); }

}  // namespace bench
