// How a fuzz target reports a broken promise: a line saying which, then an abort that
// makes the fuzzer keep the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
