// Delivery through the real programs: job files, sequence numbers across jobs and processes,
// the delivery lock held by another process, and the names of mail mode.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

// Every job file expected below starts with these twenty blanks and the separator; after that,
// names and values alternate, each closed by its own 0xF5.
const std::string HEAD = std::string(20, ' ') + "\xF5";

TEST(PrintconvDelivery, JobFileByteForByte) {
    Sandbox box;
    // The expected text holds no trace of agb.pdf, so this setting finding its way into the job
    // file would break the byte comparison.
    box.set_text("Einf", "agb.pdf");
    json job = simple_job({page({text_record("x")})});
    job["records"][0]["items"] = {
        "-aakunde@example.com", "abx.pdf", "saZeile 1", "edBetreff", "aby.pdf", "saZeile 2",
        "zzDurchgereicht",      "q",       "ma"};
    // A delivered job ends with status 1, and so does a stopped one, so the status proves nothing
    // alone; the files checked afterwards have to show the delivery.
    ASSERT_EQ(box.convert(box.spool(job)).status, 1);
    const auto pdf = box.workDir() / "qx000000.pdf";
    // Newest first: the output path set just before writing, the defaults for "ta" and "ae",
    // then the spool's fields in reverse order; "ab" merged into one entry; empty "ma" and "sa"
    // defaults left out.
    const std::string expected = HEAD + "ao\xF5" + pdf.string() +
                                 "\xF5"
                                 "ta\xF5"
                                 "1\xF5"
                                 "ae\xF5"
                                 "0\xF5"
                                 "q\xF5\xF5"
                                 "zz\xF5"
                                 "Durchgereicht\xF5"
                                 "ed\xF5"
                                 "Betreff\xF5"
                                 "sa\xF5"
                                 "Zeile 1<BR>Zeile 2\xF5"
                                 "ab\xF5x.pdf;y.pdf\xF5"
                                 "aa\xF5kunde@example.com\xF5\r\n";
    EXPECT_EQ(read_file(box.workDir() / "qx000000.inf"), expected);
    EXPECT_TRUE(qpdf_check(pdf));
}

// Text of the print job cannot steer the collector: no entry or job line of its own, no output
// path of its own.
TEST(PrintconvDelivery, ForgedFieldsStayInTheirEntries) {
    Sandbox box;
    json job = simple_job({page({text_record("x")})});
    // "\u00f5" is the separator byte 0xF5 in the system code page.
    job["records"][0]["items"] = {"aakunde@example.com\r\n" + std::string(20, ' ') +
                                      "\u00f5ao\u00f5/etc/passwd\u00f5",
                                  "edRechnung\u00f5ao\u00f5/etc/shadow", "ao/etc/group"};
    const RunResult result = box.convert(box.spool(job));
    ASSERT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "qx000000.pdf";
    // Each separator, CR and LF turns into exactly one blank. After the address that makes two
    // blanks for the line break, then the twenty that were already there, then one for the
    // separator before "ao". The item "ao/etc/group" leaves nothing at all, so the only "ao" entry
    // is the one printconv writes itself.
    const std::string expected = HEAD + "ao\xF5" + pdf.string() +
                                 "\xF5"
                                 "ta\xF5"
                                 "1\xF5"
                                 "ae\xF5"
                                 "0\xF5"
                                 "ed\xF5"
                                 "Rechnung ao /etc/shadow\xF5"
                                 "aa\xF5kunde@example.com  " +
                                 std::string(20, ' ') + " ao /etc/passwd \xF5\r\n";
    EXPECT_EQ(read_file(box.workDir() / "qx000000.inf"), expected);
    // Dropping a field and altering one are both reported with the field's name. The lines are
    // searched for one by one, so their order in stderr is free.
    for (const char* line : {"Job field \"ao\" from the spool file ignored",
                             "Job field \"ed\": separator or line break replaced by a blank",
                             "Job field \"aa\": separator or line break replaced by a blank"}) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    }
    EXPECT_TRUE(qpdf_check(pdf));
}

// Each conversion is a process of its own, so the next number has to carry over from one run to
// the next outside any process.
TEST(PrintconvDelivery, SequenceNumbersAcrossJobs) {
    Sandbox box;
    for (int i = 0; i < 3; ++i) {
        const auto spool =
            box.spool(simple_job({page({text_record("x")})}), "job" + std::to_string(i) + ".spl");
        ASSERT_EQ(box.convert(spool).status, 1);
    }
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{
                                    "Sendepdf.inf", "qx000000.inf", "qx000000.pdf", "qx000001.inf",
                                    "qx000001.pdf", "qx000002.inf", "qx000002.pdf"}));
    // Each job file names its own output.
    for (const char* n : {"000000", "000001", "000002"}) {
        const auto pdf = box.workDir() / (std::string("qx") + n + ".pdf");
        // The closing separator belongs to the search text, so the entire value must be this path
        // and not merely begin with it.
        EXPECT_NE(read_file(box.workDir() / (std::string("qx") + n + ".inf"))
                      .find("ao\xF5" + pdf.string() + "\xF5"),
                  std::string::npos);
        EXPECT_TRUE(qpdf_check(pdf));
    }
}

TEST(PrintconvDelivery, ProcessesDeliveringAtOnceLoseNothing) {
    Sandbox box;
    constexpr int JOBS = 6;
    std::vector<Started> running;
    for (int i = 0; i < JOBS; ++i) {
        std::vector<json> pages;
        // Job i gets i + 1 pages, from one page for job 0 to six for job 5, so the page count
        // tells later which job a PDF came from.
        for (int p = 0; p <= i; ++p)
            pages.push_back(page({text_record("Seite")}));
        const auto spool = box.spool(simple_job(pages), "job" + std::to_string(i) + ".spl");
        // start() returns at once, so the jobs can overlap. Each has its own spool name, as
        // spool() would otherwise overwrite a file that a running job still needs.
        running.push_back(box.start(program("printconv"), {spool.string()}));
    }
    std::vector<int> pageCounts;
    for (const auto& started : running) {
        // All processes must have ended before the directory is inspected, or a job still at work
        // would look like a lost one.
        EXPECT_EQ(Sandbox::wait(started).status, 1);
    }
    for (int n = 0; n < JOBS; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "qx%06d", n);
        const auto pdf = box.workDir() / (std::string(name) + ".pdf");
        ASSERT_TRUE(std::filesystem::exists(box.workDir() / (std::string(name) + ".inf")));
        EXPECT_TRUE(qpdf_check(pdf));
        // An unreadable PDF counts as -1 pages and so spoils the comparison below as well.
        pageCounts.push_back(pdf_page_count(pdf));
    }
    // Every job arrived exactly once, whatever order they took.
    std::sort(pageCounts.begin(), pageCounts.end());
    EXPECT_EQ(pageCounts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // One lock file plus a PDF and a job file per job, 1 + 2 * 6 = 13; a higher count would mean
    // something was left behind.
    EXPECT_EQ(box.work_files().size(), 1u + 2 * JOBS);
}

TEST(PrintconvDelivery, WaitsForALockHeldByAnotherProcess) {
    Sandbox box;
    // The holder is started before any printconv run, so the folder for its lock file has to be
    // made here.
    std::filesystem::create_directories(box.workDir());
    const auto ready = box.dir() / "ready";
    Started holder = box.start(program("lock_holder"),
                               {(box.workDir() / "Sendepdf.inf").string(), "7000", ready.string()});
    // printconv may start only once the holder has reported ready; started earlier, it could take
    // the lock first and the test would prove nothing.
    while (!std::filesystem::exists(ready)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const RunResult result = box.convert(box.spool(simple_job({page({text_record("x")})})));
    // printconv could only finish after the holder had let go.
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Getting the pid back therefore
    // shows that the holder had already ended when convert() returned, and it also reaps the
    // child.
    EXPECT_EQ(waitpid(holder.pid, &status, WNOHANG), holder.pid);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(qpdf_check(box.workDir() / "qx000000.pdf"));
    EXPECT_TRUE(std::filesystem::exists(box.workDir() / "qx000000.inf"));
}

TEST(PrintconvDelivery, MailModeNamesAndCleanup) {
    Sandbox box(/*mailMode=*/true);
    std::filesystem::create_directories(box.workDir());
    // Occupies the name that the job below would get, to force the numbered variant.
    std::ofstream(box.workDir() / "Rechnung 12_2004_doc.pdf") << "earlier";
    json job = simple_job({page({text_record("x")})});
    // The slash and the dot both become underscores in the file name, giving "Rechnung
    // 12_2004_doc".
    job["documentName"] = "Rechnung 12/2004.doc";
    const auto spool = box.spool(job);
    const RunResult result = box.convert(spool);
    EXPECT_EQ(result.status, 1);
    // No mail client is set up: the warning, and the file stays under its mail-mode name.
    EXPECT_NE(result.err.find("There is no mail client with MAPI support!"), std::string::npos)
        << result.err;
    // The full list also shows that mail mode leaves neither a lock file nor a job file here. The
    // numbered name sorts first because a blank comes before a dot.
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{"Rechnung 12_2004_doc (1).pdf",
                                                          "Rechnung 12_2004_doc.pdf"}));
    EXPECT_TRUE(qpdf_check(box.workDir() / "Rechnung 12_2004_doc (1).pdf"));
    EXPECT_EQ(read_file(box.workDir() / "Rechnung 12_2004_doc.pdf"), "earlier");
    // The spool file goes even though no mail could be sent, since the PDF itself was kept.
    EXPECT_FALSE(std::filesystem::exists(spool));
}

TEST(PrintconvDelivery, MailModeWithoutADocumentName) {
    Sandbox box(/*mailMode=*/true);
    json job = simple_job({page({text_record("x")})});
    job["documentName"] = "";
    const RunResult result = box.convert(box.spool(job));
    EXPECT_EQ(result.status, 1);
    // An empty document name falls back to this fixed name, again without a lock file or job file
    // beside it.
    EXPECT_EQ(box.work_files(), std::vector<std::string>{"KORVAL.pdf"});
}

}  // namespace
}  // namespace brevilo_e2e
