#include "printconv/delivery/numbered_output.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "printconv/delivery/job_file.h"
#include "tests/support/temp_dir.h"

namespace printconv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever blocks an output name costs that number only: the job moves on to the next free one,
// and what stood there is left as it was.
TEST(NumberedOutput, BlockedNamesAreSkipped) {
    struct Case {
        const char* name;
        long start;
        std::function<void(const fs::path&)> prepare;
        long used;
        std::vector<std::string> left;  // the work directory afterwards
    };
    const std::vector<Case> cases = {
        {"free", 0, [](const fs::path&) {}, 0, {"qx000000.inf", "qx000000.pdf"}},
        {"a folder on the output name",
         0,
         [](const fs::path& d) { fs::create_directory(d / "qx000000.pdf"); },
         1,
         {"qx000000.pdf/", "qx000001.inf", "qx000001.pdf"}},
        {"a stray file on the output name",
         0,
         [](const fs::path& d) { std::ofstream(d / "qx000000.pdf") << "stray"; },
         1,
         {"qx000000.pdf", "qx000001.inf", "qx000001.pdf"}},
        {"a taken job file and two folders",
         0,
         [](const fs::path& d) {
             std::ofstream(d / "qx000000.inf") << "taken";
             fs::create_directory(d / "qx000001.pdf");
             fs::create_directory(d / "qx000002.pdf");
         },
         3,
         {"qx000000.inf", "qx000001.pdf/", "qx000002.pdf/", "qx000003.inf", "qx000003.pdf"}},
        {"a folder on a job file name",
         5,
         [](const fs::path& d) { fs::create_directory(d / "qx000005.inf"); },
         6,
         {"qx000005.inf/", "qx000006.inf", "qx000006.pdf"}},
        {"a dangling link on a job file name",
         0,
         [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "qx000000.inf"); },
         1,
         {"qx000000.inf", "qx000001.inf", "qx000001.pdf"}},
        {"names that only look like a number's",
         0,
         [](const fs::path& d) {
             for (const char* name : {"qx0.pdf", "qx0000000.inf", "QX000000.pdf", "qx000000.pdf~",
                                      "qx000000.tif", "qx00000a.inf"})
                 std::ofstream(d / name) << "other";
         },
         0,
         {"QX000000.pdf", "qx0.pdf", "qx000000.inf", "qx000000.pdf", "qx000000.pdf~",
          "qx000000.tif", "qx0000000.inf", "qx00000a.inf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brevilo_test::TempDir dir;
        c.prepare(dir.path());
        const auto complete = platform::make_temp_file(dir.path(), "~Qx");
        ASSERT_TRUE(complete);
        std::ofstream(*complete) << "%PDF-1.3 whole";
        JobFieldList fields;
        add_spool_job_field(fields, {8, "aaKunde"});
        long number = c.start;
        const auto output = deliver_numbered_output(fields, dir.path(), number, ".pdf", *complete);
        ASSERT_TRUE(output);
        EXPECT_EQ(number, c.used);
        EXPECT_EQ(*output, sequence_path(dir.path(), c.used, ".pdf"));
        EXPECT_EQ(read_file(*output), "%PDF-1.3 whole");
        EXPECT_EQ(read_file(sequence_path(dir.path(), c.used, ".inf")),
                  std::string(20, ' ') + "\xF5" + "ao\xF5" + output->string() +
                      "\xF5"
                      "aa\xF5Kunde\xF5\r\n");
        EXPECT_EQ(names_in(dir.path()), c.left);
    }
}

// Past the last number nothing is delivered: the temporary goes, no job file stays, and one debug
// line says so.
TEST(NumberedOutput, NowhereToDeliver) {
    brevilo_test::TempDir dir;
    fs::create_directory(dir.path() / "qx999999.pdf");
    const auto complete = platform::make_temp_file(dir.path(), "~Qx");
    ASSERT_TRUE(complete);
    JobFieldList fields;
    long number = 999998;
    std::ofstream(dir.path() / "qx999998.inf") << "taken";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(deliver_numbered_output(fields, dir.path(), number, ".pdf", *complete));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brevilo: No free sequence number in the work directory: output not delivered\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"qx999998.inf", "qx999999.pdf/"}));
}

// A job file under its final name is always whole: a job stopped at any moment of delivering
// (SIGSTOP, which nothing can catch) shows only complete job files, each naming a complete
// output, and at most temporaries beside them. A forked child delivers outputs one after the
// other while this process stops it again and again and looks.
TEST(NumberedOutput, NoShortJobFileIsEverVisible) {
    brevilo_test::TempDir dir;
    constexpr int OUTPUTS = 60;
    const std::string content = "%PDF-1.3 whole";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JobFieldList fields;
        add_spool_job_field(fields, {8, "aaKunde"});
        add_spool_job_field(fields, {8, "ed" + std::string(3000, 'x')});
        long number = 0;
        for (int i = 0; i < OUTPUTS; ++i) {
            const auto complete = platform::make_temp_file(dir.path(), "~Qx");
            if (!complete) ::_exit(2);
            std::ofstream(*complete) << content;
            if (!deliver_numbered_output(fields, dir.path(), number, ".pdf", *complete)) ::_exit(3);
        }
        ::_exit(0);
    }
    // A failed assertion must not leave the child stopped.
    struct Reaper {
        pid_t pid;
        bool reaped = false;
        ~Reaper() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    int looks = 0;
    int status = 0;
    for (;;) {
        ASSERT_EQ(::kill(child, SIGSTOP), 0);
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        if (!WIFSTOPPED(status)) {  // it has ended
            reaper.reaped = true;
            break;
        }
        ++looks;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("~Qx")) continue;
            ASSERT_TRUE(name.starts_with("qx")) << name;
            if (!name.ends_with(".inf")) continue;
            const std::string jobFile = read_file(entry.path());
            const fs::path output = entry.path().parent_path() / (name.substr(0, 8) + ".pdf");
            ASSERT_EQ(jobFile.substr(0, 25 + output.string().size()),
                      std::string(20, ' ') + "\xF5" + "ao\xF5" + output.string() + "\xF5")
                << name;
            ASSERT_TRUE(jobFile.ends_with("\xF5\r\n")) << name;
            ASSERT_EQ(read_file(output), content) << name;
        }
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 37 * (looks % 11)));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(looks, 10);
    EXPECT_EQ(names_in(dir.path()).size(), 2u * OUTPUTS);
}

// A write that fails (a full disk, stood in for by a file size limit in a forked child) while the
// job file is written: nothing is delivered, nothing stays under a final name, no temporary is
// left, and the caller hears that it was a write failure.
TEST(NumberedOutput, WriteFailureDeliversNothing) {
    brevilo_test::TempDir dir;
    const auto complete = platform::make_temp_file(dir.path(), "~Qx");
    ASSERT_TRUE(complete);
    std::ofstream(*complete) << "%PDF-1.3 whole";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{16, 16};  // the output fits, its job file does not
        ::setrlimit(RLIMIT_FSIZE, &small);
        JobFieldList fields;
        add_spool_job_field(fields, {8, "aaKunde"});
        long number = 0;
        bool writeFailed = false;
        const auto output =
            deliver_numbered_output(fields, dir.path(), number, ".pdf", *complete, &writeFailed);
        ::_exit(!output && writeFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(names_in(dir.path()).empty()) << ::testing::PrintToString(names_in(dir.path()));
}

}  // namespace
// The pages of a raster job go as one batch: consecutive numbers in page order, a blocked name in
// the middle skipped, and an output that finds no number left behind nowhere.
TEST(NumberedOutput, BatchOfPagesInOrder) {
    brevilo_test::TempDir dir;
    fs::create_directory(dir.path() / "qx000001.tif");
    fs::create_directory(dir.path() / "qx999999.tif");
    std::vector<fs::path> completes;
    for (int page = 1; page <= 3; ++page) {
        const auto complete = platform::make_temp_file(dir.path(), "~Qx");
        ASSERT_TRUE(complete);
        std::ofstream(*complete) << "page " << page;
        completes.push_back(*complete);
    }
    JobFieldList fields;
    long number = 0;
    const auto outputs = deliver_numbered_outputs(fields, dir.path(), number, ".tif", completes);
    ASSERT_EQ(outputs.size(), 3u);
    const long used[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(outputs[i]);
        EXPECT_EQ(*outputs[i], sequence_path(dir.path(), used[i], ".tif"));
        EXPECT_EQ(read_file(*outputs[i]), "page " + std::to_string(i + 1));
    }
    EXPECT_EQ(number, 3);

    // From the last number on, a folder stands on the image name: the page has nowhere to go.
    const auto last = platform::make_temp_file(dir.path(), "~Qx");
    ASSERT_TRUE(last);
    number = 999999;
    testing::internal::CaptureStderr();
    const auto none =
        deliver_numbered_outputs(fields, dir.path(), number, ".tif", std::vector<fs::path>{*last});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0]);
    EXPECT_FALSE(fs::exists(*last));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"qx000000.inf", "qx000000.tif", "qx000001.tif/",
                                        "qx000002.inf", "qx000002.tif", "qx000003.inf",
                                        "qx000003.tif", "qx999999.tif/"}));
}

}  // namespace printconv
