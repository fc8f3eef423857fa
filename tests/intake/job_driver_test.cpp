// Whole jobs in-process, with a user interface of the test's own: cancellation, the compose
// dialog decision, progress texts and the writer's error handler.

#include "printconv/intake/job_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "pdfwriter/pdf.h"
#include "printconv/job/writer_failure.h"
#include "printconv/spool/spool_writer.h"
#include "tests/support/printer_fixture.h"

namespace printconv {
namespace {

class ScriptedUi final : public JobUi {
  public:
    class Window final : public ProgressWindow {
      public:
        Window(ScriptedUi& ui, JobContext& job) : ui_(ui), job_(job) {}
        void show_text(std::string_view text) override { ui_.texts.emplace_back(text); }
        void dispatch_one_message() override {
            if (++ui_.messages == ui_.cancelAtMessage) job_.cancelRequested = true;
            if (ui_.onMessage) ui_.onMessage();
        }

      private:
        ScriptedUi& ui_;
        JobContext& job_;
    };

    std::unique_ptr<ProgressWindow> create_progress_window(JobContext& job) override {
        return std::make_unique<Window>(*this, job);
    }
    std::unique_ptr<WaitDialog> create_wait_dialog() override {
        if (onWaitDialog) onWaitDialog();
        return make_headless_ui()->create_wait_dialog();
    }
    bool run_compose_dialog(JobContext& job) override {
        ++composeRuns;
        if (composeAccepts) set_job_field_value(*find_job_field(job.jobFields, FIELD_AA), "x@y");
        return composeAccepts;
    }

    std::vector<std::string> texts;
    int messages = 0;
    int cancelAtMessage = -1;
    int composeRuns = 0;
    bool composeAccepts = true;
    // Called at every dispatched message of the walk; when delivery begins (the post-pass
    // follows).
    std::function<void()> onMessage;
    std::function<void()> onWaitDialog;
};

class JobDriverTest : public brevilo_test::PrinterFixture {
  protected:
    void SetUp() override {
        PrinterFixture::SetUp();
        set_text("ArchiveDirectory", (root() / "archiv").string());
        set_number("Mail", 0);
        job.ui = &ui;
    }

    // A version 1.1 stream of `pages` empty pages with the given job fields.
    std::vector<std::uint8_t> spool_bytes(std::vector<std::string_view> fields, int pages) {
        spool::SpoolHeader header;
        header.resolution = 600;
        header.pageWidth = 4960;
        header.pageHeight = 7016;
        spool::SpoolWriter writer(header, spool::make_name_field(PRINTER),
                                  spool::make_name_field("Test"));
        writer.addJobFields(fields);
        for (int i = 0; i < pages; ++i) {
            writer.addPageBegin();
            writer.addPageEnd();
        }
        writer.addEnd();
        return std::move(writer).finish();
    }

    int run(const std::vector<std::uint8_t>& bytes) {
        return run_job(job, bytes, spool::parse_spool_header(bytes), TARGET_METAFILE | TARGET_PDF);
    }

    std::vector<std::string> work_files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(workDir(), error)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path workDir() const { return root() / "archiv" / "ZOvorivi"; }

    ScriptedUi ui;
    JobContext job;
};

TEST_F(JobDriverTest, ProgressTextsOfAJob) {
    EXPECT_EQ(run(spool_bytes({"aaKunde"}, 2)), 1);
    EXPECT_EQ(ui.texts, (std::vector<std::string>{"Vorbereiten ...", "Aktuelle Seite: 1",
                                                  "Aktuelle Seite: 2", "Beenden ..."}));
    EXPECT_EQ(job.pagesDone, 2);
    EXPECT_FALSE(job.progressWindow);
    EXPECT_TRUE(job.fileList.empty());
    EXPECT_EQ(work_files(),
              (std::vector<std::string>{"Sendepdf.inf", "qx000000.inf", "qx000000.pdf"}));
}

TEST_F(JobDriverTest, CancelLeavesOnlyWhatEarlierJobsProduced) {
    std::filesystem::create_directories(workDir());
    std::ofstream(workDir() / "qx000000.pdf") << "earlier";
    ui.cancelAtMessage = 4;
    EXPECT_EQ(run(spool_bytes({"aaKunde"}, 5)), 1);
    EXPECT_EQ(job.pageNumber, 2);  // cancelled at the fourth record: the second page's end
    EXPECT_EQ(job.pdf, nullptr);
    EXPECT_TRUE(job.fileList.empty());
    EXPECT_FALSE(job.progressWindow);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"qx000000.pdf"}));
}

TEST_F(JobDriverTest, ComposeDialogOnlyInDeliveryModeWhenNeeded) {
    EXPECT_EQ(run(spool_bytes({"edOhne Empfaenger"}, 1)), 1);
    EXPECT_EQ(ui.composeRuns, 1);
    EXPECT_NE(work_files().size(), 0u);

    JobContext again;
    again.ui = &ui;
    const auto bytes = spool_bytes({"aaKunde"}, 1);
    EXPECT_EQ(run_job(again, bytes, spool::parse_spool_header(bytes), 3), 1);
    EXPECT_EQ(ui.composeRuns, 1);  // recipient given: no dialog

    set_number("Mail", 1);
    JobContext mailed;
    mailed.ui = &ui;
    const auto noRecipient = spool_bytes({}, 1);
    EXPECT_EQ(run_job(mailed, noRecipient, spool::parse_spool_header(noRecipient), 3), 1);
    EXPECT_EQ(ui.composeRuns, 1);  // mail mode: the mail client asks instead
}

// A full disk, stood in for by a file size limit that a forked child sets at a chosen moment: while
// the writer writes its temporary file, or once that is complete and the post-pass begins. Nothing
// is delivered (no short PDF, no job file, no temporary left), and the job keeps its spool file,
// so that it can be converted again.
TEST_F(JobDriverTest, WriteFailuresDeliverNothingAndKeepTheSpoolFile) {
    struct Case {
        const char* moment;
        bool atWalk;  // else when delivery begins
        const char* debugLine;
    };
    const Case cases[] = {
        {"the writer's temporary file", true, "Exception\n"},
        {"the post-pass", false,
         "Output not delivered: it could not be written to the disk completely\n"},
    };
    const auto bytes = spool_bytes({"aaKunde"}, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        std::filesystem::remove_all(workDir());
        const std::filesystem::path errors = root() / "stderr.txt";
        platform::close_registry();  // a connection must not cross fork()
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            // Past the limit a write fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const auto limit = [] {
                const rlimit small{200, 200};
                ::setrlimit(RLIMIT_FSIZE, &small);
            };
            (c.atWalk ? ui.onMessage : ui.onWaitDialog) = limit;
            const int status = run(bytes);
            ::_exit(status == 1 && job.keepSpoolFile ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::ifstream in(errors);
        const std::string err{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_EQ(work_files(), std::vector<std::string>{"Sendepdf.inf"});
        EXPECT_NE(err.find(c.debugLine), std::string::npos) << err;
    }
}

TEST_F(JobDriverTest, CancelledComposeDialogAbandonsTheJob) {
    ui.composeAccepts = false;
    EXPECT_EQ(run(spool_bytes({}, 1)), 0);
    EXPECT_FALSE(job.printer);
    EXPECT_FALSE(std::filesystem::exists(workDir()));
}

TEST(WriterErrorHandler, WarningsReturnEverythingElseThrows) {
    EXPECT_NO_THROW(job_pdf_error_handler(nullptr, PDF_WARNING, "just a warning"));
    for (int errorClass : {PDF_MEMORY_ERROR, PDF_IO_ERROR, PDF_RUNTIME_ERROR, PDF_UNKNOWN_ERROR}) {
        try {
            job_pdf_error_handler(nullptr, errorClass, "broken");
            ADD_FAILURE() << "no throw for class " << errorClass;
        } catch (const PdfWriterFailure& failure) {
            EXPECT_EQ(failure.code(), 0xFFFFu);
            EXPECT_EQ(failure.error_class(), errorClass);
        }
    }
}

TEST_F(JobDriverTest, FrameRectangleFromTheContext) {
    platform::DeviceMode mode;
    mode.fields = platform::DM_ORIENTATION | platform::DM_PAPERSIZE | platform::DM_PRINTQUALITY;
    mode.paperSize = platform::DMPAPER_A4;
    mode.printQuality = 600;
    auto dc = platform::DeviceContext::create_printer(PRINTER, mode);
    ASSERT_TRUE(dc);
    // The page the driver reports for A4 at 600 dpi (4960 x 7016) on a context of 4960 x 7015
    // whole pixels: the frame covers the paper, 210 mm wide, so a raster page of it is as wide
    // as the paper too. In 0.01 mm with integer division.
    const spool::Rect frame = frame_rectangle(*dc, 4960, 7016);
    EXPECT_EQ(frame, (spool::Rect{0, 0, 21000, 7016 * 297 * 100 / 7015}));
    EXPECT_EQ(frame.bottom, 29704);
    EXPECT_EQ(output_kind_of(JobFieldList{}), OUTPUT_PDF);
}

}  // namespace
}  // namespace printconv
