// The directory a run works in: where it was started, or the one its command line names.
#pragma once

#include <string>

namespace host {

// The absolute path of the current directory, or "" when it has none (it was removed).
std::string CurrentDirectory();

// Makes `path` the current directory when it is one that files can be made in. Returns ""
// then, or why it is not, in words (the directory is left as it was).
std::string WorkIn(const std::string& path);

}  // namespace host
