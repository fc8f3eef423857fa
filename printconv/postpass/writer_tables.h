#pragma once
// The hand-off from the PDF writer to the post-pass: the numbers a closed writer knows about its
// temporary file (object offsets, cross-reference offset, catalog, info, image XObjects).

#include "printconv/postpass/post_pass.h"

struct PdfWriter;

namespace printconv {

// Fills the writer's tables into input; paths, content objects and settings stay the caller's.
// pdf must be closed (PDF_close), not yet freed.
void take_writer_tables(PostPassInput& input, const PdfWriter* pdf);

}  // namespace printconv
