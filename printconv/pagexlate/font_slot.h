#pragma once
// Completing a new TrueType slot of the writer from the installed font file: widths, side
// bearings, bounding box and descriptor values, and, by the embedding rule, a temporary copy of
// the font program ("~Qx" in the work directory) that the writer subsets at document close and
// deletes when the handle is freed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/font.h"
#include "printconv/job/job_context.h"
#include "printconv/pagexlate/truetype/font_metrics.h"
#include "printconv/spool/drawing_records.h"

struct PdfWriter;

namespace printconv {

struct SlotCompletion {
    bool standardFont = false;  // never embedded
    bool realItalic = false;
    bool realBold = false;
    std::int32_t ttfEmbeding = 0;
    std::filesystem::path workDir;
    // What each code stands for, for a font that came with the job (its text in the PDF).
    const std::array<std::u16string, 256>* characters = nullptr;
};

// The UTF-16 character of each byte in the system code page; bytes that do not convert stay
// empty.
CodeToUnicode system_code_page_characters();

// Fills the writer's TrueType slot whose metrics are pending from the realised font of the
// record and marks it complete. False, with the slot left pending, when the font file cannot be
// read or parsed.
bool complete_font_slot(PdfWriter* pdf, int slot, const spool::TextRecord& text,
                        const platform::Font& font, const SlotCompletion& completion);

// Installs the subsetter on the writer: embedded TrueType fonts keep only the glyphs used.
void install_font_subsetter(PdfWriter* pdf);

}  // namespace printconv
