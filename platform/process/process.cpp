/*
 * Starts child programs from argument vectors and collects how they end. start_process builds the
 * argument and environment arrays, then takes one of two routes: posix_spawn when no limit is set,
 * or fork, setrlimit and execve in start_limited when one is. Both give a Process that owns the
 * pid. A pid_ above zero means a child still to be reaped; wait and wait_for store its result and
 * reset pid_ to -1. Destruction and move assignment wait as well, so dropping a started Process
 * can block until the child ends.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// An entry without "=" is its own name, because substr takes npos as "to the end".
std::string variable_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Copies the caller's environment without the variables that `extra` names, then appends `extra`
// unchanged. With PATH=/a inherited and PATH=/b in `extra`, the child gets only PATH=/b. Whole
// names are compared, so PATH does not displace PATH_INFO.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extra) {
            if (variable_name(x) == variable_name(entry)) replaced = true;
        }
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into `strings`, which must outlive it and stay unmodified, since a
// reallocation would leave the pointers dangling. The closing null is how exec finds the end of
// the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Opens `path` as descriptor `fd` of the child, as the spawn file action does. Runs between
// fork and exec, so it uses only async-signal-safe calls.
bool redirect_in_child(int fd, const char* path) {
    const int opened = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened < 0) return false;
    // When the caller had `fd` closed, open can hand out that very number. The redirection is then
    // complete, and closing `opened` would undo it.
    if (opened == fd) return true;
    const bool moved = ::dup2(opened, fd) == fd;
    ::close(opened);
    return moved;
}

// The limits take effect in the child before the program runs, so it cannot do anything before
// they hold. posix_spawn has no attribute for them, hence fork and exec; the program's failure
// to start comes back through a close-on-exec pipe, so a missing program still means "not
// started" as with posix_spawn.
Process start_limited(const std::string& program, char* const* argv, char* const* envp,
                      const ProcessOptions& options) {
    // The child writes an errno value into report[1] if it cannot run the program; the parent
    // reads report[0].
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Process{};
    // These pointers are made before the fork, so the child has nothing to allocate.
    const char* out = options.standardOutput.empty() ? nullptr : options.standardOutput.c_str();
    const char* err = options.standardError.empty() ? nullptr : options.standardError.c_str();
    const char* dir = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const ProcessLimits& limits = options.limits;

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Process{};
    }
    if (pid == 0) {
        // The child: async-signal-safe calls only (the parent may have other threads).
        bool ok = true;
        if (limits.cpuSeconds) {
            const rlimit cpu{*limits.cpuSeconds, *limits.cpuSeconds + 1};
            ok = ok && ::setrlimit(RLIMIT_CPU, &cpu) == 0;
        }
        if (limits.memoryBytes) {
            const rlimit memory{*limits.memoryBytes, *limits.memoryBytes};
            ok = ok && ::setrlimit(RLIMIT_AS, &memory) == 0;
        }
        if (limits.fileBytes) {
            const rlimit file{*limits.fileBytes, *limits.fileBytes};
            ok = ok && ::setrlimit(RLIMIT_FSIZE, &file) == 0;
        }
        // Relative output paths are resolved before chdir, against the caller's directory, in the
        // same order as the spawn route. A relative program path is resolved after it, in the
        // child's directory.
        if (ok && out) ok = redirect_in_child(1, out);
        if (ok && err) ok = redirect_in_child(2, err);
        if (ok && dir) ok = ::chdir(dir) == 0;
        if (ok) ::execve(program.c_str(), argv, envp);
        // Once a step fails, `ok` skips the later ones, so errno still belongs to the first
        // failure.
        const int code = errno != 0 ? errno : EINVAL;
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent's own write end has to be closed before this read, or end of file would not come.
    // A successful execve closes the child's end and read returns 0; a failed step delivers its
    // code. The parent therefore blocks until one or the other has happened.
    int code = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    Process child{pid};
    // Reaping the child here keeps its exit code 127 from passing for a result of the program.
    if (got > 0) {
        child.wait();  // it never ran the program
        return Process{};
    }
    return child;
}

}  // namespace

// Tries the PATH folders from left to right and returns the first match. The caller's PATH is
// used, not one given in ProcessOptions::environment.
std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (name.empty()) return std::nullopt;
    auto executable = [](const std::filesystem::path& p) {
        struct stat info {};
        // stat follows symbolic links, so a link to a program counts. The regular-file test is
        // needed because folders usually carry execute permission too.
        return ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        if (executable(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // For "/a::/b" and the name x this tries /a/x, ./x and /b/x. A trailing colon leaves `start`
    // at the string's length, which substr accepts, and yields one last empty entry.
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        const std::string_view dir =
            std::string_view(dirs).substr(start, end == std::string::npos ? end : end - start);
        // An empty entry is the current directory.
        const std::filesystem::path candidate =
            (dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir)) / name;
        if (executable(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

// The source is left not started, so its destructor does not wait for the child that now belongs
// here. The exchange also empties status_, which a plain move of the optional would leave set.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      endSignal_(std::exchange(other.endSignal_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is reaped first; overwriting its pid would leave a zombie that
        // nobody waits for.
        if (started()) wait();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        endSignal_ = std::exchange(other.endSignal_, 0);
    }
    return *this;
}

// Exit code 3 gives status_ 3 and endSignal_ 0; a child ended by SIGKILL gives an empty status_
// and endSignal_ 9.
void Process::record_end(int status) {
    status_ = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

Process::~Process() {
    if (started()) wait();
}

// A second call returns the stored result without a system call, because pid_ is already -1.
std::optional<int> Process::wait() {
    if (!started()) return status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // The pid is given up even when waitpid failed, for instance because the child was reaped
    // elsewhere; otherwise the destructor would wait for it again.
    pid_ = -1;
    if (r < 0) {
        status_ = std::nullopt;
    } else {
        record_end(status);
    }
    return status_;
}

// Polls with WNOHANG. An empty result can mean a timeout, a death by signal or a failed wait; only
// after a timeout is started() still true.
std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
    if (!started()) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            if (r < 0) {
                status_ = std::nullopt;
            } else {
                record_end(status);
            }
            return status_;
        }
        // The deadline is tested after waitpid, so even a zero timeout collects a child that has
        // already ended.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms: short children are noticed quickly,
        // long ones cost few wake-ups.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// The test matters: after a wait pid_ is -1, and kill(-1) would signal every process the caller
// may signal.
void Process::kill(int signal) {
    if (started()) ::kill(pid_, signal);
}

Process start_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty() || argv[0].empty()) return Process{};
    std::vector<std::string> args = argv;
    std::vector<char*> argp = pointers(args);
    std::vector<std::string> env = child_environment(options.environment);
    std::vector<char*> envp = pointers(env);

    if (options.limits.any()) {
        std::string program = argv[0];
        // execve does not search PATH, and the search allocates memory, so it has to happen here,
        // before the fork.
        if (options.searchPath && program.find('/') == std::string::npos) {
            std::optional<std::filesystem::path> found = find_program(program);
            if (!found) return Process{};
            program = found->string();
        }
        return start_limited(program, argp.data(), envp.data(), options);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.standardOutput.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.standardOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!options.standardError.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, options.standardError.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    pid_t pid = -1;
    const bool lookUp = options.searchPath && argv[0].find('/') == std::string::npos;
    int rc = lookUp ? ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
                    : ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code directly instead of setting errno.
    if (rc != 0) return Process{};
    return Process{pid};
}

std::optional<int> run_process(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
    Process p = start_process(argv, options);
    if (!p.started()) return std::nullopt;
    return p.wait();
}

}  // namespace platform
