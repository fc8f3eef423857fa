#pragma once
// The text translator: one text record drawn into the PDF page and into the page metafile.
//
// For the PDF it chooses the font (font_selection.h), reproduces the application's character
// positions with a TJ array, rotates and slants the text, simulates bold and italic, and clips and
// fills the background rectangle as the record asks. For the page metafile it replays the call
// with an equivalent logical font, character by character where the record has advances.

#include "printconv/job/job_context.h"
#include "printconv/pagexlate/drawing_state.h"
#include "printconv/pagexlate/font_selection.h"
#include "printconv/pagexlate/metafile_characters.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/record_cursor.h"

struct PdfWriter;

namespace platform::emf {
class MetafileDC;
}

namespace printconv {

// A text record (kind 0) of the open page, in device pixels at dpi. A record whose characters or
// advances run past its end throws SpoolFormatError.
void draw_text_record(JobContext& job, const spool::Record& record, int dpi, unsigned targetFlags);

// The PDF half, for a writer with an open page.
void draw_text_pdf(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text,
                   const TextFontEnvironment& environment);

// The page metafile half. ttfEmbeding is asked for only when the face's treatment depends on it;
// fonts measured for the character placement come from `fonts` when given, the characters of the
// system code page from `characters` (both kept for the job).
void draw_text_metafile(platform::emf::MetafileDC& dc, MetafileObjectCache& cache,
                        const spool::TextRecord& text,
                        const std::function<std::int32_t()>& ttfEmbeding,
                        FontCache* fonts = nullptr, MetafileCharacters* characters = nullptr);

}  // namespace printconv
