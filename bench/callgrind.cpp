// Instructions of a scripted run of the sample under callgrind.
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// Looks for the table row whose first cell is exactly this figure's name and takes the number in
// the next cell, so "| instructions of a full run | 1,234,567 |" gives 1234567. The first matching
// row wins. A file that cannot be opened yields no lines and ends as nullopt, the same as a file
// without the row.
std::optional<long long> RecordedInstructions(const std::string& readme) {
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

}  // namespace

// Returns the instruction total of one run, read from callgrind's output file once the player has
// exited. `index` goes into the names of the output and log files, so that repeated runs in one
// directory keep theirs apart.
long long Bench::CallgrindRun(const std::string& dir, const std::string& keys, int index) {
  const std::string out = (fs::path(dir) / ("callgrind.out." + std::to_string(index))).string();
  const std::string valgrind = InPath("valgrind");
  if (valgrind.empty()) Fail("valgrind is not installed");
  Launch launch = PlayerIn(dir);
  // Only the command is replaced: the directory, environment and error file set by PlayerIn still
  // apply. The log file keeps valgrind's own messages off the terminal the player draws on.
  launch.argv = {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                 "--log-file=" + (fs::path(dir) / ("valgrind.log." + std::to_string(index))).string(), options.player};
  PtySession player(launch);
  // Typed ahead in one go: the run takes them back to back, so that no idle pass of the key
  // loop (whose number would depend on timing) lands between them.
  player.Send(keys + std::string(1, kEnd));
  // Two minutes rather than kPromptMs, since a program runs many times slower under callgrind.
  const auto exit = player.WaitExit(120000);
  if (!exit) Fail("callgrind: the run did not end (is the last key taken by a wait?)");
  if (exit->status != 0) Fail("callgrind: the run ended with status " + std::to_string(exit->status));
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Either line carries the total, and the first one found is used. stoll skips the blank after
    // the colon and stops at the first character that is no digit.
    if (line.starts_with("summary:") || line.starts_with("totals:")) return std::stoll(line.substr(line.find(':') + 1));
  }
  Fail("callgrind: no total in " + out);
}

void Bench::Callgrind() {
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
  // Without a recorded figure the measurement is still shown, but the goal counts as missed (or as
  // not checked in a quick run).
  if (!recorded) {
    Add(Row{figure + " (callgrind: start, five keys, end)", "no figure recorded in " + options.readme, measured, "-",
            "within 10% of the recorded figure"},
        false);
    return;
  }
  const double ratio = spread.median / static_cast<double>(*recorded);
  // The low and high ends of the spread must stay within the 10% as well as the median: with
  // 1,000,000 recorded, all three have to lie between 900,000 and 1,100,000.
  Add(Row{figure + " (callgrind: start, five keys, end)", "recorded: " + std::to_string(*recorded), measured,
          Fixed(ratio, 3) + "x", "within 10% of the recorded figure"},
      ratio >= 0.9 && ratio <= 1.1 && spread.low >= 0.9 * *recorded && spread.high <= 1.1 * *recorded);
}

}  // namespace bench
