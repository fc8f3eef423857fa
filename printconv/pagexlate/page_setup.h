#pragma once
// Page begin and the page metafile's end.

#include <cstdint>

#include "printconv/intake/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// The geometry of the current page, from the spool header or the last page-setup record.
struct PageGeometry {
    std::uint32_t width = 0;   // device pixels
    std::uint32_t height = 0;  // device pixels
    spool::Rect printable;     // device pixels from the physical page's top-left corner
    std::int16_t dpi = 0;
};

// Opens the page on the job's surfaces: the page metafile with TARGET_METAFILE, the PDF page
// with TARGET_PDF and an open document. `frame` is the page in 0.01 mm. Sets pageOpen, also
// when the writer failed inside (the failure is reported as "Exception\n").
void begin_page(JobContext& job, const platform::DeviceContext* referenceDC,
                const spool::Rect& frame, const PageGeometry& page, unsigned targetFlags);

// Closes the page metafile and makes its finished copy the page's fileList entry.
void end_page_metafile(JobContext& job, const platform::DeviceContext* referenceDC);

// Closes and deletes a page metafile that is still being recorded (job cancelled or failed).
void discard_page_metafile(JobContext& job);

}  // namespace printconv
