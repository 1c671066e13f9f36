// Starting programs and reading /proc, for tests and benches.
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/child_signals.h"
#include "support/files.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// In the child: `from` becomes descriptor `to` (kInherit leaves it, kNull is /dev/null).
void Redirect(int from, int to) {
  if (from == kInherit) return;
  // A descriptor already in place needs no dup2.
  const int source = from == kNull ? open("/dev/null", O_RDWR) : from;
  if (source >= 0 && source != to) dup2(source, to);
}

std::string ProcFile(int pid, const std::string& name) { return ReadFile("/proc/" + std::to_string(pid) + "/" + name); }

}  // namespace

// The child changes directory before execvp, so a relative path to the program is taken from
// `directory`. argv must name at least the program. A failed fork returns -1, which Reap accepts
// and answers with -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory, int in, int out, int error) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  // _exit, not exit: the child must not run the parent's exit handlers or flush its copied stdio
  // buffers a second time.
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
  DefaultSignalsForChild();
  Redirect(in, STDIN_FILENO);
  Redirect(out, STDOUT_FILENO);
  Redirect(error, STDERR_FILENO);
  execvp(args[0], args.data());
  _exit(127);
}

// Ended by SIGTERM, 15, gives 143; a status that is neither an exit nor a death by signal gives
// -1.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1; }

int Reap(pid_t pid, rusage* usage) {
  int raw = 0;
  rusage ignored{};
  // To wait4 a pid of -1 means any child and 0 any in the caller's group, so neither may reach it:
  // it would reap somebody else's.
  if (pid <= 0 || wait4(pid, &raw, 0, usage != nullptr ? usage : &ignored) != pid) return -1;
  return StatusOf(raw);
}

int RunQuietly(const std::vector<std::string>& argv, const std::string& directory) {
  return Reap(Spawn(argv, directory, kNull, kNull, kNull));
}

std::string InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current directory. An absolute `program` replaces the
    // directory when joined.
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Within single quotes only the quote itself is special: it is written by closing, adding an
// escaped quote and opening again, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> StatFields(int pid) {
  const std::string stat = ProcFile(pid, "stat");
  // The last parenthesis ends the command name, even if the name holds some: "7 (a) b) S 1" gives
  // S and 1.
  const size_t name = stat.rfind(')');
  if (name == std::string::npos || name + 2 >= stat.size()) return {};
  std::istringstream fields(stat.substr(name + 2));
  std::vector<std::string> found;
  for (std::string field; fields >> field;) found.push_back(field);
  return found;
}

std::optional<long long> CpuTicks(int pid) {
  // utime and stime are fields 14 and 15.
  const std::vector<std::string> fields = StatFields(pid);
  // The list starts at field 3, so 14 and 15 are at 11 and 12, and 13 entries are the fewest that
  // hold both.
  if (fields.size() < 13) return std::nullopt;
  return std::stoll(fields[11]) + std::stoll(fields[12]);
}

std::string StatusField(int pid, const std::string& name, const std::string& file) {
  std::istringstream lines(ProcFile(pid, file));
  for (std::string line; std::getline(lines, line);) {
    // The colon makes the name match whole. The value keeps the blanks after it, such as the tab
    // in /proc/PID/status.
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

std::string ProcessState(int pid) {
  const std::vector<std::string> fields = StatFields(pid);
  if (fields.empty()) return "gone";
  const std::string p = std::to_string(pid);
  // Each file is read on its own, so a process ending meanwhile can leave the later parts empty.
  return "state " + fields[0] + ", waiting in " + ProcFile(pid, "wchan") + ", children [" +
         ProcFile(pid, "task/" + p + "/children") + "]";
}

std::vector<int> ProcessesIn(const std::string& directory, bool below) {
  std::error_code missing;
  // The kernel gives working directories with links resolved, so `directory` must be resolved too
  // or it would not match.
  const fs::path own = fs::weakly_canonical(directory, missing);
  const std::string prefix = own.string() + "/";
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Names that are no number, such as "self", give 0 and are skipped.
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::error_code gone;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", gone);
    // The slash ends the last name, so /tmp/a does not take in /tmp/ab.
    if (gone || (cwd != own && !(below && (cwd.string() + "/").starts_with(prefix)))) continue;
    const std::vector<std::string> fields = StatFields(pid);
    if (!fields.empty() && fields[0] != "Z" && fields[0] != "X") found.push_back(pid);  // else gone meanwhile
  }
  return found;
}

std::vector<int> ChildrenOf(int parent) {
  std::vector<int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    const std::vector<std::string> fields = StatFields(pid);
    // Entry 1 is field 4, the parent. Zombies count here, unlike in ProcessesIn.
    if (fields.size() > 1 && std::atoi(fields[1].c_str()) == parent) children.push_back(pid);
  }
  return children;
}

// A process that is gone reads as "" and so has no children.
bool HasChildren(int pid) { return !ProcFile(pid, "task/" + std::to_string(pid) + "/children").empty(); }

bool ForegroundIsAnotherGroup(int pid) {
  const std::vector<std::string> fields = StatFields(pid);
  if (fields.size() < 6) return false;
  const long group = std::atol(fields[2].c_str());
  const long foreground = std::atol(fields[5].c_str());
  // Without a terminal the foreground group is -1, which must not pass for another group.
  return foreground > 0 && foreground != group;
}

std::string CommandLine(int pid) {
  std::string line = ProcFile(pid, "cmdline");
  // Each argument ends in a zero byte; the last is dropped so that no blank trails: "ls\0-l\0"
  // gives "ls -l".
  if (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) c = c == '\0' ? ' ' : c;
  return line;
}

}  // namespace testing_support
