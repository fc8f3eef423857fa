/*
 * Checks that each debug message becomes one line on standard error, headed by the current program
 * name, whether or not it ends in a newline. Descriptor 2 is swapped for a pipe while the messages
 * are written.
 */
#include "platform/debug/debug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Runs body with standard error going into a pipe and returns what was written.
template <class Body>
std::string capture_stderr(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Nobody reads the pipe until body returns, so its output must fit the pipe's buffer.
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(fds[0]);
    return text;
}

TEST(Debug, OneLinePerMessageWithTheProgramName) {
    std::string text = capture_stderr([] {
        platform::debug_output("before");
        platform::set_debug_program_name("printconv");
        platform::debug_output("Exception\n");
        platform::debug_output("PDF_FatalError: x");
        // The name outlasts the test, so it is put back.
        platform::set_debug_program_name("brevilo");
    });
    EXPECT_EQ(text, "brevilo: before\nprintconv: Exception\nprintconv: PDF_FatalError: x\n");
}

}  // namespace
