/*
 * Shows progress and ends what a job holds: its window, its PDF writer and its files.
 */
#include "printconv/job/job_context.h"

#include <utility>

#include "pdfwriter/pdf.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "printconv/job/writer_failure.h"

namespace printconv {

JobContext::~JobContext() {
    // Does nothing after abort_job, which has already emptied job.pdf; the files in fileList are
    // not deleted here.
    release_pdf_writer(*this);
}

void show_progress_text(JobContext& job, std::string_view text) {
    if (job.progressWindow) job.progressWindow->show_text(text);
}

void destroy_progress_window(JobContext& job) {
    job.progressWindow.reset();
}

void release_pdf_writer(JobContext& job) {
    // Emptied before the free, so that a PDF_free_handle that throws is not called again on the
    // same writer.
    PdfWriter* pdf = std::exchange(job.pdf, nullptr);
    if (pdf == nullptr) return;
    try {
        PDF_free_handle(pdf);
    } catch (const PdfWriterFailure&) {
        platform::debug_output("Exception\n");
    }
}

void delete_job_files(JobContext& job) {
    for (const auto& path : job.fileList) {
        if (!path.empty()) platform::delete_file(path);
    }
    job.fileList.clear();
}

}  // namespace printconv
