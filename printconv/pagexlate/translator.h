#pragma once
// The front door of page translation, all the job driver, the benchmarks and the tests need:
// begin_page, translate_record for each record of the stream, end_page, finish_translation after
// the last record (the page calls, in page_setup.h), and close_document before delivery.

#include "printconv/job/job_context.h"
#include "printconv/pagexlate/page_setup.h"
#include "printconv/spool/record_cursor.h"

namespace printconv {

// Takes one record of the stream, in device pixels of the page with the origin at the top-left
// of its printable rectangle. What is held back and not continued by this record is drawn
// first (the bitmap band before anything but a bitmap record, a mask group before anything but
// a graphics record); then a drawing record on an open page goes to its translator. Other
// records draw nothing.
void translate_record(JobContext& job, const spool::Record& record, const PageGeometry& page,
                      unsigned targetFlags);

// Closes the overlays and the PDF document of the job. True when the document is complete, so
// the writer's temporary file can be delivered; false without a writer or when it failed (the
// failure is reported as "Exception\n").
bool close_document(JobContext& job);

}  // namespace printconv
