// Keeps a fuzzer's writes inside a few directories. The whole-run fuzzer writes files under
// names taken from its input; as root, an export named "/dev/null" or "../../x" must not
// reach the machine.
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

// Forbids creating, writing, truncating, renaming and removing anything outside the given
// directories for the rest of the process; reading stays allowed everywhere. Returns false
// when the kernel cannot confine the process.
bool ConfineWritesTo(const std::vector<std::string>& directories);

}  // namespace fuzzing
