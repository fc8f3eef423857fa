#pragma once
// Drawing state: the pen, brush and draw mode that every graphics record carries, turned into
// the state of the two page surfaces. Each cache remembers what was last written to its surface,
// so a record that repeats its predecessor's pen and brush costs nothing.

#include <cstdint>

#include "platform/emf/metafile_dc.h"
#include "printconv/job/job_context.h"
#include "printconv/spool/drawing_records.h"

namespace printconv {

// What was last written to the PDF page. Valid for one page; begin_page resets it to the state
// the page prologue leaves (black, solid, width 1), writing nothing.
struct PdfStateCache {
    std::uint32_t strokeColour = 0;  // 0x00BBGGRR, top byte clear
    std::uint32_t fillColour = 0;
    std::int16_t penStyle = 0;  // PS_NULL: nothing to stroke
    // The pen's whole 32-bit width, so that a wide pen is compared as it came.
    std::int32_t lineWidth = 1;
    std::int16_t brushStyle = 0;  // BS_HOLLOW: nothing to fill
    bool roundEnds = false;       // round caps and joins in force (set for the first wide pen)
    std::int32_t fontSlot = -1;
    float fontSize = 0;
    float letterGap = 0;
    float wordGap = 0;
    std::int32_t renderMode = 0;
    bool syntheticItalic = false;
    bool syntheticBold = false;
};

// What is selected into the page metafile, and the objects made for it. Valid for one page; the
// handles belong to the page metafile they were created in.
struct MetafileObjectCache {
    // Pen key: style, width x and colour are compared; width y only goes into the pen.
    spool::Pen penKey{0, 0, 1, 0};
    platform::emf::GdiObject pen;
    spool::Brush brushKey{0, 0, 0};
    platform::emf::GdiObject brush;
    // The logical font last used to create a font (all zero: the stock font is selected).
    platform::emf::LogFont fontDesc;
    platform::emf::GdiObject font;
};

// A record colour as the caches compare it.
constexpr std::uint32_t colour24(std::uint32_t colour) {
    return colour & 0x00FFFFFFu;
}

// A save of the PDF graphics state ("q") with the cache as it stands, and the restore ("Q")
// that brings the cache back with the page: whatever was written in between (a replayed mask
// group's colours, a clipped scan run's fill) is no longer in force afterwards, so the cache must
// not claim it is. The synthetic styles describe the record being drawn, not the page, and stay.
PdfStateCache save_pdf_state(PdfWriter* pdf, const PdfStateCache& cache);
void restore_pdf_state(PdfWriter* pdf, PdfStateCache& cache, const PdfStateCache& saved);

// The dash unit: 0.95 mm in device pixels.
float dash_unit(int dpi);

// Brings both surfaces to the record's pen (or none), brush (or none) and draw mode. Only what
// differs from the caches is written or created.
void apply_pen_and_brush(JobContext& job, const spool::Pen* pen, const spool::Brush* brush,
                         const spool::DrawMode& mode, int dpi, unsigned targetFlags);

// Paints the finished path by the cached pen and brush: closed shapes fill and/or stroke, open
// ones only stroke; with neither the path is ended. While a mask group's mask shapes are being
// replayed, closed shapes are left unpainted (their path becomes the clip).
void choose_paint(JobContext& job, bool closedShape);

// Whether the record's surface is in use on the current page.
bool pdf_in_use(const JobContext& job, unsigned targetFlags);
bool metafile_in_use(const JobContext& job, unsigned targetFlags);

}  // namespace printconv
