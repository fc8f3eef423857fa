#include "printconv/pagexlate/text_output.h"

#include <string>
#include <vector>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "platform/codepage/codepage.h"
#include "printconv/job/settings.h"
#include "printconv/pagexlate/page_translation.h"
#include "printconv/pagexlate/text_layout.h"

namespace printconv {

namespace {

// 1/255 as the system's float constant.
constexpr float COLOUR_SCALE = 0.003921569f;
constexpr int RENDER_FILL = 0;
constexpr int RENDER_FILL_STROKE = 2;

struct Rgb {
    float r, g, b;
};
Rgb rgb_of(std::uint32_t colour) {
    return {static_cast<float>(colour & 0xFF) * COLOUR_SCALE,
            static_cast<float>((colour >> 8) & 0xFF) * COLOUR_SCALE,
            static_cast<float>((colour >> 16) & 0xFF) * COLOUR_SCALE};
}

void set_fill(PdfWriter* pdf, std::uint32_t colour) {
    const Rgb c = rgb_of(colour);
    PDF_setrgbcolor_fill(pdf, c.r, c.g, c.b);
}
void set_stroke(PdfWriter* pdf, std::uint32_t colour) {
    const Rgb c = rgb_of(colour);
    PDF_setrgbcolor_stroke(pdf, c.r, c.g, c.b);
}
void set_both(PdfWriter* pdf, std::uint32_t colour) {
    const Rgb c = rgb_of(colour);
    PDF_setrgbcolor(pdf, c.r, c.g, c.b);
}

// The rectangle as the PDF output paths it: from the top-left corner, one pixel short of the
// inclusive right and bottom edges (the filled and stroked background then covers them).
void path_rect(PdfWriter* pdf, const spool::Rect& rect) {
    PDF_path_rect_inline(pdf, static_cast<float>(rect.left), static_cast<float>(rect.top),
                         static_cast<float>(static_cast<double>(rect.right) - rect.left - 1),
                         static_cast<float>(static_cast<double>(rect.bottom) - rect.top - 1));
}

// Whether the writer's current font is the one this page's text selected, with a usable size.
bool font_valid(PdfWriter* pdf, const PdfStateCache& cache) {
    if (PDF_get_font_count(pdf) < 1) return false;
    return PDF_get_current_font(pdf) == cache.fontSlot && PDF_query_font_size(pdf) != 0.0f;
}

// Text colour, render mode and the pen and brush the text leaves behind.
void apply_text_state(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text) {
    const int mode = cache.syntheticBold ? RENDER_FILL_STROKE : RENDER_FILL;
    if (mode != cache.renderMode) {
        PDF_set_render_mode(pdf, mode);
        cache.renderMode = mode;
    }
    const std::uint32_t colour = colour24(text.textColour);
    if (colour != cache.strokeColour) {
        if (colour == cache.fillColour) {
            set_stroke(pdf, colour);
        } else {
            set_both(pdf, colour);
        }
    } else if (colour != cache.fillColour) {
        set_fill(pdf, colour);
    }
    cache.strokeColour = colour;
    cache.fillColour = colour;
    // Stroked (bold) text wants a solid line. The cache must say what the page really has: were
    // it set to solid while a dash stayed in force, the next solid pen would be drawn dashed.
    if (cache.penStyle != spool::PS_SOLID) {
        PDF_set_dash_pair(pdf, 0.0f, 0.0f);
        cache.penStyle = spool::PS_SOLID;
    }
    if (cache.lineWidth != 1) {
        PDF_set_line_width(pdf, 1.0f);
        cache.lineWidth = 1;
    }
    cache.brushStyle = spool::BS_SOLID;
}

void fill_opaque_rect(PdfWriter* pdf, const PdfStateCache& cache, const spool::TextRecord& text) {
    const std::uint32_t background = colour24(text.backgroundColour);
    const bool fillChanged = background != cache.fillColour;
    const bool strokeChanged = background != cache.strokeColour;
    if (fillChanged) set_fill(pdf, background);
    if (strokeChanged) set_stroke(pdf, background);
    path_rect(pdf, text.opaque);
    PDF_fill_stroke(pdf);
    // The caches were not changed: the page gets their colours back.
    if (fillChanged) set_fill(pdf, cache.fillColour);
    if (strokeChanged) set_stroke(pdf, cache.strokeColour);
}

// Records the character codes for the subset of an embedded font: through the system code page
// unless the font takes the bytes as its codes.
void note_glyphs(PdfWriter* pdf, std::span<const std::uint8_t> characters) {
    const pdfwriter::FontSlot* slot = PDF_get_font_slot(pdf, PDF_get_current_font(pdf));
    if (slot == nullptr || slot->kind != pdfwriter::FONT_TRUETYPE || !slot->embed) return;
    std::vector<std::uint16_t> codes;
    if (slot->encoding != pdfwriter::ENCODING_BUILTIN) {
        const std::u16string units = platform::system_to_utf16(
            std::string_view(reinterpret_cast<const char*>(characters.data()), characters.size()));
        codes.assign(units.begin(), units.end());
    } else {
        codes.assign(characters.begin(), characters.end());
    }
    PDF_note_glyphs(pdf, codes.data(), static_cast<int>(codes.size()));
}

float unscaled_gap(std::int32_t gap, float horizontalScale) {
    if (horizontalScale == 1.0f || horizontalScale == 0.0f) return static_cast<float>(gap);
    return static_cast<float>(gap / static_cast<double>(horizontalScale));
}

void show_text(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text,
               std::span<const std::uint8_t> characters, float horizontalScale) {
    note_glyphs(pdf, characters);
    const float size = PDF_query_font_size(pdf);
    TjArray array;
    if (text.hasWidths()) {
        const pdfwriter::FontSlot* slot = PDF_get_font_slot(pdf, PDF_get_current_font(pdf));
        if (slot != nullptr) {
            array = build_tj_array(characters, text, size,
                                   SlotWidths{slot->widths, slot->sideBearings}, horizontalScale);
        }
    }
    const float startShift = static_cast<float>(array.startAdjustment) * size * 0.001f;
    const TextMatrix m = text_matrix(text, rotation_of(text.orientation), horizontalScale,
                                     cache.syntheticItalic, startShift);

    // Tc and Tw are scaled by the text matrix like the glyphs; the gaps are page distances.
    const float letterGap = unscaled_gap(text.charExtra, horizontalScale);
    const float wordGap = unscaled_gap(text.breakExtra, horizontalScale);
    if (letterGap != cache.letterGap) {
        PDF_set_letter_gap(pdf, letterGap);
        cache.letterGap = letterGap;
    }
    if (wordGap != cache.wordGap) {
        PDF_set_word_gap(pdf, wordGap);
        cache.wordGap = wordGap;
    }
    PDF_set_text_transform(pdf, m.a, m.b, m.c, m.d, m.e, m.f);
    if (array.used) {
        pdf_puts(pdf, "[");
        pdf_write(pdf, array.body.data(), array.body.size());
        pdf_puts(pdf, "] TJ\n");
    } else {
        const std::string shown(characters.begin(), characters.end());
        PDF_show_text(pdf, shown.c_str());
    }
}

}  // namespace

void draw_text_pdf(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text,
                   const TextFontEnvironment& environment) {
    const auto characters = drawn_characters(text);
    const bool hasText = !characters.empty();

    float horizontalScale = 1.0f;
    if (hasText) horizontalScale = select_text_font(pdf, cache, text, environment).horizontalScale;
    const bool valid = hasText && font_valid(pdf, cache);

    const bool opaque = fills_opaque_rect(text);
    const spool::Rect clip = effective_clip(text);

    bool needClip = false;
    bool outside = true;
    if (valid) {
        const pdfwriter::FontSlot* slot = PDF_get_font_slot(pdf, PDF_get_current_font(pdf));
        const long extent = text_extent(characters, text, PDF_query_font_size(pdf),
                                        slot ? slot->widths : nullptr, horizontalScale);
        const spool::Rect box = text_box(text, extent, rotation_of(text.orientation));
        outside = !rect_overlaps(box, clip);
        needClip = !outside && !rect_contains(clip, box);
        apply_text_state(pdf, cache, text);
    }
    if (opaque && !rect_contains(clip, text.opaque)) needClip = true;

    // Text state written inside the clip's save is undone by its restore; the cache follows.
    PdfStateCache saved;
    if (needClip) {
        saved = save_pdf_state(pdf, cache);
        path_rect(pdf, clip);
        PDF_clip_end(pdf);
    }
    if (opaque) fill_opaque_rect(pdf, cache, text);
    if (valid && !outside) show_text(pdf, cache, text, characters, horizontalScale);
    if (needClip) restore_pdf_state(pdf, cache, saved);
}

void draw_text_record(JobContext& job, const spool::Record& record, int /*dpi*/,
                      unsigned targetFlags) {
    const spool::TextRecord text = spool::parse_text_record(record);
    const bool toPdf = pdf_in_use(job, targetFlags);
    const bool toMetafile = metafile_in_use(job, targetFlags);
    if (!toPdf && !toMetafile) return;
    PageTranslation& state = page_translation(job);
    if (toPdf) {
        TextFontEnvironment environment = text_font_environment(job);
        environment.fonts = &state.fontCache;
        environment.selections = &state.fontSelections;
        draw_text_pdf(job.pdf, state.pdfState, text, environment);
    }
    if (toMetafile) {
        std::function<std::int32_t()> ttfEmbeding = [&job] {
            return job.printer ? read_setting_number(*job.printer, "TtfEmbeding", 0) : 0;
        };
        draw_text_metafile(*state.pageMetafileDC, state.metafileObjects, text, ttfEmbeding,
                           &state.fontCache, &state.metafileCharacters);
    }
}

}  // namespace printconv
