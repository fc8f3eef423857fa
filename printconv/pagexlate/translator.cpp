/*
 * Sends each record of the spool stream to the code that draws its kind, and at the end closes the
 * job's overlays and PDF. Output held back from earlier records is flushed before the new record
 * is drawn, so the page keeps the stream's drawing order. A failed close is turned into a false
 * result.
 */
#include "printconv/pagexlate/translator.h"

#include "pdfwriter/pdf.h"
#include "platform/debug/debug.h"
#include "printconv/job/writer_failure.h"
#include "printconv/pagexlate/bitmaps.h"
#include "printconv/pagexlate/mask_group_filter.h"
#include "printconv/pagexlate/overlays.h"
#include "printconv/pagexlate/text_output.h"
#include "printconv/spool/spool_format.h"

namespace printconv {

void translate_record(JobContext& job, const spool::Record& record, const PageGeometry& page,
                      unsigned targetFlags) {
    // Both flushes come before the pageOpen test, so held output is handed on even when this
    // record draws nothing. A text record triggers both, the band first.
    if (record.type != spool::RECORD_BITMAP) flush_held_band(job, targetFlags);
    if (record.type != spool::RECORD_GRAPHICS && mask_group_holds(job)) {
        flush_mask_group(job, targetFlags);
    }
    if (!job.pageOpen) return;
    switch (record.type) {
        case spool::RECORD_TEXT:
            draw_text_record(job, record, page.dpi, targetFlags);
            break;
        case spool::RECORD_GRAPHICS:
            filter_output_record(job, record, page.dpi, page.printable, targetFlags);
            break;
        case spool::RECORD_BITMAP:
            draw_bitmap_record(job, record, targetFlags);
            break;
        default:  // not a drawing record
            break;
    }
}

bool close_document(JobContext& job) {
    if (job.pdf == nullptr) return false;
    close_overlays(job);
    try {
        PDF_close(job.pdf);
        return true;
    } catch (const PdfWriterFailure& failure) {
        platform::debug_output("Exception\n");
        // The temporary file could not be written (a full disk): the job is not delivered, and
        // its spool file must not go with it.
        if (failure.error_class() == PDF_IO_ERROR) job.keepSpoolFile = true;
        // Other error classes also end here, with keepSpoolFile left as it was.
        return false;
    }
}

}  // namespace printconv
