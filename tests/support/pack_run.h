// Runs the packer in-process, as its command line would, and keeps what it printed.
#pragma once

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

inline Output RunPack(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = edit::RunCommand(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace testing_support
