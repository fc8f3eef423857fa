#include "printconv/pagexlate/page_setup.h"

#include <cstdio>

#include "pdfwriter/pdf.h"
#include "platform/debug/debug.h"
#include "printconv/intake/writer_failure.h"

namespace printconv {

void begin_page(JobContext& job, const platform::DeviceContext* /*referenceDC*/,
                const spool::Rect& /*frame*/, const PageGeometry& page, unsigned targetFlags) {
    ++job.pageNumber;
    char text[100];
    std::snprintf(text, sizeof text, TEXT_CURRENT_PAGE_FORMAT, job.pageNumber);
    show_progress_text(job, text);

    if ((targetFlags & TARGET_PDF) && job.pdf != nullptr && page.dpi > 0) {
        try {
            // The products are whole numbers; only the division is done in floating point.
            const double width = static_cast<double>(page.width) * 72 / page.dpi;
            const double height = static_cast<double>(page.height) * 72 / page.dpi;
            PDF_begin_page(job.pdf, static_cast<float>(width), static_cast<float>(height));
        } catch (const PdfWriterFailure&) {
            platform::debug_output("Exception\n");
        }
    }
    job.pageOpen = true;
}

void end_page_metafile(JobContext& /*job*/, const platform::DeviceContext* /*referenceDC*/) {}

void discard_page_metafile(JobContext& /*job*/) {}

}  // namespace printconv
