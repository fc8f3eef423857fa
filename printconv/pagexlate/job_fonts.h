#pragma once
// Fonts that come with the job: a font record's program becomes a face that text records of this
// job can name (the platform's job fonts, for the PDF and the page images alike), and what its
// codes stand for goes with its slot into the PDF.

#include "printconv/job/job_context.h"
#include "printconv/spool/record_cursor.h"

namespace printconv {

// Takes a font record. A record that is damaged, of an unknown program format, or whose program
// is not a TrueType font that can be read is refused with one debug line: text that names its
// face then falls back as for any face that is not installed. Never throws for the record's
// contents.
void take_job_font(JobContext& job, const spool::Record& record);

}  // namespace printconv
