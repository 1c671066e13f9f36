// Runs the packer in-process, as its command line would, and keeps what it printed.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "edit/session.h"

namespace testing_support {

struct Output {
  int status;
  std::string out;
  std::string err;
};

// The packer's temporary outputs (".wadpack-" names) left in the current directory.
inline std::vector<std::string> Leftovers() {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(".")) {
    const std::string name = item.path().filename().string();
    if (name.find(".wadpack-") != std::string::npos) found.push_back(name);
  }
  return found;
}

inline Output RunPack(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = edit::RunCommand(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace testing_support
