// Text of a page: runs of glyphs on one baseline in one face become text records; what no
// face can carry becomes filled glyph outlines.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pdf2spool/document_fonts.h"
#include "pdf2spool/page_emitter_parts.h"
#include "platform/codepage/codepage.h"

namespace pdf2spool::emitter {

namespace {


// Where the text can draw: every glyph origin with two ems around it. Measuring every glyph's
// box instead costs a fifth of the time of a text-heavy page, and the area only decides
// overlaps with flattened areas and the test against the clip.
DeviceRect text_box(const fz_text* text, fz_matrix ctm) {
    DeviceRect box;
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        if (span->len <= 0) continue;
        const fz_matrix m = fz_concat(
            fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0), ctm);
        const float reach = 2.0f * std::max(fz_matrix_expansion(m), 1.0f);
        fz_rect r = fz_empty_rect;
        for (int i = 0; i < span->len; ++i) {
            const fz_point p =
                fz_transform_point(fz_make_point(span->items[i].x, span->items[i].y), ctm);
            r = fz_include_point_in_rect(r, p);
        }
        box = box.unite(device_rect(fz_expand_rect(r, reach)));
    }
    return box;
}

// The step between glyph origins along the baseline that most of the span's steps share, when
// they do (at least three steps, three in five of them within half a pixel): text set in fixed
// columns.
std::optional<double> fixed_pitch(const fz_text_span* span, fz_matrix ctm, double cosT,
                                  double sinT) {
    // Steps in half pixels, sorted so that equal ones stand together: a span is a word or a
    // line, and a map of counts would allocate for every one of them.
    std::vector<long> steps;
    steps.reserve(static_cast<std::size_t>(std::max(span->len, 0)));
    std::optional<fz_point> previous;
    for (int i = 0; i < span->len; ++i) {
        if (span->items[i].gid < 0) continue;
        const fz_point p =
            fz_transform_point(fz_make_point(span->items[i].x, span->items[i].y), ctm);
        if (previous) {
            const double along = (p.x - previous->x) * cosT - (p.y - previous->y) * sinT;
            steps.push_back(std::lround(along * 2));
        }
        previous = p;
    }
    const std::size_t count = steps.size();
    if (count < 3) return std::nullopt;
    std::sort(steps.begin(), steps.end());
    // The most common step, the smallest of equally common ones.
    long most = steps[0];
    std::size_t mostCount = 0;
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i;
        while (j < count && steps[j] == steps[i])
            ++j;
        if (j - i > mostCount) most = steps[i], mostCount = j - i;
        i = j;
    }
    if (mostCount * 5 < count * 3 || most <= 0) return std::nullopt;
    return most / 2.0;
}

}  // namespace

void PageEmitter::outline_glyph(const fz_text_span* span, const fz_text_item& item, fz_matrix ctm,
                                std::uint32_t colour, DeviceRect box) {
    if (item.gid < 0) return;
    fz_matrix trm = span->trm;
    trm.e = item.x;
    trm.f = item.y;
    fz_path* path = nullptr;
    fz_context* ctx = ctx_;
    fz_font* font = span->font;
    const int gid = item.gid;
    guarded(mu_, "cannot outline a glyph", [&] { path = fz_outline_glyph(ctx, font, gid, trm); });
    if (path == nullptr) return;
    std::vector<Subpath> subpaths;
    guarded(mu_, "cannot outline a glyph", [&] { subpaths = walk_path(ctx, path, ctm); });
    fz_drop_path(ctx, path);
    const auto polygons = fill_polygons(subpaths);
    if (!too_big(polygons)) emit_fill(polygons, false, colour, box);
    ++services_.stats.outlineGlyphs;
}

void PageEmitter::text_span(const fz_text_span* span, fz_matrix ctm, std::uint32_t colour,
                            DeviceRect box) {
    fz_context* ctx = ctx_;
    const fz_matrix m =
        fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0), ctm);
    const double size = std::hypot(m.a, m.b);
    // Text stays text when it is upright in its own baseline direction: not skewed, not
    // mirrored, not stretched, horizontal writing.
    const bool plain =
        span->wmode == 0 && size > 0 && std::fabs(m.c - m.b) + std::fabs(m.d + m.a) < 0.01 * size;
    const int em = static_cast<int>(std::lround(size));
    fz_font* font = span->font;
    DocumentFonts* documentFonts = services_.documentFonts.get();
    const bool recordable = plain && em >= 2 && em <= 16000;
    // The document's own font where it travels with the job, else an installed face of its name.
    const bool ownFont =
        recordable && documentFonts != nullptr && documentFonts->takes(font, services_.faces);

    // The faces the span's runs are set in: the installed face, or the job's faces of the font.
    struct RunFace {
        std::string bytes;  // the records' face name
        const platform::Font* installed = nullptr;  // the installed face's font
        std::int16_t ascent = 0;                   // the cell at the em size
        std::int16_t internalLeading = 0;
        std::int16_t realizedWeight = platform::FW_NORMAL;
        bool realizedItalic = false;
        bool bold = false;
        bool italic = false;
        std::uint8_t charSet = platform::ANSI_CHARSET;
        std::uint8_t space = 0;  // the code of a space, 0 when the face has none
    };
    std::vector<RunFace> runFaces;
    std::vector<int> jobFaceSlot;  // job face index -> runFaces index + 1 (0: not yet)
    if (recordable && !ownFont) {
        const char* name = nullptr;
        int bold = 0, italic = 0;
        guarded(mu_, "cannot read a font", [&] {
            name = fz_font_name(ctx, font);
            bold = fz_font_is_bold(ctx, font);
            italic = fz_font_is_italic(ctx, font);
        });
        const auto face =
            services_.faces.choose(name != nullptr ? name : "", bold != 0, italic != 0);
        if (face) {
            if (const RealisedFace* realised = services_.realised.get(*face, em)) {
                std::string bytes = platform::utf8_to_system(face->face);
                if (bytes.size() > 31) bytes.resize(31);
                const std::uint8_t space =
                    services_.codePage.byte_for(' ') == ' ' && realised->font->glyph_index(u' ') != 0
                        ? ' '
                        : 0;
                runFaces.push_back({std::move(bytes), realised->font.get(), realised->ascent,
                                    realised->internalLeading, realised->weight,
                                    realised->italic, face->bold, face->italic,
                                    platform::ANSI_CHARSET, space});
            }
        }
    }
    if (!ownFont && runFaces.empty()) {
        for (int i = 0; i < span->len; ++i)
            outline_glyph(span, span->items[i], ctm, colour, box);
        return;
    }
    // The run face of a glyph, with its byte; -1 when the glyph has to be an outline.
    const auto place = [&](int item, std::uint8_t& byte) -> int {
        const fz_text_item& it = span->items[item];
        if (ownFont) {
            const auto where = documentFonts->place(font, it.gid, glyph_text(span, item));
            if (!where) return -1;
            const auto jobFace = static_cast<std::size_t>(where->face);
            if (jobFaceSlot.size() <= jobFace) jobFaceSlot.resize(jobFace + 1, 0);
            if (jobFaceSlot[jobFace] == 0) {
                const JobCell cell = documentFonts->cell(where->face, em);
                RunFace face;
                face.bytes = documentFonts->face_name(where->face);
                face.ascent = cell.ascent;
                face.internalLeading = cell.internalLeading;
                face.charSet = platform::SYMBOL_CHARSET;
                face.space = ' ';
                runFaces.push_back(std::move(face));
                jobFaceSlot[jobFace] = static_cast<int>(runFaces.size());
            }
            byte = where->code;
            return jobFaceSlot[jobFace] - 1;
        }
        byte = services_.codePage.byte_for(it.ucs);
        // A ligature (the items after it without glyphs of their own) is no character of the
        // installed font.
        const bool ligature = item + 1 < span->len && span->items[item + 1].gid < 0;
        if (byte == 0 || ligature ||
            runFaces[0].installed->glyph_index(static_cast<char16_t>(it.ucs)) == 0)
            return -1;
        return 0;
    };

    const int orientation = static_cast<int>(std::lround(std::atan2(-m.b, m.a) * 1800.0 / M_PI));
    const int tenths = ((orientation % 3600) + 3600) % 3600;
    const double theta = tenths * M_PI / 1800.0;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    const auto clip = record_clip();
    const sp::Rect textClip = clip ? *clip : sp::Rect{0, 0, g_.width - 1, g_.height - 1};

    // A word gap: wider than WORD_GAP of the em, and in text set in columns of one pitch (a
    // listing) wider than half the pitch, since there every narrow letter leaves a gap.
    double wordGap = WORD_GAP * size;
    if (const auto pitch = fixed_pitch(span, ctm, cosT, sinT)) wordGap = std::max(wordGap, *pitch / 2);

    struct Glyph {
        std::uint8_t byte;
        DevicePoint origin;
        int gid;
    };
    std::vector<Glyph> run;
    int runFace = -1;
    const auto flush_run = [&](double lastAdvance) {
        if (run.empty()) return;
        const RunFace& face = runFaces[static_cast<std::size_t>(runFace)];
        const DevicePoint p0 = run.front().origin;
        std::vector<std::uint8_t> chars;
        std::vector<std::int16_t> advances;
        long previous = 0;
        for (std::size_t i = 0; i < run.size(); ++i) {
            chars.push_back(run[i].byte);
            double next;
            if (i + 1 < run.size()) {
                const DevicePoint q = run[i + 1].origin;
                next = (q.x - p0.x) * cosT - (q.y - p0.y) * sinT;
            } else {
                const DevicePoint q = run[i].origin;
                next = (q.x - p0.x) * cosT - (q.y - p0.y) * sinT + lastAdvance;
            }
            const long rounded = std::lround(next);
            advances.push_back(
                static_cast<std::int16_t>(std::clamp(rounded - previous, -32768L, 32767L)));
            previous = rounded;
        }
        sp::TextRecord t;
        const double x = p0.x - face.ascent * sinT;
        const double y = p0.y - face.ascent * cosT;
        t.x = static_cast<std::int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
        t.y = static_cast<std::int16_t>(std::clamp(std::lround(y), -32768L, 32767L));
        t.clip = textClip;
        t.charCount = static_cast<std::uint16_t>(chars.size());
        t.backgroundColour = 0xFFFFFF;
        t.textColour = colour;
        t.cellHeight = static_cast<std::int16_t>(em + face.internalLeading);
        t.escapement = static_cast<std::int16_t>(tenths);
        t.orientation = static_cast<std::int16_t>(tenths);
        t.weight = static_cast<std::int16_t>(face.bold ? platform::FW_BOLD : platform::FW_NORMAL);
        t.italic = face.italic ? 1 : 0;
        t.faceName = face.bytes;
        t.options = sp::TEXT_HAS_WIDTHS;
        t.ascent = face.ascent;
        t.internalLeading = face.internalLeading;
        t.realizedItalic = face.realizedItalic ? 1 : 0;
        t.realizedWeight = face.realizedWeight;
        t.charSet = face.charSet;
        t.breakChar = ' ';
        t.characters = chars;
        const auto advanceBytes = sp::pack_advances(advances);
        t.advanceBytes = advanceBytes;
        before_record(box);
        add_record(sp::RECORD_TEXT, sp::encode_text_record(t));
        services_.stats.textGlyphs += static_cast<std::uint64_t>(
            std::count_if(run.begin(), run.end(), [](const Glyph& g) { return g.gid >= 0; }));
        run.clear();
    };
    const auto advance_of = [&](int gid) {
        float advance = 0;
        guarded(mu_, "cannot measure a glyph",
                [&] { advance = services_.advances->advance(font, gid); });
        return advance * size;
    };

    for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        // The ligature's other characters (gid -1) have no glyph of their own.
        if (item.gid < 0) continue;
        const fz_point o = fz_transform_point(fz_make_point(item.x, item.y), ctm);
        const DevicePoint origin{o.x, o.y};
        std::uint8_t byte = 0;
        const int face = place(i, byte);
        if (!run.empty()) {
            // A run holds glyphs of one face on one baseline, moving forward, of a size a record
            // can carry.
            const DevicePoint p0 = run.front().origin;
            const DevicePoint last = run.back().origin;
            const double along = (origin.x - last.x) * cosT - (origin.y - last.y) * sinT;
            const double across = (origin.x - p0.x) * sinT + (origin.y - p0.y) * cosT;
            // The run's last glyph gets its own advance: what follows has a place of its own,
            // and a cell wider than the glyph would move it (glyphs are centred in their cells).
            if (face != runFace || along < -0.5 || std::fabs(across) > 0.5 || run.size() >= 2000)
                flush_run(advance_of(run.back().gid));
        }
        if (face < 0) {
            outline_glyph(span, item, ctm, colour, box);
            continue;
        }
        if (!run.empty() && face == runFace) {
            // A word gap that the document leaves without a glyph (as TeX does) becomes a space:
            // the gap is then the space's cell, the word's last letter keeps its own, and a
            // reader of the text sees two words.
            const std::uint8_t space = runFaces[static_cast<std::size_t>(face)].space;
            const DevicePoint last = run.back().origin;
            const double along = (origin.x - last.x) * cosT - (origin.y - last.y) * sinT;
            const double own = advance_of(run.back().gid);
            if (space != 0 && along - own > wordGap) {
                run.push_back({space, DevicePoint{last.x + own * cosT, last.y - own * sinT}, -1});
            }
        }
        runFace = face;
        run.push_back({byte, origin, item.gid});
    }
    if (!run.empty()) flush_run(advance_of(run.back().gid));
}

void PageEmitter::fill_text(const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                            const float* colour, float alpha) {
    count_call();
    if (ignored()) return;
    fz_context* ctx = ctx_;
    const DeviceRect box = text_box(text, ctm).intersect(clip_box());
    if (box.empty()) return;
    std::uint64_t glyphs = 0;
    bool type3 = false;
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        glyphs += static_cast<std::uint64_t>(span->len);
        fz_font* font = span->font;
        bool isType3 = false;
        guarded(mu_, "cannot read a font",
                [&] { isType3 = fz_font_t3_procs(ctx, font) != nullptr; });
        // A Type 3 font that travels with the job is text like any other.
        DocumentFonts* own = services_.documentFonts.get();
        type3 = type3 || (isType3 && (own == nullptr || !own->takes(font, services_.faces)));
    }
    if (state_needs_flatten() || shape_clips() > 0 || alpha < 1.0f || type3) {
        services_.stats.bitmapGlyphs += glyphs;
        add_flatten(box, glyphs);
        return;
    }
    const std::uint32_t rgb = colorref(cs, colour);
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next)
        text_span(span, ctm, rgb, box);
}

void PageEmitter::stroke_text(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                              fz_colorspace* cs, const float* colour, float alpha) {
    count_call();
    if (ignored()) return;
    fz_rect bounds;
    fz_context* ctx = ctx_;
    guarded(mu_, "cannot read text", [&] { bounds = fz_bound_text(ctx, text, stroke, ctm); });
    const DeviceRect box = device_rect(bounds).intersect(clip_box());
    if (box.empty()) return;
    bool type3 = false;
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        fz_font* font = span->font;
        bool isType3 = false;
        guarded(mu_, "cannot read a font",
                [&] { isType3 = fz_font_t3_procs(ctx, font) != nullptr; });
        type3 = type3 || isType3;
    }
    if (state_needs_flatten() || alpha < 1.0f || type3 || (shape_clips() == 1 && !g_.maskGroups)) {
        add_flatten(box);
        return;
    }
    const std::uint32_t rgb = colorref(cs, colour);
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) continue;
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            fz_path* path = nullptr;
            fz_font* font = span->font;
            const int gid = item.gid;
            guarded(mu_, "cannot outline a glyph",
                    [&] { path = fz_outline_glyph(ctx, font, gid, trm); });
            if (path == nullptr) continue;
            std::vector<Subpath> subpaths;
            guarded(mu_, "cannot outline a glyph", [&] { subpaths = walk_path(ctx, path, ctm); });
            fz_drop_path(ctx, path);
            emit_stroke(subpaths, stroke, ctm, rgb, box);
        }
    }
}

}  // namespace pdf2spool::emitter
