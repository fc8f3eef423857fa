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

    void start(const std::vector<std::string>& extra = {}) {
        port = free_port();
        ASSERT_GT(port, 0);
        std::vector<std::string> args = {
            "--state", (box.dir() / "state").string(), "--listen",    "127.0.0.1",
            "--port",  std::to_string(port),           "--log-level", "debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        service = box.start(program("brevilo-printer"), args);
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
        {"PNG", PNG_FILE, "image/png", "document-format-error"},
        {"PNG without a format", PNG_FILE, "application/octet-stream", "document-format-error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int job = submit("KORVAL_Brevilo", c.content, c.format, c.name, "bob");
        ASSERT_GT(job, 0);
        const JobState s = finished("KORVAL_Brevilo", job);
        EXPECT_EQ(s.state, "aborted");
        EXPECT_EQ(s.reasons, c.reason);
        EXPECT_FALSE(s.message.empty());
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
    const fs::path sleeper = box.dir() / "sleeper";
    std::ofstream(sleeper) << "#!/bin/sh\nexec sleep 600\n";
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
