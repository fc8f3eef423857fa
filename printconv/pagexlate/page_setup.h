#pragma once
// Page begin and the page metafile's end.

#include <cstdint>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// The geometry of the current page, from the spool header or the last page-setup record.
struct PageGeometry {
    std::uint32_t width = 0;   // device pixels
    std::uint32_t height = 0;  // device pixels
    spool::Rect printable;     // device pixels from the physical page's top-left corner
    std::int16_t dpi = 0;
};

// The numbers of the PDF page prologue, in points. The translation keeps its fractions; the
// overlay offsets and the clip's lengths are whole points, truncated toward zero.
struct PagePrologue {
    float width = 0;  // media box
    float height = 0;
    float originX = 0;  // translation to the printable area's top-left corner
    float originY = 0;
    int overlayLeft = 0;
    int overlayTop = 0;
    int clipWidth = 0;
    int clipHeight = 0;  // negative: the area extends downward from the corner
    float scale = 0;     // device pixels to points; y is scaled by -scale
};
// page.dpi must be positive.
PagePrologue page_prologue(const PageGeometry& page);

// Opens the page on the job's surfaces: the page metafile with TARGET_METAFILE, the PDF page
// with TARGET_PDF and an open document. `frame` is the page in 0.01 mm. Sets pageOpen, also
// when the writer failed inside (the failure is reported as "Exception\n"). What is still held
// back (finish_translation) is drawn first.
void begin_page(JobContext& job, const platform::DeviceContext* referenceDC,
                const spool::Rect& frame, const PageGeometry& page, unsigned targetFlags);

// Ends the open page on the job's surfaces, after drawing what is still held back. A writer
// failure is reported as "Exception\n"; the page counts as done either way.
void end_page(JobContext& job, unsigned targetFlags);

// Draws what page translation holds back for records that may continue it: the bitmap band,
// then the records of a mask group. The job driver calls it after the last record.
void finish_translation(JobContext& job, unsigned targetFlags);

// Closes the page metafile and makes its finished copy the page's fileList entry.
void end_page_metafile(JobContext& job, const platform::DeviceContext* referenceDC);

// Closes and deletes a page metafile that is still being recorded (job cancelled or failed).
void discard_page_metafile(JobContext& job);

}  // namespace printconv
