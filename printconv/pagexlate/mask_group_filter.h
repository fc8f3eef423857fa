#pragma once
// The mask group filter. Applications draw a transparent pattern as three groups of graphics
// records: the pattern in XOR mode, the mask shapes in black (or with the mask-pen operation),
// and the same pattern in XOR mode again. On paper the two XOR passes cancel outside the mask.
// The PDF has no raster operations, so the filter holds the groups back and, when the repeat
// matches byte for byte, draws the pattern once, clipped to the mask shapes. Anything else
// releases the held records as they came.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "printconv/job/job_context.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

enum class MaskGroupState {
    Idle,
    FirstXor,
    Mask,
    SecondXor,
    Flushing,
    ReplayMask,     // mask shapes build the clip path, unpainted
    ReplayPattern,  // the pattern drawn inside the clip, its own clip rectangles ignored
};

struct MaskGroupFilter {
    MaskGroupState state = MaskGroupState::Idle;
    // The held records, whole (head included), in stream order: they stay in the mapped spool
    // file, which outlives the job.
    std::vector<std::span<const std::uint8_t>> held;
    std::size_t xorCount = 0;
    std::size_t maskFirst = 0;  // index in held
    std::size_t maskCount = 0;
    std::size_t matchedCount = 0;
    std::size_t nextExpected = 0;  // index in held of the record the repeat must match next
    // The geometry the held records came with, for a flush that brings none.
    int dpi = 0;
    spool::Rect printable;
};

// Drawn in XOR mode: the pattern-invert flag or the XOR-pen operation.
bool is_xor_record(const spool::OutputRecord& record);
// A shape of the mask group: scan lines, or a black (or mask-pen) filled shape or scan run.
// Takes the record as drawn, with the synthetic pen of a begin-scan record in place.
bool is_mask_record(const spool::OutputRecord& record);

// A graphics record, through the filter when it is active (PDF in use), else drawn at once.
void filter_output_record(JobContext& job, const spool::Record& record, int dpi,
                          const spool::Rect& printable, unsigned targetFlags);

// Whether records are held back.
bool mask_group_holds(const JobContext& job);

// Draws every held record plainly, in stream order, and returns the filter to Idle.
void flush_mask_group(JobContext& job, unsigned targetFlags);

}  // namespace printconv
