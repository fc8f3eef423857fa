/*
 * Opens and closes the output pages of a job, on the PDF page, the page metafile or both, as the
 * target flags say. begin_page first lets out what is still held, then sets up each target with
 * its geometry, font and overlays, and empties the caches of selected objects. end_page again
 * draws what is held, closes the targets and collects the PDF page's content objects. The state of
 * the open page lives in PageTranslation, the counters and the file list in the job. A writer
 * failure caught here goes to the debug output, and the job carries on.
 */
#include "printconv/pagexlate/page_setup.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>

#include "pdfwriter/pdf.h"
#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "printconv/job/writer_failure.h"
#include "printconv/pagexlate/code_page_encoding.h"
#include "printconv/pagexlate/overlays.h"
#include "printconv/pagexlate/page_translation.h"
#include "printconv/pagexlate/shapes.h"

namespace printconv {

namespace emf = platform::emf;

namespace {

constexpr const char* METAFILE_DESCRIPTION = "KORVAL Brevilo";

// Saturates at the 32-bit limits, where a plain cast would wrap.
std::int32_t clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

emf::ReferenceDevice reference_device(const platform::DeviceContext* dc) {
    using platform::DeviceCap;
    if (dc == nullptr) return {};
    return {{dc->caps(DeviceCap::HORZRES), dc->caps(DeviceCap::VERTRES)},
            {dc->caps(DeviceCap::HORZSIZE), dc->caps(DeviceCap::VERTSIZE)}};
}

// Device pixels to points: the product is a whole number, only the division is in floating point.
float points_of(std::int64_t pixels, int dpi) {
    // At 600 dpi, 4960 pixels give 357120 / 600 = 595.2 points.
    return static_cast<float>(static_cast<double>(pixels * 72) / dpi);
}

// The same in integer division, truncated toward zero.
int whole_points_of(std::int64_t pixels, int dpi) {
    // The same 4960 pixels give 595 here, and -50 pixels at 600 dpi give -6.
    return static_cast<int>(clamp32(pixels * 72 / dpi));
}

void begin_page_metafile(JobContext& job, PageTranslation& state,
                         const platform::DeviceContext* referenceDC, const spool::Rect& frame,
                         const PageGeometry& page) {
    auto temporary = platform::create_temp_file(job.workDir, TEMPORARY_PREFIX);
    if (!temporary) return;
    // The size before the push is the index of the new entry, by which discard_page_metafile finds
    // the file again.
    state.pageMetafileEntry = job.fileList.size();
    job.fileList.push_back(temporary->path);

    emf::MetafileSetup setup;
    setup.reference = reference_device(referenceDC);
    setup.frame = emf::Rect{frame.left, frame.top, frame.right, frame.bottom};
    setup.description = METAFILE_DESCRIPTION;
    // Recorded through the descriptor that made the name.
    state.pageMetafileDC = emf::MetafileDC::create_on_descriptor(temporary->file.release(), setup);
    if (!state.pageMetafileDC) return;

    emf::MetafileDC& dc = *state.pageMetafileDC;
    // An invisible rectangle over the whole page, so the picture's bounds cover the page.
    dc.select_object(emf::GdiObject::stock(emf::StockObject::NULL_BRUSH));
    dc.select_object(emf::GdiObject::stock(emf::StockObject::NULL_PEN));
    // Drawn before the viewport origin moves, so it starts at the corner of the physical page and
    // not of the printable area.
    dc.rectangle({0, 0, clamp32(page.width), clamp32(page.height)});
    dc.set_bk_mode(emf::TRANSPARENT);
    dc.set_text_color(0);
    // Has to precede the overlays, which subtract this origin to land at their places on the
    // physical page.
    dc.set_viewport_org({page.printable.left, page.printable.top});
    draw_overlays_metafile(job, page.dpi);
    dc.select_object(emf::GdiObject::stock(emf::StockObject::BLACK_BRUSH));
    dc.select_object(emf::GdiObject::stock(emf::StockObject::BLACK_PEN));
    dc.set_text_align(emf::TA_LEFT | emf::TA_TOP);
    dc.select_object(emf::GdiObject::stock(emf::StockObject::ANSI_VAR_FONT));
    // A new metafile has none of the objects created for the one before, so the cache starts
    // empty.
    state.metafileObjects = MetafileObjectCache{};
}

void begin_pdf_page(JobContext& job, PageTranslation& state, const PageGeometry& page) {
    const PagePrologue prologue = page_prologue(page);
    PDF_begin_page(job.pdf, prologue.width, prologue.height);
    // Set after the call returns, so a writer failure in it leaves the page marked as not open.
    state.pdfPageOpen = true;

    // Every page starts with a font selected, so text operators always have one. The fonts say
    // which code page their text is in before the first of them is registered.
    describe_code_page(job.pdf);
    const int slot = PDF_register_font(job.pdf, "Times-Roman", "default", 0, 0);
    if (slot >= 0) PDF_use_font(job.pdf, slot, 8);

    PDF_move_origin(job.pdf, prologue.originX, prologue.originY);
    // Placed before the clip and the axis flip, because overlays may lie outside the printable
    // area and are measured in points with y upward.
    place_overlays_pdf(job, prologue.overlayLeft, prologue.overlayTop);
    // clipHeight is negative when bottom lies below top in device pixels: the origin is the top
    // edge and y still runs upward here.
    PDF_path_rect_inline(job.pdf, 0, 0, static_cast<float>(prologue.clipWidth),
                         static_cast<float>(prologue.clipHeight));
    PDF_clip_end(job.pdf);
    // The negative factor turns y downward and the scale makes the unit a device pixel: at 600 dpi
    // it is 0.12, so y = 600 lies 72 points below the origin.
    PDF_scale_axes(job.pdf, prologue.scale, -prologue.scale);
    // A PDF page begins with default graphics state, so values remembered from the page before
    // must not be taken as still set.
    state.pdfState = PdfStateCache{};
}

}  // namespace

// Needs a dpi other than zero, as it divides by it. At 600 dpi, with a page 7016 pixels high and a
// printable area from top 100 to bottom 6916, originY is 6916 * 72 / 600 = 829.92, overlayTop is
// 12 and clipHeight is -817, truncated from -817.92.
PagePrologue page_prologue(const PageGeometry& page) {
    const int dpi = page.dpi;
    const spool::Rect& printable = page.printable;
    PagePrologue prologue;
    prologue.width = points_of(page.width, dpi);
    prologue.height = points_of(page.height, dpi);
    prologue.originX = points_of(printable.left, dpi);
    prologue.originY = points_of(std::int64_t{page.height} - printable.top, dpi);
    prologue.overlayLeft = whole_points_of(printable.left, dpi);
    prologue.overlayTop = whole_points_of(printable.top, dpi);
    prologue.clipWidth = whole_points_of(std::int64_t{printable.right} - printable.left, dpi);
    prologue.clipHeight = whole_points_of(std::int64_t{printable.top} - printable.bottom, dpi);
    prologue.scale = static_cast<float>(72.0 / dpi);
    return prologue;
}

// Held records belong to the page they came with, so begin_page and end_page call this before they
// change any page state.
void finish_translation(JobContext& job, unsigned targetFlags) {
    flush_held_band(job, targetFlags);
    if (mask_group_holds(job)) flush_mask_group(job, targetFlags);
}

void begin_page(JobContext& job, const platform::DeviceContext* referenceDC,
                const spool::Rect& frame, const PageGeometry& page, unsigned targetFlags) {
    finish_translation(job, targetFlags);
    ++job.pageNumber;
    char text[100];
    std::snprintf(text, sizeof text, TEXT_CURRENT_PAGE_FORMAT, job.pageNumber);
    show_progress_text(job, text);

    PageTranslation& state = page_translation(job);
    state.pdfPageOpen = false;
    reset_scan_run(job);

    if (targetFlags & TARGET_METAFILE) {
        // A metafile left open (a page that never ended) is finished first, so its file is whole.
        if (state.pageMetafileDC) end_page_metafile(job, referenceDC);
        begin_page_metafile(job, state, referenceDC, frame, page);
    }

    // page_prologue divides by the dpi, so a page with a dpi of zero or less gets no PDF page.
    if ((targetFlags & TARGET_PDF) && job.pdf != nullptr && page.dpi > 0) {
        try {
            begin_pdf_page(job, state, page);
        } catch (const PdfWriterFailure&) {
            platform::debug_output("Exception\n");
        }
    }
    // Set even when a target could not be set up, so the job goes on with whatever was opened.
    job.pageOpen = true;
}

void end_page(JobContext& job, unsigned targetFlags) {
    finish_translation(job, targetFlags);
    if (targetFlags & TARGET_METAFILE) end_page_metafile(job, job.referenceDC.get());
    if ((targetFlags & TARGET_PDF) && job.pdf != nullptr) {
        try {
            PDF_end_page(job.pdf);
            // Asked for once the page has ended, then copied into the job's own list, which
            // gathers the content objects of page after page.
            const long* contents = PDF_get_page_contents(job.pdf);
            const int count = PDF_get_page_contents_count(job.pdf);
            if (contents != nullptr && count > 0) {
                job.contentObjects.insert(job.contentObjects.end(), contents, contents + count);
            }
        } catch (const PdfWriterFailure&) {
            platform::debug_output("Exception\n");
        }
    }
    // Also reached after a writer failure, which is caught above, so such a page still counts as
    // done.
    ++job.pagesDone;
    job.pageOpen = false;
}

// With no metafile open this just clears the cache and the entry. The path stays in job.fileList,
// so the finished file is kept, unlike in discard_page_metafile.
void end_page_metafile(JobContext& job, const platform::DeviceContext* referenceDC) {
    PageTranslation& state = page_translation(job);
    if (state.pageMetafileDC) {
        emf::MetafileDC& dc = *state.pageMetafileDC;
        MetafileObjectCache& objects = state.metafileObjects;
        // By GDI's rules an object must not be deleted while it is selected, so stock objects take
        // the place of the cached ones first.
        dc.select_object(emf::GdiObject::stock(emf::StockObject::BLACK_PEN));
        dc.select_object(emf::GdiObject::stock(emf::StockObject::WHITE_BRUSH));
        dc.select_object(emf::GdiObject::stock(emf::StockObject::ANSI_VAR_FONT));
        for (emf::GdiObject* object : {&objects.pen, &objects.brush, &objects.font}) {
            if (*object) dc.delete_object(*object);
        }
        // The device size that holds at page end goes into the header of the finished file:
        // written with the header as the file is closed, the same bytes as a stamp into the
        // closed file, without opening it again.
        dc.close(reference_device(referenceDC));
    }
    state.pageMetafileDC.reset();
    state.metafileObjects.pen = {};
    state.metafileObjects.brush = {};
    state.metafileObjects.font = {};
    state.pageMetafileEntry.reset();
}

void discard_page_metafile(JobContext& job) {
    if (!job.pageTranslation) return;
    PageTranslation& state = *job.pageTranslation;
    // The recorder is let go before its file is deleted below.
    state.pageMetafileDC.reset();
    state.metafileObjects = MetafileObjectCache{};
    // Taken out and cleared in one step, so a second call deletes nothing and no stale index
    // outlives the erase, which moves later entries down by one.
    const auto entry = std::exchange(state.pageMetafileEntry, std::nullopt);
    if (entry && *entry < job.fileList.size()) {
        platform::delete_file(job.fileList[*entry]);
        job.fileList.erase(job.fileList.begin() + static_cast<std::ptrdiff_t>(*entry));
    }
}

}  // namespace printconv
