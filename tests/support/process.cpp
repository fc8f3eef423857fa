/*
 * Starts programs through posix_spawn and collects how they ended. run_process chains
 * start_process and wait_process; a caller that needs the signal or the resource usage uses those
 * two itself. Each started process has to be waited for once, or it stays behind as a zombie. A
 * pid of -1 from a failed start may be handed on: wait_process then returns an end with waited
 * false.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>

extern char** environ;

namespace test_support {

namespace {

// NULL-terminated pointers into strings that outlive the call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t start_process(const ProgramLaunch& launch) {
    if (launch.argv.empty()) return -1;
    // posix_spawn takes non-const char pointers, so they point into copies, which must live until
    // it returns.
    std::vector<std::string> argStrings = launch.argv;
    std::vector<char*> argv = pointers(argStrings);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    // An environment given but empty still yields the ending null pointer: the program then runs
    // without variables instead of inheriting the test's.
    if (launch.environment) {
        envStrings = *launch.environment;
        envp = pointers(envStrings);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_TRUNC;
    if (!launch.stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, launch.stdoutPath.c_str(), FLAGS, 0644);
    }
    if (!launch.stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, launch.stderrPath.c_str(), FLAGS, 0644);
    }
    // File actions run in the order they were added, so descriptor 1 already leads to its file
    // here. With stderrPath set as well, that file is still created but receives nothing.
    if (launch.stderrToStdout) posix_spawn_file_actions_adddup2(&actions, 1, 2);

    pid_t pid = -1;
    char** env = launch.environment ? envp.data() : environ;
    const int started = launch.searchPath
                            ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env)
                            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

ProcessEnd wait_process(pid_t pid) {
    ProcessEnd end;
    if (pid < 0) return end;
    int status = 0;
    while (::wait4(pid, &status, 0, &end.usage) < 0) {
        if (errno != EINTR) return end;
    }
    end.waited = true;
    end.exited = WIFEXITED(status);
    if (end.exited) {
        end.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

int run_process(const ProgramLaunch& launch) {
    const pid_t pid = start_process(launch);
    if (pid < 0) return -1;
    const ProcessEnd end = wait_process(pid);
    // Exit statuses run from 0 to 255, so -1 can't be mistaken for one.
    return end.waited && end.exited ? end.exitStatus : -1;
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (const std::string& name : names) {
            // The '=' must follow at once: "PATH" drops "PATH=/bin" but keeps "PATHEXT=x". The
            // size check keeps the index inside the entry.
            if (entry.size() > name.size() && entry.starts_with(name) &&
                entry[name.size()] == '=') {
                dropped = true;
                break;
            }
        }
        if (!dropped) env.emplace_back(entry);
    }
    return env;
}

}  // namespace test_support
