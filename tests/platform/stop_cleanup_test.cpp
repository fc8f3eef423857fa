/*
 * Checks how finished files get their final names and how unfinished ones disappear when a signal
 * stops the program. Temporary files and announced outputs stand on a list kept by the process;
 * deleting, renaming or releasing a file takes it off again. What is still listed when the signal
 * is handled gets deleted, and the process then exits with the status chosen at installation. The
 * signal test needs a child process for this, with two pipes that fix the order of events between
 * it and the parent.
 */
#include "platform/stop/stop_cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "platform/file/file.h"
#include "temp_root.h"

namespace {

using brevilo_test::TempRoot;
using platform::OpenError;

// The temporary stream is closed at the end of the statement, so the text can be read by the next
// step.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A complete file goes under its final name only where nothing stands: never over a file,
// never into a folder.
TEST(File, RenameOnlyToAFreeName) {
    TempRoot dir;
    struct Case {
        const char* name;
        // Puts the obstacle, if there is one, at the target path. The lambdas capture nothing,
        // which is what lets them convert to a plain function pointer.
        void (*prepare)(const std::filesystem::path& target);
        OpenError expected;
    };
    const Case cases[] = {
        {"free name", [](const std::filesystem::path&) {}, OpenError::None},
        {"a file stands there", [](const std::filesystem::path& t) { write_text(t, "older"); },
         OpenError::Exists},
        {"a folder stands there",
         [](const std::filesystem::path& t) { std::filesystem::create_directory(t); },
         OpenError::Exists},
        {"a folder with content",
         [](const std::filesystem::path& t) {
             std::filesystem::create_directory(t);
             write_text(t / "x", "x");
         },
         OpenError::Exists},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = dir.path() / ("from" + std::to_string(n));
        // The increment belongs to the second name, so both names of a case share a number: from0
        // and to0, then from1 and to1.
        const auto to = dir.path() / ("to" + std::to_string(n++));
        write_text(from, "complete");
        c.prepare(to);
        // Must be asked before the rename, since a wrongly replaced folder or file would give a
        // different answer afterwards.
        const bool wasFile = std::filesystem::is_regular_file(to);
        EXPECT_EQ(platform::rename_no_replace(from, to), c.expected);
        if (c.expected == OpenError::None) {
            EXPECT_FALSE(std::filesystem::exists(from));
            EXPECT_EQ(read_text(to), "complete");
        } else {
            // A refusal must cost nothing: the source is still there in full, and so is an older
            // file at the target.
            EXPECT_EQ(read_text(from), "complete");
            if (wasFile) {
                EXPECT_EQ(read_text(to), "older");
            }
        }
    }
    EXPECT_EQ(platform::rename_no_replace(dir.path() / "missing", dir.path() / "any"),
              OpenError::NotFound);
    // to0 is the file moved by the free-name case, which has to stay first in the table for this
    // name to fit.
    EXPECT_TRUE(platform::sync_file(dir.path() / "to0"));
    EXPECT_TRUE(platform::sync_directory(dir.path()));
}

TEST(StopCleanup, TemporariesAreRegisteredUntilDeletedOrRenamed) {
    TempRoot dir;
    // The list belongs to the whole process and may already have entries, so the checks count from
    // this value instead of from zero.
    const std::size_t before = platform::files_removed_on_stop();
    const auto first = platform::make_temp_file(dir.path(), "~Qx");
    const auto second = platform::make_temp_file(dir.path(), "~Qx");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(platform::files_removed_on_stop(), before + 2);
    {
        // Registers a path whose file need not exist yet. The end of the scope takes it off again,
        // so the count goes from +3 back to +2.
        platform::RemoveOnStop output(dir.path() / "qx000000.inf");
        EXPECT_EQ(platform::files_removed_on_stop(), before + 3);
    }
    platform::delete_file(*first);
    EXPECT_EQ(platform::files_removed_on_stop(), before + 1);
    // Renaming takes the source off the list; otherwise a later stop would still be looking for a
    // temporary that has become a finished file.
    ASSERT_EQ(platform::rename_no_replace(*second, dir.path() / "final.pdf"), OpenError::None);
    EXPECT_EQ(platform::files_removed_on_stop(), before);
}

// A child process with the cleanup installed, stopped by each signal: its temporaries and
// unfinished outputs go, files it did not register stay, and it exits with the given status.
// A step inside a StopDeferral finishes before the cleanup runs.
TEST(StopCleanup, SignalsDeleteRegisteredFilesAndEndTheProcess) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempRoot dir;
        // Through ready the child reports that it is inside the deferral; through go the parent
        // lets it finish the step.
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installed in the child, so the test program's own signal handling stays as it is.
            platform::install_stop_cleanup(7);
            platform::make_temp_file(dir.path(), "~Qx");
            // Still registered when the signal is handled, so its half-written file must go.
            platform::RemoveOnStop unfinished(dir.path() / "qx000000.pdf");
            write_text(dir.path() / "qx000000.pdf", "half");
            write_text(dir.path() / "keep", "not ours to delete");
            {
                // The signal arrives while this object lives and its cleanup has to wait for the
                // end of the scope. Declared before committing, it is also destroyed after it.
                platform::StopDeferral deferral;
                platform::RemoveOnStop committing(dir.path() / "qx000001.pdf");
                char byte = 'r';
                (void)!::write(ready[1], &byte, 1);
                (void)!::read(go[0], &byte, 1);
                write_text(dir.path() / "qx000001.pdf", "whole");
                // Takes the finished file off the list before the deferral ends. Without it the
                // waiting cleanup would delete qx000001.pdf just after it was completed.
                committing.release();
            }
            // The child never leaves this loop by itself, so an exit with status 7 has to come
            // from the cleanup.
            for (;;)
                ::pause();
        }
        char byte = 0;
        // Waiting for this byte ensures that the handlers are installed and the deferral has begun
        // before the signal is sent.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ASSERT_EQ(::kill(child, signal), 0);
        // Give the cleanup the chance to run into the deferral before the step finishes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Tells a regular exit from a death by the signal itself, which is what a missing handler
        // would give.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 7);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"keep", "qx000001.pdf"}));
        EXPECT_EQ(read_text(dir.path() / "qx000001.pdf"), "whole");
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            ::close(fd);
    }
}

}  // namespace
