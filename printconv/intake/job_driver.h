#pragma once
// The job driver: runs one print job from the mapped spool file to delivered output.

#include <cstdint>
#include <span>

#include "printconv/job/job_context.h"
#include "printconv/spool/spool_header.h"

namespace printconv {

// Runs the job on the read-only view of the whole spool file. Returns 1 when the job ran to its
// end or was cancelled, 0 when it was abandoned before the record walk (printer not found,
// compose dialog cancelled). Throws on a damaged record stream (spool::SpoolFormatError) and
// lets every other fault through; the caller then runs abort_job.
int run_job(JobContext& job, std::span<const std::uint8_t> view, const spool::SpoolHeader& header,
            unsigned targetFlags);

// Cleanup of a cancelled or failed job: the writer is discarded unfinished, every file in
// fileList is deleted. Never throws.
void abort_job(JobContext& job) noexcept;

// The frame rectangle of a page in 0.01 mm, from the context's capabilities.
spool::Rect frame_rectangle(const platform::DeviceContext& dc, std::uint32_t pageWidth,
                            std::uint32_t pageHeight);

}  // namespace printconv
