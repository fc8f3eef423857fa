/*
 * Takes graphics records one at a time and runs them through a state machine that looks for a
 * pattern, its mask and the repeated pattern. While a group forms, the spans of its records
 * collect in one list: the pattern first, the mask shapes from maskFirst on, then the part of the
 * repeat matched so far. A complete repeat leads to a replay of mask and pattern, a record that
 * does not fit leads to a flush of the whole list, and both end with the filter back in Idle. Both
 * draw through draw_output_record, so held records do not pass the filter a second time.
 */
#include "printconv/pagexlate/mask_group_filter.h"

#include <algorithm>

#include "pdfwriter/pdf.h"
#include "printconv/pagexlate/drawing_state.h"
#include "printconv/pagexlate/page_translation.h"
#include "printconv/pagexlate/shapes.h"

namespace printconv {

using spool::OutputRecord;

namespace {

// The sizes are compared first because std::equal reads as many bytes from b as a has.
bool identical(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool black_or_mask_pen(std::uint32_t colour, const OutputRecord& record) {
    return colour == 0 || record.drawMode.rop2 == spool::R2_MASKPEN;
}

// A held record, decoded again from its place in the spool file.
OutputRecord held_record(std::span<const std::uint8_t> bytes) {
    return effective_output_record(
        spool::parse_output_record(bytes.subspan(spool::RECORD_HEAD_SIZE)));
}

// Draws held[first, first + count), stopping at the end of the list, with the geometry stored when
// the group began. The callers set filter.state beforehand.
void draw_held(JobContext& job, const MaskGroupFilter& filter, std::size_t first, std::size_t count,
               unsigned targetFlags) {
    for (std::size_t i = first; i < first + count && i < filter.held.size(); ++i) {
        draw_output_record(job, held_record(filter.held[i]), filter.dpi, filter.printable,
                           targetFlags);
    }
}

// dpi and printable keep their old values; the next group's first XOR record overwrites them.
void reset(MaskGroupFilter& filter) {
    filter.state = MaskGroupState::Idle;
    filter.held.clear();
    filter.xorCount = filter.maskFirst = filter.maskCount = 0;
    filter.matchedCount = filter.nextExpected = 0;
}

// The pattern once, clipped to the mask shapes; the repeat is not drawn.
void replay(JobContext& job, MaskGroupFilter& filter, unsigned targetFlags) {
    try {
        PdfStateCache& cache = page_translation(job).pdfState;
        filter.state = MaskGroupState::ReplayMask;
        // A PDF clip can only be narrowed within a graphics state, so the state is saved before
        // the mask becomes the clip and restored after the pattern.
        const PdfStateCache saved = save_pdf_state(job.pdf, cache);
        draw_held(job, filter, filter.maskFirst, filter.maskCount, targetFlags);
        // Turns the path gathered from the mask shapes into the clip, so it stands after the last
        // shape and before the pattern.
        PDF_clip_end(job.pdf);
        filter.state = MaskGroupState::ReplayPattern;
        draw_held(job, filter, 0, filter.xorCount, targetFlags);
        restore_pdf_state(job.pdf, cache, saved);
    } catch (...) {
        // Without this the filter would stay in a replay state, and a later flush would draw the
        // same records again.
        reset(filter);
        throw;
    }
    reset(filter);
}

void hold(MaskGroupFilter& filter, const spool::Record& record) {
    filter.held.push_back(record.bytes);
}

}  // namespace

bool is_xor_record(const OutputRecord& record) {
    return record.patInvert() || record.drawMode.rop2 == spool::R2_XORPEN;
}

bool is_mask_record(const OutputRecord& record) {
    // The XOR test comes first, so a black shape drawn in XOR mode counts as pattern and not as
    // mask.
    if (is_xor_record(record)) return false;
    switch (record.style) {
        // These two are accepted without a look at pen or colour, which are tested on the
        // begin-scan record.
        case spool::STYLE_SCANLINES:
        case spool::STYLE_ENDSCAN:
            return true;
        case spool::STYLE_BEGINSCAN:
            return record.hasPen() && record.pen.style == spool::PS_SOLID &&
                   record.pen.widthX == 1 && black_or_mask_pen(record.pen.colour, record);
        case spool::STYLE_CHORD:
        case spool::STYLE_CIRCLE:
        case spool::STYLE_ELLIPSE:
        case spool::STYLE_PIE:
        case spool::STYLE_RECTANGLE:
        case spool::STYLE_ALTPOLYGON:
        case spool::STYLE_WINDPOLYGON:
            return record.hasBrush() && record.brush.style != spool::BS_HOLLOW &&
                   black_or_mask_pen(record.brush.colour, record);
        default:
            return false;
    }
}

// Any state but Idle counts, so this is also true while held records are being drawn.
bool mask_group_holds(const JobContext& job) {
    return job.pageTranslation && job.pageTranslation->maskFilter.state != MaskGroupState::Idle;
}

// The list includes the part of a repeat that matched before the mismatch, so those records are
// drawn too.
void flush_mask_group(JobContext& job, unsigned targetFlags) {
    MaskGroupFilter& filter = page_translation(job).maskFilter;
    filter.state = MaskGroupState::Flushing;
    try {
        draw_held(job, filter, 0, filter.held.size(), targetFlags);
    } catch (...) {
        reset(filter);
        throw;
    }
    reset(filter);
}

void filter_output_record(JobContext& job, const spool::Record& record, int dpi,
                          const spool::Rect& printable, unsigned targetFlags) {
    const OutputRecord output = effective_output_record(spool::parse_output_record(record));
    MaskGroupFilter& filter = page_translation(job).maskFilter;
    if (!pdf_in_use(job, targetFlags)) {
        draw_output_record(job, output, dpi, printable, targetFlags);
        return;
    }

    const bool isXor = is_xor_record(output);
    bool drawNow = false;
    switch (filter.state) {
        case MaskGroupState::Idle:
            if (isXor) {
                // The whole group is drawn with the geometry of its first record; that of later
                // records is not stored.
                filter.dpi = dpi;
                filter.printable = printable;
                hold(filter, record);
                filter.xorCount = 1;
                filter.state = MaskGroupState::FirstXor;
            } else {
                drawNow = true;
            }
            break;
        case MaskGroupState::FirstXor:
            if (isXor) {
                hold(filter, record);
                ++filter.xorCount;
            } else if (is_mask_record(output)) {
                // The list holds just the pattern here, so maskFirst equals xorCount.
                filter.maskFirst = filter.held.size();
                hold(filter, record);
                filter.maskCount = 1;
                filter.state = MaskGroupState::Mask;
            } else {
                // The held records go out before the current one, which keeps the stream order.
                flush_mask_group(job, targetFlags);
                drawNow = true;
            }
            break;
        case MaskGroupState::Mask:
            // For a stream A B M A B, with A and B in XOR mode and M a mask shape, xorCount and
            // maskFirst are 2. The second A sets nextExpected to 1; the second B brings
            // matchedCount to 2 and starts the replay.
            if (isXor && identical(record.bytes, filter.held.front())) {
                hold(filter, record);
                filter.matchedCount = 1;
                filter.nextExpected = 1;
                filter.state = MaskGroupState::SecondXor;
                // A pattern of one record is complete with this match; waiting would compare the
                // next record with held[1], a mask shape.
                if (filter.xorCount == 1) replay(job, filter, targetFlags);
            } else if (!isXor && is_mask_record(output)) {
                hold(filter, record);
                ++filter.maskCount;
            } else {
                // An XOR record that differs from the pattern's first also ends here: it is drawn
                // at once and does not open a new group.
                flush_mask_group(job, targetFlags);
                drawNow = true;
            }
            break;
        case MaskGroupState::SecondXor:
            // nextExpected stays below xorCount here, because the replay resets the filter as soon
            // as the last pattern record is matched.
            if (isXor && identical(record.bytes, filter.held[filter.nextExpected])) {
                hold(filter, record);
                ++filter.matchedCount;
                ++filter.nextExpected;
                if (filter.matchedCount == filter.xorCount) replay(job, filter, targetFlags);
            } else {
                flush_mask_group(job, targetFlags);
                drawNow = true;
            }
            break;
        default:  // a record never arrives while held records are being drawn
            drawNow = true;
            break;
    }
    if (drawNow) draw_output_record(job, output, dpi, printable, targetFlags);
}

}  // namespace printconv
