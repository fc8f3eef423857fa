#pragma once
// Which PDF font a text record is set in: a TrueType font named after the Windows face (with the
// style the installed font really has), completed from the installed font file and embedded by
// the setting "TtfEmbeding", or a standard Times font in its place. Also how much wider or
// narrower than natural the text runs, and whether bold or italic must be simulated because the
// installed font lacks them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "printconv/job/job_context.h"
#include "printconv/pagexlate/drawing_state.h"
#include "printconv/pagexlate/font_cache.h"
#include "printconv/pagexlate/font_selection_cache.h"
#include "printconv/spool/drawing_records.h"

struct PdfWriter;

namespace printconv {

// "TtfEmbeding" values.
constexpr std::int32_t TTF_EMBED_ALL = 1;         // every non-standard TrueType font is embedded
constexpr std::int32_t TTF_REPLACE_BY_TIMES = 2;  // non-standard, non-symbol faces become Times

// Whether the Windows name (a face with the style words " Bold", " Italic", " Bold Italic") is
// one of the 14 faces that stand for the standard PDF fonts. Whole name, case-sensitive.
bool is_standard_font(std::string_view windowsName);

// The face with the style words of the wanted styles appended, as the standard-font table lists
// faces. A suffix is appended only when the name stays below 128 characters; " Bold Italic" that
// does not fit falls back to " Italic", then to " Bold".
std::string standard_font_name(std::string_view face, bool bold, bool italic);

// The PDF font name: the face without any character outside 0x21..0x7E (blanks and non-ASCII
// letters go), then ",BoldItalic", ",Italic" or ",Bold" by the real styles (same fitting rule).
std::string pdf_font_name(std::string_view face, bool realBold, bool realItalic);

// "Times-BoldItalic", "Times-Bold", "Times-Italic" or "Times-Roman".
const char* times_font_name(bool bold, bool italic);

// What font selection needs from the job beyond the record and the writer.
struct TextFontEnvironment {
    // Whether the job has a reference device context to realise fonts with.
    bool referenceContext = true;
    // The setting "TtfEmbeding" (0 when absent or not 4 bytes); read only when it matters.
    std::function<std::int32_t()> ttfEmbeding;
    // Where temporary font copies for embedding are made (the job's work directory; null: the
    // current directory). Pointed to, since an environment is made for every text record.
    const std::filesystem::path* workDir = nullptr;
    // The job's realised fonts; without one every selection realises its font anew.
    FontCache* fonts = nullptr;
    // The job's earlier selections; without one every record is selected anew.
    FontSelectionCache* selections = nullptr;
    // The characters of the fonts that came with the job, for their slots' text.
    const JobFontCharacters* jobFonts = nullptr;
};

// The result of one selection: the horizontal scale of the text (1 by default), and whether a
// font was selected for it at all. The synthetic styles go into the state cache.
struct TextFontChoice {
    float horizontalScale = 1.0f;
    bool fontChanged = false;  // a slot was registered or found and made current
};

// Picks the record's font and selects it in the writer ("Tf" only when slot or size differ from
// the cache). Every failure keeps the font that was current before. For a record with at least
// one character and an open document. A selection kept in the environment's cache is reused as
// it stands: the setting "TtfEmbeding" is then not read again.
TextFontChoice select_text_font(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text,
                                const TextFontEnvironment& environment);

// The same for the job: its writer, its PDF state cache, its reference context, printer and
// work directory.
TextFontChoice select_text_font(JobContext& job, const spool::TextRecord& text);

// The environment of the job (reference context, TtfEmbeding through the printer, work
// directory).
TextFontEnvironment text_font_environment(const JobContext& job);

}  // namespace printconv
