// brevilo-printer as a user meets it: started unprivileged on a free loopback port with a
// temporary platform root (made with brevilo-admin) and state folder, jobs submitted with
// ipptool, and the results judged in the work directory: the delivered PDF (qpdf, pdftotext),
// its job file with the requesting user as data, and the document name from the IPP job name.
// Damaged documents, refused formats and a converter beyond its limits end their job aborted
// with a reason, deliver nothing, and leave the printer taking the next job.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"
#include "tests/support/minimal_pdf.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using brevilo_e2e::program;
using brevilo_e2e::read_file;
using brevilo_e2e::Sandbox;

// A one-page PDF with a line of text in a standard face, written out with its byte offsets.
std::string small_pdf(const std::string& text) {
    const std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return brevilo_test::minimal_pdf(objects);
}

// A 1x1 PNG: one of the image formats PAPPL takes on its own.
const std::string PNG_FILE(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

const char* PRINT_JOB_TEST = R"({
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $requester
  ATTR name job-name $jobname
  ATTR mimeMediaType document-format $format
  FILE $filename
  STATUS successful-ok
  DISPLAY job-id
}
)";

const char* GET_JOB_TEST = R"({
  NAME "Get-Job-Attributes"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  STATUS successful-ok
  DISPLAY job-state
  DISPLAY job-state-reasons
  DISPLAY job-state-message
}
)";

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(s);
    return port;
}

bool accepts_connections(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

struct JobState {
    std::string state;  // pending, processing, completed, aborted, ...
    std::string reasons;
    std::string message;
};

// A sandbox with two printers, and brevilo-printer serving them on a port of its own.
//   "KORVAL Brevilo": delivery mode, with a recipient so that no compose dialog is wanted;
//   "KORVAL Mail": mail mode on a machine without a mail client, so the produced file stays in
//   the work directory under the document's name.
class PrinterApp : public ::testing::Test {
  protected:
    static constexpr const char* MAIL_PRINTER = "KORVAL Mail";

    void SetUp() override {
#ifndef BREVILO_HAVE_PDF2SPOOL
        GTEST_SKIP() << "brevilo-pdf2spool is not part of this build";
#endif
        box.set_text("Empf", "kunde@example.com");
        box.admin({"printer", "add", MAIL_PRINTER});
        for (const std::vector<std::string>& s :
             {std::vector<std::string>{"ArchiveDirectory", "--text",
                                       (box.dir() / "archiv").string()},
              {"Empf", "--text", "kunde@example.com"}}) {
            std::vector<std::string> args = {"setting", "set", MAIL_PRINTER};
            args.insert(args.end(), s.begin(), s.end());
            box.admin(args);
        }
        std::ofstream(box.dir() / "print-job.test") << PRINT_JOB_TEST;
        std::ofstream(box.dir() / "get-job.test") << GET_JOB_TEST;
    }

    void TearDown() override {
        stop();
    }

    // Starts the service; with a log file, its standard error is appended to that file (by a
    // shell, as a user's "2>>" would).
    void start(const std::vector<std::string>& extra = {}, const fs::path& appendLog = {}) {
        port = free_port();
        ASSERT_GT(port, 0);
        std::vector<std::string> args = {
            "--state", (box.dir() / "state").string(), "--listen",    "127.0.0.1",
            "--port",  std::to_string(port),           "--log-level", "debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (appendLog.empty()) {
            service = box.start(program("brevilo-printer"), args);
        } else {
            std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>>\"$LOG\"",
                                              program("brevilo-printer").string()};
            shell.insert(shell.end(), args.begin(), args.end());
            box.add_environment("LOG=" + appendLog.string());
            service = box.start("/bin/sh", shell);
        }
        ASSERT_GT(service.pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!accepts_connections(port)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(service.errPath);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Stops the service; it must end by itself on SIGTERM.
    void stop() {
        if (service.pid <= 0) return;
        ::kill(service.pid, SIGTERM);
        const brevilo_e2e::RunResult end = Sandbox::wait(service);
        service.pid = -1;
        EXPECT_EQ(end.status, 0) << end.err;
    }

    std::string uri(const std::string& resource) const {
        return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print/" + resource;
    }

    brevilo_e2e::RunResult ipptool(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-tv"};
        all.insert(all.end(), args.begin(), args.end());
        return box.run("/usr/bin/ipptool", all);
    }

    // Print-Job; the job id, or -1 when the printer refused the request.
    int submit(const std::string& resource, const std::string& content, const std::string& format,
               const std::string& jobName, const std::string& user) {
        const fs::path file = box.dir() / ("document" + std::to_string(documents++));
        std::ofstream(file, std::ios::binary) << content;
        const brevilo_e2e::RunResult r = ipptool(
            {"-f", file.string(), "-d", "format=" + format, "-d", "jobname=" + jobName, "-d",
             "requester=" + user, uri(resource), (box.dir() / "print-job.test").string()});
        std::smatch m;
        static const std::regex ID(R"(job-id \(integer\) = (\d+))");
        if (r.status != 0 || !std::regex_search(r.out, m, ID)) {
            ADD_FAILURE() << "Print-Job refused (" << r.status << "):\n" << r.out << r.err;
            return -1;
        }
        return std::stoi(m[1]);
    }

    // Waits until the job has ended (completed, aborted or canceled).
    JobState finished(const std::string& resource, int job) {
        JobState s;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const brevilo_e2e::RunResult r =
                ipptool({"-d", "job=" + std::to_string(job), uri(resource),
                         (box.dir() / "get-job.test").string()});
            std::smatch m;
            static const std::regex STATE(R"(job-state \(enum\) = (\S+))");
            static const std::regex REASONS(R"(job-state-reasons \([^)]*\) = (\S+))");
            static const std::regex MESSAGE(
                R"(job-state-message \(textWithoutLanguage\) = ([^\n]*))");
            if (std::regex_search(r.out, m, STATE)) s.state = m[1];
            if (std::regex_search(r.out, m, REASONS)) s.reasons = m[1];
            if (std::regex_search(r.out, m, MESSAGE)) s.message = m[1];
            if (s.state == "completed" || s.state == "aborted" || s.state == "canceled") return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "job " << job << " did not end; last state " << s.state;
        return s;
    }

    // An IPP operation on a job or the printer (a test file of GET_JOB_TEST's form); the
    // status-code ipptool shows.
    std::string operation(const std::string& op, int job,
                          const std::vector<std::string>& asUser = {}) {
        const fs::path test = box.dir() / (op + ".test");
        std::ofstream(test) << "{\n  OPERATION " << op
                            << "\n  GROUP operation-attributes-tag\n"
                               "  ATTR charset attributes-charset utf-8\n"
                               "  ATTR naturalLanguage attributes-natural-language en\n"
                               "  ATTR uri printer-uri $uri\n"
                            << (job > 0 ? "  ATTR integer job-id " + std::to_string(job) + "\n"
                                        : std::string())
                            << "  ATTR name requesting-user-name alice\n}\n";
        fs::permissions(test, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
        std::vector<std::string> args = asUser;
        args.insert(args.end(), {"/usr/bin/ipptool", "-tv", uri("KORVAL_Brevilo"), test.string()});
        const brevilo_e2e::RunResult r = box.run(args.front(), {args.begin() + 1, args.end()});
        std::smatch m;
        static const std::regex STATUS(R"(status-code = (\S+))");
        return std::regex_search(r.out, m, STATUS) ? std::string(m[1]) : r.out + r.err;
    }

    // Waits until the job is processing.
    void wait_processing(int job) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const brevilo_e2e::RunResult r =
                ipptool({"-d", "job=" + std::to_string(job), uri("KORVAL_Brevilo"),
                         (box.dir() / "get-job.test").string()});
            if (r.out.find("job-state (enum) = processing") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "job " << job << " did not begin";
    }

    // A printconv that waits `seconds` before it runs the real one: time to cancel, kill or
    // time out while it runs.
    fs::path slow_printconv(int seconds) {
        const fs::path script = box.dir() / ("printconv-after-" + std::to_string(seconds));
        std::ofstream(script) << "#!/bin/sh\ntouch \"" << (box.dir() / "printconv-began").string()
                              << "\"\nsleep " << seconds << "\nexec "
                              << program("printconv").string() << " \"$@\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    std::string pdftotext(const fs::path& pdf) {
        const brevilo_e2e::RunResult r = box.run("/usr/bin/pdftotext", {pdf.string(), "-"});
        return r.out;
    }

    Sandbox box;
    brevilo_e2e::Started service;
    int port = -1;
    int documents = 0;
};

TEST_F(PrinterApp, APdfJobArrivesAsADeliveredPdfWithItsJobFile) {
    start();
    const int job = submit("KORVAL_Brevilo", small_pdf("Hallo Welt"), "application/pdf",
                           "Rechnung 4711", "alice");
    ASSERT_GT(job, 0) << read_file(service.errPath);
    const JobState s = finished("KORVAL_Brevilo", job);
    ASSERT_EQ(s.state, "completed") << s.message << "\n" << read_file(service.errPath);

    ASSERT_EQ(box.work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.pdf"}));
    const fs::path pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    EXPECT_TRUE(brevilo_e2e::qpdf_check(pdf, &report)) << report;
    EXPECT_NE(pdftotext(pdf).find("Hallo Welt"), std::string::npos) << pdftotext(pdf);
    // The job file: the output path first, the fields of the defaults, and the user as the
    // newest field of the spool file.
    const std::string jobFile = read_file(box.workDir() / "qx000000.inf");
    EXPECT_EQ(jobFile.substr(0, 21), std::string(20, ' ') + "\xF5");
    EXPECT_NE(jobFile.find("ao\xF5" + pdf.string() + "\xF5"), std::string::npos) << jobFile;
    EXPECT_NE(jobFile.find("\xF5us\xF5"
                           "alice\xF5"),
              std::string::npos)
        << jobFile;
    EXPECT_NE(jobFile.find("\xF5"
                           "aa\xF5kunde@example.com\xF5"),
              std::string::npos)
        << jobFile;

    // The IPP job name is the document name: in mail mode (no mail client here) the produced
    // file keeps it.
    const int mailJob = submit("KORVAL_Mail", small_pdf("Zweite Seite"), "application/pdf",
                               "Rechnung 4712", "alice");
    ASSERT_GT(mailJob, 0);
    EXPECT_EQ(finished("KORVAL_Mail", mailJob).state, "completed");
    EXPECT_TRUE(fs::exists(box.workDir() / "Rechnung 4712.pdf"));
    EXPECT_NE(pdftotext(box.workDir() / "Rechnung 4712.pdf").find("Zweite Seite"),
              std::string::npos);
    // Nothing was left in the state folder's spool files.
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
}

TEST_F(PrinterApp, ForgedUserNamesStayData) {
    // The job file's separator (õ is 0xF5 in the system code page) and a field code in the
    // requesting user's name: one field's value, the separators blanked by the job file writer.
    start();
    const int job = submit("KORVAL_Brevilo", small_pdf("Hallo"), "application/pdf", "Rechnung",
                           "mallory\xC3\xB5"
                           "ao\xC3\xB5/tmp/forged");
    ASSERT_GT(job, 0);
    ASSERT_EQ(finished("KORVAL_Brevilo", job).state, "completed");
    const std::string jobFile = read_file(box.workDir() / "qx000000.inf");
    EXPECT_NE(jobFile.find("\xF5us\xF5mallory ao /tmp/forged\xF5"), std::string::npos) << jobFile;
    // One "ao" entry only: the output path's.
    EXPECT_EQ(jobFile.find("ao\xF5"), jobFile.rfind("ao\xF5"));
}

TEST_F(PrinterApp, DamagedDocumentsAndImagesAreAbortedAndTheNextJobPrints) {
    start();
    const std::string good = small_pdf("Hallo Welt");
    const struct {
        const char* name;
        std::string content;
        const char* format;
        const char* reason;
    } cases[] = {
        {"not a PDF", "this is no PDF at all\n", "application/pdf", "document-unprintable-error"},
        {"truncated", good.substr(0, good.size() / 3), "application/pdf",
         "document-unprintable-error"},
        {"damaged PNG", PNG_FILE.substr(0, 40), "image/png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int job = submit("KORVAL_Brevilo", c.content, c.format, c.name, "bob");
        ASSERT_GT(job, 0);
        const JobState s = finished("KORVAL_Brevilo", job);
        EXPECT_EQ(s.state, "aborted");
        if (*c.reason != '\0') {
            EXPECT_EQ(s.reasons, c.reason);
        }
        EXPECT_FALSE(s.message.empty());
        // The message shows no path of the service.
        EXPECT_EQ(s.message.find(box.dir().string()), std::string::npos) << s.message;
        EXPECT_EQ(box.work_files(), (std::vector<std::string>{}));
    }
    const int job = submit("KORVAL_Brevilo", good, "application/pdf", "after", "bob");
    EXPECT_EQ(finished("KORVAL_Brevilo", job).state, "completed");
    EXPECT_TRUE(fs::exists(box.workDir() / "qx000000.pdf"));
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
}

TEST_F(PrinterApp, AConverterBeyondItsLimitsIsStoppedAndTheJobAborted) {
    // Stand-in converters: one that spins (processor time), one that sleeps (wall-clock time),
    const fs::path spinner = box.dir() / "spinner";
    std::ofstream(spinner) << "#!/bin/sh\nwhile :; do :; done\n";
    fs::permissions(spinner, fs::perms::owner_all);
    // The sleeper has begun its spool file under the converter's temporary name, which no
    // cleanup of its own removes after SIGKILL.
    const fs::path sleeper = box.dir() / "sleeper";
    std::ofstream(sleeper) << "#!/bin/sh\n: > \"$2.pdf2spool-Ab12Cd.tmp\"\nexec sleep 600\n";
    fs::permissions(sleeper, fs::perms::owner_all);
    // and one that asks for 1 GiB while it may have 200 MiB of address space.
    const fs::path grower = box.dir() / "grower";
    std::ofstream(grower) << "#!/usr/bin/python3\nblock = bytearray(1 << 30)\n";
    fs::permissions(grower, fs::perms::owner_all);

    const struct {
        fs::path converter;
        const char* wallSeconds;
        const char* message;
    } cases[] = {
        {spinner, "60", "used more than its 1 seconds of processor time"},
        {sleeper, "2", "took longer than its 2 seconds"},
        {grower, "60", "(converter exit status 1): MemoryError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.converter.filename().string());
        start({"--converter", c.converter.string(), "--converter-cpu", "1", "--converter-time",
               c.wallSeconds, "--converter-memory", "200"});
        const auto begun = std::chrono::steady_clock::now();
        const int job = submit("KORVAL_Brevilo", small_pdf("x"), "application/pdf", "x", "bob");
        ASSERT_GT(job, 0);
        const JobState s = finished("KORVAL_Brevilo", job);
        EXPECT_EQ(s.state, "aborted");
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
        EXPECT_EQ(box.work_files(), (std::vector<std::string>{}));
        EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
        stop();
    }
}

// A JPEG of 64 x 48 pixels (cjpeg from a PPM written here), and the 1x1 PNG: each becomes one
// bitmap page of the printer's paper (A4), delivered like a PDF job.
TEST_F(PrinterApp, ImagesArriveAsBitmapPagesOnThePaper) {
    start();
    const fs::path ppm = box.dir() / "image.ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n64 48\n255\n";
        for (int i = 0; i < 64 * 48; ++i) out << '\x20' << '\x80' << '\xE0';
    }
    const brevilo_e2e::RunResult jpeg = box.run("/usr/bin/cjpeg", {ppm.string()});
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    const struct {
        const char* name;
        std::string content;
        const char* format;
    } cases[] = {
        {"JPEG", jpeg.out, "image/jpeg"},
        {"PNG", PNG_FILE, "image/png"},
        {"PNG without a format", PNG_FILE, "application/octet-stream"},
    };
    int delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int job = submit("KORVAL_Brevilo", c.content, c.format, c.name, "bob");
        ASSERT_GT(job, 0);
        const JobState s = finished("KORVAL_Brevilo", job);
        ASSERT_EQ(s.state, "completed") << s.message << "\n" << read_file(service.errPath);
        char name[32];
        std::snprintf(name, sizeof name, "qx%06d.pdf", delivered++);
        const fs::path pdf = box.workDir() / name;
        std::string report;
        EXPECT_TRUE(brevilo_e2e::qpdf_check(pdf, &report)) << report;
        const brevilo_e2e::RunResult info = box.run("/usr/bin/pdfinfo", {pdf.string()});
        EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
        const brevilo_e2e::RunResult images = box.run("/usr/bin/pdfimages", {"-list", pdf.string()});
        EXPECT_NE(images.out.find("image"), std::string::npos) << images.out;
    }
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
}

// A printer in delivery mode without a recipient wants the compose dialog, and there is no
// display: printconv abandons the job (exit status 1, as for a job it ran). Nothing was
// delivered, so the job is not completed.
TEST_F(PrinterApp, AJobThatDeliversNothingIsAborted) {
    box.admin({"setting", "delete", brevilo_e2e::Sandbox::PRINTER, "Empf"});
    start();
    const int job = submit("KORVAL_Brevilo", small_pdf("x"), "application/pdf", "x", "bob");
    ASSERT_GT(job, 0);
    const JobState s = finished("KORVAL_Brevilo", job);
    EXPECT_EQ(s.state, "aborted");
    EXPECT_NE(s.message.find("nothing was delivered"), std::string::npos) << s.message;
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{}));
}

// A cancel while printconv runs stops it: nothing delivered, nothing left, the job canceled.
// printconv has the converter's wall-clock limit: one that does not end is stopped.
TEST_F(PrinterApp, ACancelWhilePrintconvRunsDeliversNothingAndPrintconvHasATimeLimit) {
    start({"--printconv", slow_printconv(60).string()});
    const int job = submit("KORVAL_Brevilo", small_pdf("x"), "application/pdf", "x", "bob");
    ASSERT_GT(job, 0);
    wait_processing(job);
    // The converter is quick; printconv is waiting by now, or soon.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(operation("Cancel-Job", job), "successful-ok");
    const JobState s = finished("KORVAL_Brevilo", job);
    EXPECT_EQ(s.state, "canceled");
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{}));
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
    stop();

    start({"--printconv", slow_printconv(60).string(), "--converter-time", "3"});
    const int late = submit("KORVAL_Brevilo", small_pdf("x"), "application/pdf", "x", "bob");
    const JobState t = finished("KORVAL_Brevilo", late);
    EXPECT_EQ(t.state, "aborted");
    EXPECT_NE(t.message.find("delivery took longer than its 3 seconds"), std::string::npos)
        << t.message;
    EXPECT_EQ(box.work_files(), (std::vector<std::string>{}));
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
}

// A burst of jobs, the service killed with SIGKILL while it works through them, and started
// again: every accepted job is delivered exactly once, in the order accepted, the ids go on
// rising, and nothing is left in the state folder.
TEST_F(PrinterApp, AcceptedJobsSurviveAKillAndArriveOnceInOrder) {
    start({"--printconv", slow_printconv(1).string()});
    std::vector<int> jobs;
    for (int i = 1; i <= 5; ++i) {
        jobs.push_back(submit("KORVAL_Brevilo", small_pdf("Seite " + std::to_string(i)),
                              "application/pdf", "Seite " + std::to_string(i), "bob"));
        ASSERT_GT(jobs.back(), 0);
    }
    // The first job delivered, the others waiting or on their way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(box.workDir() / "qx000000.pdf"))
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(service.pid, SIGKILL);
    Sandbox::wait(service);
    service.pid = -1;

    start();
    // The jobs delivered before the kill are history gone with the old process; the others run
    // again under their ids.
    if (finished("KORVAL_Brevilo", jobs.back()).state != "completed") {
        std::istringstream log(read_file(service.errPath));
        std::string line, jobLines;
        while (std::getline(log, line))
            if (line.find("[Job") != std::string::npos && line.find(" D ") == std::string::npos &&
                line[0] != 'D')
                jobLines += line + "\n";
        ADD_FAILURE() << jobLines;
    }
    std::vector<std::string> expected = {"Sendepdf.inf"};
    for (int i = 0; i < 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "qx%06d", i);
        expected.push_back(std::string(name) + ".inf");
        expected.push_back(std::string(name) + ".pdf");
        EXPECT_NE(pdftotext(box.workDir() / (std::string(name) + ".pdf"))
                      .find("Seite " + std::to_string(i + 1)),
                  std::string::npos)
            << name;
    }
    EXPECT_EQ(box.work_files(), expected);
    const int after = submit("KORVAL_Brevilo", small_pdf("danach"), "application/pdf", "x", "bob");
    EXPECT_GT(after, jobs.back());
    EXPECT_EQ(finished("KORVAL_Brevilo", after).state, "completed");
    for (const char* folder : {"spool", "ipp"}) {
        std::string left;
        for (const auto& entry : fs::directory_iterator(box.dir() / "state" / folder))
            left += entry.path().filename().string() + " ";
        EXPECT_EQ(left, "") << folder;
    }
}

// Who may do what, from this machine: a user who is no administrator ("nobody", run through
// setpriv) may print and cancel the own jobs, but neither another user's job nor the printer;
// root (an administrator) may. Needs root to take another user's identity.
TEST_F(PrinterApp, OnlyOwnersCancelTheirJobsAndOnlyAdministratorsThePrinter) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    fs::permissions(box.dir(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    start({"--printconv", slow_printconv(5).string()});
    const int first = submit("KORVAL_Brevilo", small_pdf("a"), "application/pdf", "a", "alice");
    const int alices = submit("KORVAL_Brevilo", small_pdf("b"), "application/pdf", "b", "alice");
    ASSERT_GT(alices, 0);
    EXPECT_EQ(operation("Cancel-Job", alices, nobody), "client-error-forbidden");
    for (const char* op : {"Pause-Printer", "Disable-Printer", "Hold-New-Jobs"}) {
        EXPECT_EQ(operation(op, 0, nobody), "client-error-forbidden") << op;
    }
    // A job nobody submits is nobody's, whatever name the request gives.
    const fs::path document = box.dir() / "nobody.pdf";
    std::ofstream(document, std::ios::binary) << small_pdf("c");
    fs::permissions(document, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::others_read);
    std::vector<std::string> args(nobody.begin() + 1, nobody.end());
    args.insert(args.end(), {"/usr/bin/ipptool", "-tv", "-f", document.string(), "-d",
                             "format=application/pdf", "-d", "jobname=c", "-d", "requester=alice",
                             uri("KORVAL_Brevilo"), (box.dir() / "print-job.test").string()});
    fs::permissions(box.dir() / "print-job.test", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::others_read);
    const brevilo_e2e::RunResult printed = box.run(nobody.front(), args);
    std::smatch m;
    static const std::regex ID(R"(job-id \(integer\) = (\d+))");
    ASSERT_TRUE(std::regex_search(printed.out, m, ID)) << printed.out << printed.err;
    const int nobodys = std::stoi(m[1]);
    EXPECT_EQ(operation("Cancel-Job", nobodys, nobody), "successful-ok");
    EXPECT_EQ(finished("KORVAL_Brevilo", nobodys).state, "canceled");
    // root may.
    EXPECT_EQ(operation("Cancel-Job", alices, {}), "successful-ok");
    EXPECT_EQ(finished("KORVAL_Brevilo", alices).state, "canceled");
    EXPECT_EQ(operation("Pause-Printer", 0, {}), "successful-ok");
    EXPECT_EQ(operation("Resume-Printer", 0, {}), "successful-ok");
    EXPECT_EQ(finished("KORVAL_Brevilo", first).state, "completed");
}

// PAPPL rotates a log file of 1 MiB by taking its log lock twice, which hung the service for
// good; started with standard error appended to a file of that size, it answers and prints.
TEST_F(PrinterApp, ALogFileOfOneMebibyteDoesNotStopTheService) {
    const fs::path log = box.dir() / "big.log";
    std::ofstream(log) << std::string(1 << 20, 'x');
    start({}, log);
    const int job = submit("KORVAL_Brevilo", small_pdf("x"), "application/pdf", "x", "bob");
    ASSERT_GT(job, 0);
    EXPECT_EQ(finished("KORVAL_Brevilo", job).state, "completed");
    stop();
    // The log was appended to, never rotated away.
    EXPECT_GT(fs::file_size(log), std::uintmax_t{1} << 20);
    EXPECT_EQ(read_file(log).substr(0, 4), "xxxx");
    EXPECT_FALSE(fs::exists(box.dir() / "big.log.O"));
}

// A private CUPS (its own configuration, folders and port; cupsd in the foreground, stopped at
// the end) with the queue registered as the README does ("-m everywhere"), printed to with lp:
// an A4 PDF arrives as A4 (the queue's default paper is the printer's), a PNG arrives as a page,
// and a job cancelled in CUPS while printconv runs delivers nothing.
class PrivateCups {
  public:
    explicit PrivateCups(Sandbox& box) : box_(box), root_(box.dir() / "cups") {}
    ~PrivateCups() { stop(); }

    bool start() {
        port_ = free_port();
        for (const char* dir : {"conf", "spool", "tmp", "cache", "state", "log"})
            fs::create_directories(root_ / dir);
        // cupsd runs filters and the backend as its user "lp": the folders must be open to it.
        for (const fs::path& dir : {box_.dir(), root_}) {
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        }
        fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
        std::ofstream(root_ / "conf" / "cupsd.conf")
            << "Listen 127.0.0.1:" << port_ << "\n"
            << "LogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
               "  </Limit>\n</Policy>\n";
        const std::string r = root_.string();
        std::ofstream(root_ / "conf" / "cups-files.conf")
            << "ServerRoot " << r << "/conf\nRequestRoot " << r << "/spool\nTempDir " << r
            << "/tmp\nCacheDir " << r << "/cache\nStateDir " << r << "/state\nAccessLog " << r
            << "/log/access_log\nErrorLog " << r << "/log/error_log\nPageLog " << r
            << "/log/page_log\nPrintcap " << r << "/state/printcap\n";
        cupsd_ = box_.start("/usr/sbin/cupsd", {"-f", "-c", r + "/conf/cupsd.conf", "-s",
                                                r + "/conf/cups-files.conf"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // lpstat -r exits 0 either way; its words tell.
            const brevilo_e2e::RunResult r = run("/usr/bin/lpstat", {"-r"});
            if (r.out.find("scheduler is running") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void stop() {
        if (cupsd_.pid <= 0) return;
        ::kill(cupsd_.pid, SIGTERM);
        Sandbox::wait(cupsd_);
        cupsd_.pid = -1;
    }

    // A CUPS client program against this cupsd only.
    brevilo_e2e::RunResult run(const fs::path& client, std::vector<std::string> args) {
        args.insert(args.begin(), {"-h", "127.0.0.1:" + std::to_string(port_)});
        return box_.run(client, args);
    }

    std::string error_log() const { return read_file(root_ / "log" / "error_log"); }

  private:
    Sandbox& box_;
    fs::path root_;
    int port_ = -1;
    brevilo_e2e::Started cupsd_;
};

TEST_F(PrinterApp, ThroughAPrivateCupsQueueA4StaysA4ImagesArriveAndACancelDeliversNothing) {
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin"))
        GTEST_SKIP() << "cupsd and lpadmin are not installed (packages cups-daemon, cups-client)";
    start({"--printconv", slow_printconv(3).string()});
    PrivateCups cups(box);
    ASSERT_TRUE(cups.start()) << cups.error_log();
    const brevilo_e2e::RunResult added =
        cups.run("/usr/sbin/lpadmin",
                 {"-p", "KORVAL_Brevilo", "-E", "-v", uri("KORVAL_Brevilo"), "-m", "everywhere"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;

    auto wait_for = [&](const fs::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return fs::exists(file);
    };
    const fs::path a4 = box.dir() / "a4.pdf";
    std::ofstream(a4, std::ios::binary) << small_pdf("Seite A4");
    ASSERT_EQ(cups.run("/usr/bin/lp", {"-d", "KORVAL_Brevilo", "-t", "A4", a4.string()}).status, 0);
    ASSERT_TRUE(wait_for(box.workDir() / "qx000000.pdf")) << cups.error_log();
    const brevilo_e2e::RunResult info =
        box.run("/usr/bin/pdfinfo", {(box.workDir() / "qx000000.pdf").string()});
    EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
    EXPECT_NE(pdftotext(box.workDir() / "qx000000.pdf").find("Seite A4"), std::string::npos);

    const fs::path png = box.dir() / "bild.png";
    std::ofstream(png, std::ios::binary) << PNG_FILE;
    ASSERT_EQ(cups.run("/usr/bin/lp", {"-d", "KORVAL_Brevilo", "-t", "Bild", png.string()}).status,
              0);
    ASSERT_TRUE(wait_for(box.workDir() / "qx000001.pdf")) << cups.error_log();
    const brevilo_e2e::RunResult images =
        box.run("/usr/bin/pdfimages", {"-list", (box.workDir() / "qx000001.pdf").string()});
    EXPECT_NE(images.out.find("image"), std::string::npos) << images.out;

    fs::remove(box.dir() / "printconv-began");
    const brevilo_e2e::RunResult sent =
        cups.run("/usr/bin/lp", {"-d", "KORVAL_Brevilo", "-t", "Storno", a4.string()});
    ASSERT_EQ(sent.status, 0);
    std::smatch m;
    static const std::regex REQUEST(R"(request id is (\S+))");
    ASSERT_TRUE(std::regex_search(sent.out, m, REQUEST)) << sent.out;
    ASSERT_TRUE(wait_for(box.dir() / "printconv-began"));
    const brevilo_e2e::RunResult cancelled = cups.run("/usr/bin/cancel", {m[1]});
    ASSERT_EQ(cancelled.status, 0) << cancelled.out << cancelled.err << cups.error_log().substr(cups.error_log().size() > 3000 ? cups.error_log().size() - 3000 : 0);
    // Longer than the stand-in's wait before the real printconv: a job not stopped would be
    // delivered by now.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_FALSE(fs::exists(box.workDir() / "qx000002.pdf")) << read_file(service.errPath);
    EXPECT_TRUE(fs::is_empty(box.dir() / "state" / "spool"));
    cups.stop();
}

// What IPP Everywhere clients look for and the printer application controls, asked the way
// ipptool's ipp-everywhere.test asks it; and the paper: the default is the device mode's A4, a
// size with margins (not only borderless), so that CUPS names it as a plain size.
TEST_F(PrinterApp, PrinterAttributesForDriverlessClients) {
    start();
    const fs::path test = box.dir() / "attributes.test";
    std::ofstream(test) << R"({
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  STATUS successful-ok
  EXPECT orientation-requested-default OF-TYPE enum WITH-VALUE 3
  EXPECT identify-actions-supported OF-TYPE keyword
  EXPECT preferred-attributes-supported OF-TYPE boolean
  EXPECT print-rendering-intent-supported OF-TYPE keyword WITH-VALUE "auto"
  EXPECT print-rendering-intent-default OF-TYPE keyword
  EXPECT printer-supply OF-TYPE octetString
  EXPECT printer-supply-description OF-TYPE text
  EXPECT pwg-raster-document-sheet-back OF-TYPE keyword
  EXPECT media-default OF-TYPE keyword WITH-VALUE "iso_a4_210x297mm"
  EXPECT media-supported OF-TYPE keyword WITH-VALUE "iso_a4_210x297mm"
  EXPECT media-bottom-margin-supported OF-TYPE integer WITH-VALUE >0
  EXPECT document-format-supported WITH-VALUE "image/jpeg"
  EXPECT document-format-supported WITH-VALUE "image/png"
}
)";
    const brevilo_e2e::RunResult r = ipptool({uri("KORVAL_Brevilo"), test.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A page of the given size in points with one line of text, as PDF and as PostScript.
std::string page_pdf(int width, int height, const std::string& text) {
    const std::string content = "BT /F1 24 Tf 72 " + std::to_string(height - 72) + " Td (" +
                                text + ") Tj ET";
    return brevilo_test::minimal_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

std::string page_ps(int width, int height, const std::string& text) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + w + " " + h + "\n%%Pages: 1\n%%EndComments\n" +
           "%%Page: 1 1\n<< /PageSize [" + w + " " + h + "] >> setpagedevice\n" +
           "/Helvetica findfont 24 scalefont setfont 72 " + std::to_string(height - 72) +
           " moveto (" + text + ") show showpage\n%%EOF\n";
}

// The tests of ipptool's IPP Everywhere file (it includes the IPP/1.1 and 2.0 files), run with
// -I so that a failure does not end the run, in its own folder beside the sample documents its
// print tests send (Debian does not ship them): A4 and Letter as PDF and PostScript, a colour
// and a grey JPEG. Every test passes but those that ask for what PAPPL 1.3 itself leaves out.
TEST_F(PrinterApp, IpptoolsEverywhereFilePassesButWherePapplFallsShort) {
    const fs::path suite = "/usr/share/cups/ipptool";
    if (!fs::exists(suite / "ipp-everywhere.test")) GTEST_SKIP() << "no ipptool test files";
    const fs::path dir = box.dir() / "everywhere";
    fs::create_directories(dir);
    for (const char* file : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"})
        fs::copy_file(suite / file, dir / file);
    std::ofstream(dir / "document-a4.pdf", std::ios::binary) << page_pdf(595, 842, "A4");
    std::ofstream(dir / "document-letter.pdf", std::ios::binary) << page_pdf(612, 792, "Letter");
    std::ofstream(dir / "document-a4.ps", std::ios::binary) << page_ps(595, 842, "A4");
    std::ofstream(dir / "document-letter.ps", std::ios::binary) << page_ps(612, 792, "Letter");
    for (const bool colour : {true, false}) {
        const fs::path pnm = dir / (colour ? "color.ppm" : "gray.pgm");
        {
            std::ofstream out(pnm, std::ios::binary);
            out << (colour ? "P6" : "P5") << "\n64 48\n255\n";
            for (int i = 0; i < 64 * 48; ++i)
                out << (colour ? std::string("\x20\x80\xE0", 3) : std::string(1, char(i % 256)));
        }
        const brevilo_e2e::RunResult jpeg = box.run("/usr/bin/cjpeg", {pnm.string()});
        ASSERT_EQ(jpeg.status, 0) << jpeg.err;
        std::ofstream(dir / (colour ? "color.jpg" : "gray.jpg"), std::ios::binary) << jpeg.out;
    }
    start();
    // printer-up-time counts whole seconds since the service started and must be above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const brevilo_e2e::RunResult r =
        ipptool({"-I", "-V", "2.0", "-f", (dir / "document-a4.pdf").string(),
                 uri("KORVAL_Brevilo"), (dir / "ipp-everywhere.test").string()});
    // Each test's line ends in [PASS], [FAIL] or [SKIP]; a failed test lists what it missed on
    // lines "EXPECTED: ...".
    std::set<std::string> failed, missed;
    int passed = 0;
    std::istringstream lines(r.out);
    static const std::regex RESULT(R"(^\s+(.*\S)\s+\[(PASS|FAIL|SKIP)\]\s*$)");
    static const std::regex EXPECTED(R"(^\s+EXPECTED: (.*\S)\s*$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, RESULT)) {
            if (m[2] == "FAIL") failed.insert(m[1]);
            if (m[2] == "PASS") ++passed;
        } else if (std::regex_match(line, m, EXPECTED)) {
            missed.insert(m[1]);
        }
    }
    EXPECT_GT(passed, 30) << r.out << r.err;
    // PAPPL 1.3 has no page overrides, and names no job-state-reasons for a job held with
    // job-hold-until: its list of reason keywords ends before "job-hold-until-specified".
    EXPECT_EQ(failed, (std::set<std::string>{
                          "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes",
                          "Print-Job with job-hold-until"}))
        << r.out;
    EXPECT_EQ(missed, (std::set<std::string>{"overrides-supported", "job-state-reasons"})) << r.out;
    // The jobs it printed arrive (the last ones may still be on their way).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (box.work_files().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(box.work_files().size(), 4u) << read_file(service.errPath);
}

TEST(PrinterAppCommandLine, HelpListsTheOptionsAndBadArgumentsFail) {
    Sandbox box;
    brevilo_e2e::RunResult help = box.run(program("brevilo-printer"), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--root", "--state", "--listen", "--port", "--log-level"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    brevilo_e2e::RunResult bad = box.run(program("brevilo-printer"), {"--port", "x"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--port"), std::string::npos);
}

}  // namespace
