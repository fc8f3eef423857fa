// Whole jobs in-process, with a user interface of the test's own: cancellation, the compose
// dialog decision, progress texts and the writer's error handler.

#include "printconv/intake/job_driver.h"

#include <gtest/gtest.h>

#include <fstream>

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
        }

      private:
        ScriptedUi& ui_;
        JobContext& job_;
    };

    std::unique_ptr<ProgressWindow> create_progress_window(JobContext& job) override {
        return std::make_unique<Window>(*this, job);
    }
    std::unique_ptr<WaitDialog> create_wait_dialog() override {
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
    // 4960 px of 4961 px across 210 mm, in 0.01 mm with integer division.
    const spool::Rect frame = frame_rectangle(*dc, 4960, 7016);
    EXPECT_EQ(frame, (spool::Rect{0, 0, 4960 * 210 * 100 / 4961, 7016 * 297 * 100 / 7016}));
    EXPECT_EQ(output_kind_of(JobFieldList{}), OUTPUT_PDF);
}

}  // namespace
}  // namespace printconv
