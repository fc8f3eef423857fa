#pragma once
// Starting other programs and waiting for them.
//
// A program is always started with an argument vector, never through a shell, so text that
// came from a print job can only ever be an argument, not a command.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Resource limits set in the child before it runs the program (soft and hard alike, except
// that the processor-time limit gets one second of grace before the hard limit kills).
struct ProcessLimits {
    // Processor time: the child gets SIGXCPU at this many seconds, SIGKILL a second later.
    std::optional<rlim_t> cpuSeconds;
    // Address space (virtual memory); allocations beyond it fail.
    std::optional<rlim_t> memoryBytes;
    // Largest file the child may write; a write beyond it fails (and raises SIGXFSZ).
    std::optional<rlim_t> fileBytes;

    bool any() const { return cpuSeconds || memoryBytes || fileBytes; }
};

struct ProcessOptions {
    // Look the program up on PATH when its name holds no "/" (as a shell would, without one).
    bool searchPath = false;
    // Working directory of the child; empty: the caller's.
    std::filesystem::path workingDirectory;
    // Extra "NAME=value" entries, added to (or replacing those of) the caller's environment.
    std::vector<std::string> environment;
    // Where the child's standard output and error go; empty: inherited from the caller.
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;
    // Limits of the child; none by default.
    ProcessLimits limits;
};

// A started child process. Waits for it on destruction unless it was waited for or released.
class Process {
  public:
    Process() = default;
    explicit Process(pid_t pid) : pid_(pid) {}
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits until the child ends: its exit status, or nullopt when it did not exit normally
    // (killed by a signal) or was never started.
    std::optional<int> wait();
    // As wait(), but gives up after `timeout`: nullopt and the child still runs (started()
    // stays true) when it has not ended by then.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Sends the signal to the child.
    void kill(int signal);
    // The signal that ended the child, once waited for; 0 when it exited or is not yet waited.
    int end_signal() const { return endSignal_; }

  private:
    void record_end(int status);

    pid_t pid_ = -1;
    std::optional<int> status_;
    int endSignal_ = 0;
};

// The program a PATH lookup finds for the name (a name with "/" is taken as a path): a regular
// file that may be executed, or nullopt.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts argv[0] with the arguments argv[1..]. A Process that is not started() when the program
// could not be started (not found, not executable, empty argv).
Process start_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts and waits: the exit status, or nullopt when it could not be started or did not exit
// normally.
std::optional<int> run_process(const std::vector<std::string>& argv,
                               const ProcessOptions& options = {});

}  // namespace platform
