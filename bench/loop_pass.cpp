// One key loop pass: Google Benchmark, its repetitions interleaved with the plain read's.
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

// Runs the loop benchmark as a child process, reads its JSON results back with regular expressions
// and adds one row comparing a key loop pass with a plain read. Repetitions of the two benchmarks
// are matched by index, so the goal is judged on the median of per-repetition ratios. Without a
// benchmark binary it records the figure as broken and returns before touching the work directory.
void Bench::LoopPass() {
  const std::string figure = "one key loop pass";
  if (options.loopBench.empty()) {
    Broken(figure, "loop_pass_bench was not built (libbenchmark-dev missing)");
    return;
  }
  const std::string dir = Dir("loop");
  const std::string json = (fs::path(dir) / "loop.json").string();
  // Results travel through the JSON file and stderr goes to loop.txt, so nothing has to be read
  // from the child's standard output, which the benchmark program redirects to its own frames
  // file.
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
  // Matches only innermost braces, so the outer JSON object is passed over and each benchmark
  // entry comes out alone.
  const std::regex object(R"(\{[^{}]*\})");
  const std::regex name(R"re("run_name": "([^"]*)")re");
  const std::regex repetition(R"("repetition_index": ([0-9]+))");
  const std::regex cpu(R"("cpu_time": ([0-9.eE+-]+))");
  const std::regex unit(R"re("time_unit": "([a-z]+)")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), object); it != std::sregex_iterator(); ++it) {
    const std::string entry = it->str();
    // Repeated runs also produce aggregate entries such as mean and median; counting those would
    // mix summaries with the single repetitions.
    if (entry.find("\"run_type\": \"iteration\"") == std::string::npos) continue;
    std::smatch n, r, c, u;
    if (!std::regex_search(entry, n, name) || !std::regex_search(entry, r, repetition) ||
        !std::regex_search(entry, c, cpu) || !std::regex_search(entry, u, unit)) {
      continue;
    }
    // Entries may carry different units, so all are brought to microseconds: 2500 ns becomes 2500
    // * 1e-3 = 2.5 us.
    const std::map<std::string, double> toMicroseconds = {{"ns", 1e-3}, {"us", 1.0}, {"ms", 1e3}, {"s", 1e6}};
    if (!toMicroseconds.contains(u[1].str())) Fail("loop pass: unknown time unit " + u[1].str());
    times[n[1].str()][std::stoi(r[1].str())] = std::stod(c[1].str()) * toMicroseconds.at(u[1].str());
  }
  std::vector<double> pass;
  std::vector<double> read;
  // Keeps pass and read the same length and in the same order, as the ratios need. Indexing the
  // map inside the loop may insert PlainRead, which leaves std::map references valid.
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

}  // namespace bench
