#pragma once
// The job context: the job-wide state shared by the job driver, page translation and delivery.
// One per process (a process handles exactly one job). It owns the printer, the job fields, the
// reference device context, the PDF writer and the list of temporary and produced files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/spooler/spooler.h"
#include "printconv/job/job_fields.h"
#include "printconv/job/job_ui.h"

struct PdfWriter;

namespace printconv {

// Target flags: which surfaces the drawing records go to. The job keeps exactly one.
constexpr unsigned TARGET_METAFILE = 0x1;  // page metafiles for TIFF or JPEG output
constexpr unsigned TARGET_PDF = 0x2;

// The prefix of every temporary file the job makes in the work directory (the writer's
// temporary PDF, font programs, page metafiles, a mail output without a usable name).
inline constexpr const char* TEMPORARY_PREFIX = "~Qx";

// Job-wide state of page translation (overlays, held records, state caches). Defined and
// created by the page translation, which installs the matching deleter.
struct PageTranslation;
using PageTranslationPtr = std::unique_ptr<PageTranslation, void (*)(PageTranslation*)>;

// The characters each code of a font that came with the job stands for, by the face name the
// text records give it (system code page); empty where unknown.
using JobFontCharacters = std::map<std::string, std::array<std::u16string, 256>, std::less<>>;

struct JobContext {
    JobContext() = default;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;
    ~JobContext();

    std::optional<platform::Printer> printer;
    std::filesystem::path workDir;
    // The spool file being converted (empty where the job did not come from one).
    std::filesystem::path spoolFile;
    JobFieldList jobFields;
    std::unique_ptr<platform::DeviceContext> referenceDC;
    // The writer of this job; released with release_pdf_writer (which PDF_free_handle's it).
    PdfWriter* pdf = nullptr;
    // Temporary and produced files. With PDF output entry 0 is the writer's temporary file;
    // with raster output there is one entry per page. Every file still named here when the
    // job ends is deleted.
    std::vector<std::filesystem::path> fileList;
    bool pageOpen = false;
    int pagesDone = 0;
    int pageNumber = 0;
    // Object numbers of every page's content streams in page order, for the post-pass.
    std::vector<long> contentObjects;
    bool cancelRequested = false;
    // A write error (a full disk) kept the job's output from being delivered: nothing was
    // delivered, and the spool file stays so that the job can be converted again.
    bool keepSpoolFile = false;

    // The fonts that came with the job (font records): their programs are the platform's job
    // fonts, their characters are kept here for the text the PDF carries.
    JobFontCharacters jobFonts;

    JobUi* ui = nullptr;  // not owned; outlives the job
    std::unique_ptr<ProgressWindow> progressWindow;
    PageTranslationPtr pageTranslation{nullptr, nullptr};

    int fileCount() const { return static_cast<int>(fileList.size()); }
};

// Shows a progress text when the progress window exists.
void show_progress_text(JobContext& job, std::string_view text);
void destroy_progress_window(JobContext& job);

// Discards the writer without finishing the document. A writer failure while freeing is
// reported as "Exception\n" and swallowed.
void release_pdf_writer(JobContext& job);

// Deletes every file named in fileList and empties the list.
void delete_job_files(JobContext& job);

}  // namespace printconv
