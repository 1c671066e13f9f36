// Processes for tests and benches: starting a program as a shell would, waiting for its end,
// and what /proc tells of the processes running (their state, CPU time, memory, children).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// For Spawn's descriptors: keep the caller's, or /dev/null.
inline constexpr int kInherit = -1;
inline constexpr int kNull = -2;

// Forks and runs argv (found on PATH) in `directory` ("" for the caller's) with these as its
// standard input, output and error, and the ending signals at their defaults. A child that
// cannot enter the directory ends with 126, one that cannot run the program with 127.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory = "", int in = kInherit,
            int out = kInherit, int error = kInherit);
// The exit status of a raw wait status, or 128 + signal.
int StatusOf(int raw);
// Waits for the child's end; its exit status (as StatusOf), and its resource usage when asked.
int Reap(pid_t pid, rusage* usage = nullptr);
// Runs argv to its end with nothing in and its output to /dev/null; its exit status.
int RunQuietly(const std::vector<std::string>& argv, const std::string& directory = "");

// The program's path as the shell would find it, or "" when it is nowhere on PATH.
std::string InPath(const std::string& program);
// The text in single quotes for sh, as one word whatever it holds.
std::string ShellQuote(const std::string& text);

// The fields of /proc/PID/stat from the third (the state) on, so that field N is at N - 3;
// empty once the process is gone. (The command name may hold blanks and parentheses.)
std::vector<std::string> StatFields(int pid);
// The CPU time (user + system) a process has used, in clock ticks; nothing once it is gone.
std::optional<long long> CpuTicks(int pid);
// The value of a "Name:" line of /proc/PID/status (or of another file there); "" if none.
std::string StatusField(int pid, const std::string& name, const std::string& file = "status");
// The state a process is in (R, S, Z, ...) and the kernel function it sleeps in, or "gone".
std::string ProcessState(int pid);

// The live processes (zombies left out) whose working directory is `directory`, or, with
// below, lies anywhere under it: a test finds what its own player started there, never what
// another test or another run started elsewhere.
std::vector<int> ProcessesIn(const std::string& directory, bool below = false);
// The processes whose parent is `parent`.
std::vector<int> ChildrenOf(int parent);
// True while a process has children (the player runs a command).
bool HasChildren(int pid);
// Whether another process group than the process's own holds its terminal's foreground (a
// command it handed the terminal to has taken it): fields 5 and 8 of /proc/PID/stat.
bool ForegroundIsAnotherGroup(int pid);
// The command line of a process, its arguments separated by spaces; "" once it is gone.
std::string CommandLine(int pid);

}  // namespace testing_support
