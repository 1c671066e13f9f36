// Files for tests and benches: whole-file reads and writes, and scratch directories that go
// with everything in them.
#pragma once

#include <string>

namespace testing_support {

// The file's bytes; "" when it cannot be read (a process that is gone, a file not yet made).
std::string ReadFile(const std::string& path);
// Replaces the file with `bytes`; throws when they cannot be written.
void WriteFile(const std::string& path, const std::string& bytes);

// A fresh directory under /tmp, named "PREFIX-XXXXXX", removed with everything in it when the
// value goes (read-only files and directories a test left included).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "wadplay-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support
