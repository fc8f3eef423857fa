// Delivery that cannot be blocked or left half-done, through the real programs: output names
// taken by a folder or a stray file, stop signals at several moments of a job, and many jobs at
// once into one work directory.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("~") || name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

// Waits (polling, with a generous bound) until the condition holds; false when it never did.
bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int thread_count(pid_t pid) {
    int n = 0;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        (void)entry;
        ++n;
    }
    return n;
}

json text_pages(int pages, int linesPerPage) {
    json all = json::array();
    for (int p = 0; p < pages; ++p) {
        json records = json::array();
        for (int l = 0; l < linesPerPage; ++l)
            records.push_back(text_record("Zeile " + std::to_string(l), 100, 100 + 60 * l));
        all.push_back(page(records));
    }
    return all;
}

// Pages that each carry a large photo, so the post-pass has real work to do.
json photo_pages(int pages) {
    json all = json::array();
    for (int p = 0; p < pages; ++p) {
        json bitmap = {{"type", "bitmap"}, {"width", 1200}, {"height", 900}, {"bitCount", 24},
                       {"fill", "#3366CC"}, {"dest", {100, 100, 2400, 1800}}};
        all.push_back(page({bitmap, text_record("Foto " + std::to_string(p))}));
    }
    return all;
}

// Delivery has begun (the lock file exists once the lock was taken) and the post-pass writes the
// final file under a second temporary name.
bool in_post_pass(const Sandbox& box, pid_t) {
    return fs::exists(box.workDir() / "Sendepdf.inf") && temporaries_in(box.workDir()).size() >= 2;
}

// Output names blocked by a folder or a stray file cost their number only: every job is
// delivered, and what stood there stays untouched.
TEST(PrintconvDeliveryHardening, BlockedOutputNamesAreSkipped) {
    Sandbox box;
    fs::create_directories(box.workDir() / "qx000000.pdf");
    std::ofstream(box.workDir() / "qx000002.pdf") << "stray";
    for (int i = 0; i < 2; ++i) {
        const auto spool =
            box.spool(simple_job({page({text_record("x")})}), "job" + std::to_string(i) + ".spl");
        const RunResult result = box.convert(spool);
        ASSERT_EQ(result.status, 1) << result.err;
    }
    EXPECT_EQ(box.work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.pdf", "qx000001.inf",
                                        "qx000001.pdf", "qx000002.pdf", "qx000003.inf",
                                        "qx000003.pdf"}));
    EXPECT_TRUE(fs::is_directory(box.workDir() / "qx000000.pdf"));
    EXPECT_EQ(read_file(box.workDir() / "qx000002.pdf"), "stray");
    for (const char* n : {"000001", "000003"}) {
        const auto pdf = box.workDir() / (std::string("qx") + n + ".pdf");
        EXPECT_TRUE(qpdf_check(pdf));
        EXPECT_NE(read_file(box.workDir() / (std::string("qx") + n + ".inf"))
                      .find("ao\xF5" + pdf.string() + "\xF5"),
                  std::string::npos);
    }
}

// A stop signal at any moment of a job ends it the way a cancelled job ends: no output, no job
// file, no temporary, the spool file gone, exit status 1, one debug line. The moments: the record
// walk, the wait for the delivery lock, the post-pass.
TEST(PrintconvDeliveryHardening, StopSignalsCleanUpLikeACancel) {
    struct Case {
        const char* name;
        int signal;
        json pages;
        bool holdLock;
        // True once the job has reached the moment the signal should meet.
        std::function<bool(const Sandbox&, pid_t)> reached;
    };
    const std::vector<Case> cases = {
        {"SIGTERM during the record walk", SIGTERM, text_pages(400, 40), false,
         [](const Sandbox& box, pid_t) { return !temporaries_in(box.workDir()).empty(); }},
        {"SIGINT while waiting for the delivery lock", SIGINT, text_pages(2, 3), true,
         // The lock waiter is a thread of its own, beside the main thread and the stop watcher.
         [](const Sandbox&, pid_t pid) { return thread_count(pid) >= 3; }},
        {"SIGHUP during the post-pass", SIGHUP, photo_pages(12), false, in_post_pass},
        {"SIGTERM during the post-pass", SIGTERM, photo_pages(12), false, in_post_pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        fs::create_directories(box.workDir());
        const auto spool = box.spool(simple_job(c.pages));
        Started holder;
        if (c.holdLock) {
            const auto ready = box.dir() / "ready";
            holder = box.start(program("lock_holder"),
                               {(box.workDir() / "Sendepdf.inf").string(), "600000", ready.string()});
            ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }));
        }
        Started job = box.start(program("printconv"), {spool.string()});
        const bool reached = wait_until([&] { return c.reached(box, job.pid); });
        ASSERT_EQ(::kill(job.pid, c.signal), 0);
        const RunResult result = Sandbox::wait(job);
        if (c.holdLock) {
            ::kill(holder.pid, SIGKILL);
            Sandbox::wait(holder);
        }
        EXPECT_TRUE(reached);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("Stopped by signal " + std::to_string(c.signal)),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(spool));
        const std::vector<std::string> files = box.work_files();
        EXPECT_TRUE(files.empty() || files == std::vector<std::string>{"Sendepdf.inf"})
            << ::testing::PrintToString(files);
    }
}

// SIGKILL cannot be caught: what it leaves is at most a temporary, never a final name with a
// half-written file or an empty job file.
TEST(PrintconvDeliveryHardening, KilledDuringThePostPassLeavesNoFinalName) {
    Sandbox box;
    fs::create_directories(box.workDir());
    const auto spool = box.spool(simple_job(photo_pages(12)));
    Started job = box.start(program("printconv"), {spool.string()});
    ASSERT_TRUE(wait_until([&] { return in_post_pass(box, job.pid); }));
    ASSERT_EQ(::kill(job.pid, SIGKILL), 0);
    Sandbox::wait(job);
    for (const std::string& name : box.work_files()) {
        EXPECT_TRUE(name == "Sendepdf.inf" || name.starts_with("~Qx")) << name;
    }
}

// A full disk while the writer writes the job's temporary PDF (stood in for by a file size limit,
// with SIGXFSZ ignored so that the write fails as on a full disk): nothing is delivered, no
// temporary is left, and the spool file stays, so that the job can be converted again.
TEST(PrintconvDeliveryHardening, WriteFailureKeepsTheSpoolFile) {
    Sandbox box;
    fs::create_directories(box.workDir());
    const auto spool = box.spool(simple_job(photo_pages(1)));
    const auto limited =
        box.start("/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$1\"",
                                program("printconv").string(), spool.string()});
    const RunResult result = Sandbox::wait(limited);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("Exception"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(spool));
    EXPECT_EQ(box.work_files(), std::vector<std::string>{"Sendepdf.inf"});
    // Converted again with room to write, the same spool file is delivered and then goes.
    const RunResult again = box.convert(spool);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_FALSE(fs::exists(spool));
    EXPECT_EQ(box.work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.pdf"}));
    EXPECT_TRUE(qpdf_check(box.workDir() / "qx000000.pdf"));
}

// Many printconv processes delivering into one work directory at once: each job arrives exactly
// once, under its own number, whole, with a job file naming it; a blocked name is skipped.
TEST(PrintconvDeliveryHardening, ThirtyTwoJobsAtOnce) {
    constexpr int JOBS = 32;
    Sandbox box;
    fs::create_directories(box.workDir() / "qx000005.pdf");
    std::vector<fs::path> spools;
    for (int i = 0; i < JOBS; ++i) {
        json job = simple_job({page({text_record("Job " + std::to_string(i))})});
        job["records"][0]["items"] = {"aakunde@example.com", "edJob " + std::to_string(i)};
        spools.push_back(box.spool(job, "job" + std::to_string(i) + ".spl"));
    }
    std::vector<Started> running;
    for (const auto& spool : spools)
        running.push_back(box.start(program("printconv"), {spool.string()}));
    for (const auto& started : running) {
        const RunResult result = Sandbox::wait(started);
        EXPECT_EQ(result.status, 1) << result.err;
    }
    std::set<std::string> subjects;
    int delivered = 0;
    for (int n = 0; n <= JOBS; ++n) {
        if (n == 5) continue;
        char name[16];
        std::snprintf(name, sizeof name, "qx%06d", n);
        const auto pdf = box.workDir() / (std::string(name) + ".pdf");
        const std::string jobFile = read_file(box.workDir() / (std::string(name) + ".inf"));
        ASSERT_TRUE(jobFile.starts_with(std::string(20, ' ') + "\xF5" + "ao\xF5" + pdf.string() +
                                        "\xF5"))
            << name;
        const std::size_t subject = jobFile.find("ed\xF5Job ");
        ASSERT_NE(subject, std::string::npos) << name;
        subjects.insert(jobFile.substr(subject + 3, jobFile.find('\xF5', subject + 3) - subject - 3));
        EXPECT_TRUE(qpdf_check(pdf)) << name;
        ++delivered;
    }
    EXPECT_EQ(delivered, JOBS);
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(JOBS));
    EXPECT_EQ(box.work_files().size(), 2u + 2 * JOBS);  // the lock file and the folder
    EXPECT_TRUE(temporaries_in(box.workDir()).empty());
}

}  // namespace
}  // namespace brevilo_e2e
