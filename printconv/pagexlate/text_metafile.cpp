// The page metafile half of the text translator: the call replayed with a logical font that the
// raster player can realise, each character placed where the application put it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/emf/metafile_dc.h"
#include "platform/gdi/font.h"
#include "printconv/pagexlate/metafile_characters.h"
#include "printconv/pagexlate/text_layout.h"
#include "printconv/pagexlate/text_output.h"

namespace printconv {

namespace emf = platform::emf;

namespace {

constexpr std::uint8_t PROOF_QUALITY = 2;
// The face that stands in for a face that is not installed as a TrueType font.
constexpr const char* FALLBACK_FACE = "Times New Roman";

// Pen and brush keys that no record matches, so the next graphics record selects its own again.
constexpr spool::Pen CLEARED_PEN{0xFFFFFFFFu, -1, -1, -1};
constexpr spool::Brush CLEARED_BRUSH{0xFFFFFFFFu, -1, -1};

// The logical font of the record: its own face where that is installed as a TrueType font and
// allowed by the embedding setting, otherwise Times New Roman at the cell height. Face names in
// the result are UTF-8, as the recorder takes them.
emf::LogFont logical_font_of(const spool::TextRecord& text,
                             const std::function<std::int32_t()>& ttfEmbeding, FontCache* fonts,
                             MetafileCharacters& code) {
    emf::LogFont font;
    font.escapement = text.escapement;
    font.orientation = text.orientation;
    font.weight = text.weight;
    font.italic = text.italic;
    font.charSet = platform::DEFAULT_CHARSET;
    const bool allowed = is_standard_font(text.faceName) ||
                         text.charSet == platform::SYMBOL_CHARSET ||
                         (ttfEmbeding ? ttfEmbeding() : 0) != TTF_REPLACE_BY_TIMES;
    const auto trueType = [&] {
        return fonts ? fonts->face_is_truetype(text.faceName)
                     : platform::face_is_truetype(text.faceName);
    };
    if (allowed && trueType() == true) {
        font.faceName = code.face_to_utf8(text.faceName);
        font.height = text.internalLeading - text.cellHeight;  // the character height
        font.outPrecision = text.outPrecision;
        font.clipPrecision = text.clipPrecision;
        font.pitchAndFamily = text.pitchAndFamily;
        font.quality = PROOF_QUALITY;
    } else {
        font.faceName = FALLBACK_FACE;
        font.height = text.cellHeight;
    }
    return font;
}

void select_font(emf::MetafileDC& dc, MetafileObjectCache& cache, const emf::LogFont& font) {
    if (font == cache.fontDesc) return;
    const emf::GdiObject created = dc.create_font_indirect(font);
    if (!created) return;
    dc.select_object(created);
    if (cache.font) dc.delete_object(cache.font);
    cache.font = created;
    cache.fontDesc = font;
}

// Room for a record's characters, kept from record to record: a page has a hundred of them.
struct TextScratch {
    std::u16string units;
    std::vector<std::int64_t> along;
    std::vector<std::int32_t> steps;
};

TextScratch& text_scratch() {
    thread_local TextScratch scratch;
    return scratch;
}

emf::Rect exclusive_rect(const spool::Rect& rect) {
    return emf::Rect{
        rect.left, rect.top,
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{rect.right} + 1, INT32_MAX)),
        static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{rect.bottom} + 1, INT32_MAX))};
}

emf::Rect intersect(const emf::Rect& a, const emf::Rect& b) {
    return emf::Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

// A position in whole device pixels, truncated like a C cast and held within the int32 range.
std::int32_t clamp_to_int32(double value) {
    return static_cast<std::int32_t>(
        std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
}

// Upright text is one call whose advances step from each character's place to the next: the
// places are those of the characters drawn one by one, and a player draws them with one font
// look-up instead of one per character (a page of text is a tenth of the records). The last
// advance is the last character's own. False, with no steps, when the text is turned or a step
// does not fit.
bool upright_steps(const spool::TextRecord& text, const Rotation& rotation,
                   const std::vector<std::int64_t>& along, std::vector<std::int32_t>& steps) {
    steps.clear();
    if (text.escapement != 0 || rotation.cos != 1.0f || rotation.sin != 0.0f) return false;
    for (std::size_t i = 0; i + 1 < along.size(); ++i) {
        const std::int64_t step =
            std::int64_t{clamp_to_int32(static_cast<double>(along[i + 1]) + text.x)} -
            clamp_to_int32(static_cast<double>(along[i]) + text.x);
        if (step < INT32_MIN || step > INT32_MAX) {
            steps.clear();
            return false;
        }
        steps.push_back(static_cast<std::int32_t>(step));
    }
    steps.push_back(std::int32_t{text.advance(along.size() - 1)} + text.charExtra);
    return true;
}

}  // namespace

void draw_text_metafile(emf::MetafileDC& dc, MetafileObjectCache& cache,
                        const spool::TextRecord& text,
                        const std::function<std::int32_t()>& ttfEmbeding, FontCache* fonts,
                        MetafileCharacters* characterTable) {
    MetafileCharacters ownTable;
    MetafileCharacters& code = characterTable != nullptr ? *characterTable : ownTable;
    const auto characters = drawn_characters(text);
    dc.set_text_color(text.textColour);
    dc.set_bk_mode(emf::TRANSPARENT);

    const emf::LogFont font = logical_font_of(text, ttfEmbeding, fonts, code);
    select_font(dc, cache, font);

    TextScratch& scratch = text_scratch();
    std::u16string& units = scratch.units;
    std::vector<std::int64_t>& along = scratch.along;
    units.clear();
    along.clear();
    if (!characters.empty()) code.to_utf16(characters, units);

    // Where each character goes along the baseline: at its cell's origin, as the PDF has it.
    if (text.hasWidths() && !characters.empty()) {
        std::int64_t position = 0;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            along.push_back(position);
            position += text.advance(i) + text.charExtra;
        }
    }

    dc.save_dc();
    std::optional<emf::Rect> clip;
    if (has_clip_rect(text)) clip = dc.lp_to_dp(exclusive_rect(text.clip));
    if (clips_to_opaque_rect(text)) {
        const emf::Rect opaque = dc.lp_to_dp(exclusive_rect(text.opaque));
        clip = clip ? intersect(*clip, opaque) : opaque;
    }
    if (clip) dc.select_clip_rect(*clip);

    if (fills_opaque_rect(text)) {
        dc.select_object(emf::GdiObject::stock(emf::StockObject::NULL_PEN));
        if (cache.pen) dc.delete_object(cache.pen);
        cache.pen = {};
        emf::LogBrush brush;
        brush.style = emf::BS_SOLID;
        brush.color = text.backgroundColour;
        const emf::GdiObject fill = dc.create_brush_indirect(brush);
        if (fill) {
            dc.select_object(fill);
            if (cache.brush) dc.delete_object(cache.brush);
            cache.brush = fill;
        }
        dc.rectangle(exclusive_rect(text.opaque));
        cache.penKey = CLEARED_PEN;
        cache.brushKey = CLEARED_BRUSH;
    }

    if (!characters.empty()) {
        if (!along.empty() && units.size() == characters.size()) {
            const Rotation rotation = rotation_of(text.orientation);
            if (upright_steps(text, rotation, along, scratch.steps)) {
                dc.ext_text_out_w(
                    emf::Point{clamp_to_int32(static_cast<double>(along[0]) + text.x), text.y}, 0,
                    std::nullopt, units, scratch.steps);
            } else {
                for (std::size_t i = 0; i < units.size(); ++i) {
                    const double x = static_cast<double>(along[i]);
                    const emf::Point at{clamp_to_int32(x * rotation.cos + text.x),
                                        clamp_to_int32(text.y - x * rotation.sin)};
                    dc.ext_text_out_w(at, 0, std::nullopt, std::u16string_view(&units[i], 1));
                }
            }
        } else {
            dc.ext_text_out_w(emf::Point{text.x, text.y}, 0, std::nullopt, units);
        }
    }
    dc.restore_dc();
}

}  // namespace printconv
