#pragma once
// Starting other programs from tests: an argv vector (never a shell), the environment and the
// standard output and error files chosen by the test, and the outcome once it ends.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProgramLaunch {
    // argv[0] is the program: a path, or with searchPath a name looked up on PATH.
    std::vector<std::string> argv;
    bool searchPath = false;
    // The whole environment ("NAME=value" each); the test's own when not given.
    std::optional<std::vector<std::string>> environment;
    // Where standard output and error go (created or truncated); inherited when empty.
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;
    // Standard error joins standard output (after its redirection).
    bool stderrToStdout = false;
};

// Starts the program; -1 when it could not be started.
pid_t start_process(const ProgramLaunch& launch);

struct ProcessEnd {
    bool waited = false;  // false when the process could not be waited for
    bool exited = false;  // ended through exit (not a signal)
    int exitStatus = 0;   // with exited
    int signal = 0;       // the signal that ended it, without exited
    rusage usage{};       // its resource usage (peak memory, times)
};

// Waits for the process to end (a wait interrupted by a signal is taken up again).
ProcessEnd wait_process(pid_t pid);

// Starts the program and waits for it: its exit status, or -1 when it could not be started or
// did not end through exit.
int run_process(const ProgramLaunch& launch);

// The test's environment with the entries of the given names left out.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

}  // namespace test_support
