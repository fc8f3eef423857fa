// Starting programs with an argument vector: arguments arrive unchanged (no shell sees them),
// exit codes come back, PATH lookup only when asked for, and output can go to files.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/process.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("brevilo-process-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchangedAndExitCodesComeBack) {
    platform::ProcessOptions options;
    options.standardOutput = dir_ / "out";
    // Text a shell would act on stays one argument each.
    auto status = platform::run_process(
        {"/usr/bin/printf", "%s|", "a b", "$(id)", "x;y", "\xc3\xa4"}, options);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_all(dir_ / "out"), "a b|$(id)|x;y|\xc3\xa4|");

    EXPECT_EQ(platform::run_process({"/bin/sh", "-c", "exit 7"}), std::optional<int>(7));
}

TEST_F(ProcessTest, PathLookupOnlyWhenAskedAndMissingProgramsDoNotStart) {
    EXPECT_FALSE(platform::start_process({"true"}).started());
    platform::ProcessOptions search;
    search.searchPath = true;
    EXPECT_EQ(platform::run_process({"true"}, search), std::optional<int>(0));
    EXPECT_FALSE(platform::start_process({"/nonexistent/program"}).started());
    EXPECT_FALSE(platform::start_process({}).started());
    EXPECT_EQ(platform::run_process({"no-such-program-here"}, search), std::nullopt);
}

TEST_F(ProcessTest, EnvironmentAndWorkingDirectoryAndTimedWait) {
    platform::ProcessOptions options;
    options.environment = {"BREVILO_PROBE=here"};
    options.workingDirectory = dir_;
    options.standardOutput = dir_ / "out";
    ASSERT_EQ(
        platform::run_process({"/bin/sh", "-c", "printf %s \"$BREVILO_PROBE\"; pwd"}, options),
        std::optional<int>(0));
    EXPECT_EQ(read_all(dir_ / "out"), "here" + dir_.string() + "\n");

    platform::Process sleeper = platform::start_process({"/bin/sleep", "10"});
    ASSERT_TRUE(sleeper.started());
    EXPECT_EQ(sleeper.wait_for(std::chrono::milliseconds(20)), std::nullopt);
    EXPECT_TRUE(sleeper.started());
    sleeper.kill(SIGTERM);
    EXPECT_EQ(sleeper.wait(), std::nullopt);  // ended by a signal, not an exit
    EXPECT_FALSE(sleeper.started());
}

TEST_F(ProcessTest, LimitsHoldInTheChildFromItsFirstInstruction) {
    platform::ProcessOptions options;
    options.limits.cpuSeconds = 1;
    options.limits.memoryBytes = 256u << 20;
    options.limits.fileBytes = 4096;
    options.standardOutput = dir_ / "out";
    options.workingDirectory = dir_;
    // The shell reports its own limits: processor seconds, address space in KiB, file size in
    // 512-byte blocks.
    ASSERT_EQ(platform::run_process({"/bin/sh", "-c", "ulimit -t; ulimit -v; ulimit -f"}, options),
              std::optional<int>(0));
    EXPECT_EQ(read_all(dir_ / "out"), "1\n262144\n8\n");

    // A file written past the limit stops at it.
    options.standardOutput.clear();
    platform::Process writer =
        platform::start_process({"/bin/sh", "-c", "head -c 100000 /dev/zero > big"}, options);
    ASSERT_TRUE(writer.started());
    EXPECT_NE(writer.wait(), std::optional<int>(0));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "big"), 4096u);

    // A program that spins is ended by the processor-time limit, and says by which signal.
    platform::Process spinner =
        platform::start_process({"/bin/sh", "-c", "while :; do :; done"}, options);
    ASSERT_TRUE(spinner.started());
    EXPECT_EQ(spinner.wait(), std::nullopt);
    EXPECT_TRUE(spinner.end_signal() == SIGXCPU || spinner.end_signal() == SIGKILL)
        << spinner.end_signal();

    // With limits the program is still looked up only when asked, and a missing one does not
    // start.
    EXPECT_FALSE(platform::start_process({"true"}, options).started());
    EXPECT_FALSE(platform::start_process({"/nonexistent/program"}, options).started());
    options.searchPath = true;
    EXPECT_EQ(platform::run_process({"true"}, options), std::optional<int>(0));
    EXPECT_EQ(platform::find_program("no-such-program-here"), std::nullopt);
    EXPECT_EQ(platform::find_program("/bin/sh"), std::optional<std::filesystem::path>("/bin/sh"));
}

}  // namespace
