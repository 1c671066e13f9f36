// A file of the fuzzers' own in a private directory, for code that reads its input by name.
#pragma once

#include <string>

namespace fuzzing {

// Writes the bytes to the same private file each time and returns its name.
const std::string& WriteScratchFile(const std::string& bytes);

}  // namespace fuzzing
