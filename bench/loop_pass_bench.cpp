// One pass of the key loop while nothing happens: the user screen is placed again from its
// TempFile and presented, which must draw nothing. Measured against a plain read of the same
// file (open, read to the end, close), the least any pass that reads the file anew can cost.
//
// Run with --benchmark_enable_random_interleaving=true and repetitions so that both measures
// share the same noise; the bench driver pairs the repetitions and takes the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "console/console.h"
#include "entries/entries.h"
#include "support/container_builder.h"

namespace {

std::string screenFile;  // the TempFile of the user screen: 4007 bytes
int presentedTo = -1;    // where the terminal's frames go; must not grow while idle
off_t sizeAfterFirstFrame = 0;

// A screen where neighbouring cells differ in character and colour, as a real one does.
std::string UserScreen() {
  std::string cells;
  for (int cell = 0; cell < console::kCells; ++cell) {
    cells.push_back(static_cast<char>(32 + (cell * 7) % 95));
    cells.push_back(static_cast<char>(0x10 * (cell / 80 % 8) + (cell % 16)));
  }
  return testing_support::ScreenImage(cells);
}

off_t PresentedBytes() {
  struct stat info {};
  fstat(presentedTo, &info);
  return info.st_size;
}

void LoopPass(benchmark::State& state) {
  for (auto _ : state) {
    entries::ShowScreenFile(screenFile);
    console::Present();
  }
  if (PresentedBytes() != sizeAfterFirstFrame) state.SkipWithError("an unchanged screen was drawn again");
}

void PlainRead(benchmark::State& state) {
  static char buffer[65536];
  for (auto _ : state) {
    const int file = open(screenFile.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = 0;
    while ((got = read(file, buffer, sizeof buffer)) > 0) benchmark::DoNotOptimize(buffer[0]);
    close(file);
  }
}

BENCHMARK(LoopPass);
BENCHMARK(PlainRead);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("wadplay-loop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  screenFile = (dir / "ntem1.$$W").string();
  testing_support::WriteFile(screenFile, UserScreen());

  // The terminal writes its frames to standard output: a file here, so that its size tells
  // whether an idle pass wrote anything. The table goes to standard error, the JSON results
  // to --benchmark_out.
  const std::string frames = (dir / "frames").string();
  presentedTo = open(frames.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::fflush(stdout);
  dup2(presentedTo, STDOUT_FILENO);

  console::Open(true);
  entries::ShowScreenFile(screenFile);
  console::Present();
  sizeAfterFirstFrame = PresentedBytes();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::ConsoleReporter table;
  table.SetOutputStream(&std::cerr);
  table.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
