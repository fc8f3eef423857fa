/*
 * Carries a record's pen, brush and draw mode to the page metafile and the PDF page, comparing pen
 * and brush with per-surface caches to skip repeats. apply_pen_and_brush drives both surfaces;
 * choose_paint later paints the PDF path from the cached styles alone, so the record's pen and
 * brush must have been applied before it. save_pdf_state and restore_pdf_state work as a pair that
 * keeps the PDF cache in step with the page's own saved state.
 */
#include "printconv/pagexlate/drawing_state.h"

#include "pdfwriter/pdf.h"
#include "printconv/pagexlate/page_translation.h"

namespace printconv {

namespace emf = platform::emf;

namespace {

constexpr float COLOUR_SCALE = 0.003921569f;  // 1/255

// Red is in the lowest byte: 0x000080FF gives red 1, green about 0.502 and blue 0.
void write_colour(PdfWriter* pdf, std::uint32_t colour, bool fill) {
    const float red = static_cast<float>(colour & 0xFF) * COLOUR_SCALE;
    const float green = static_cast<float>((colour >> 8) & 0xFF) * COLOUR_SCALE;
    const float blue = static_cast<float>((colour >> 16) & 0xFF) * COLOUR_SCALE;
    if (fill) {
        PDF_setrgbcolor_fill(pdf, red, green, blue);
    } else {
        PDF_setrgbcolor_stroke(pdf, red, green, blue);
    }
}

void write_dash(PdfWriter* pdf, std::int16_t style, int dpi) {
    const float u = dash_unit(dpi);
    switch (style) {
        // Solid has to be written too, because an earlier dash pattern otherwise stays in force on
        // the page.
        case spool::PS_SOLID:
            PDF_set_dash_pair(pdf, 0, 0);
            break;
        case spool::PS_DASH:
            PDF_set_dash_pair(pdf, 6 * u, 2 * u);
            break;
        case spool::PS_DOT:
            PDF_set_dash_pair(pdf, u, u);
            break;
        case spool::PS_DASHDOT: {
            // Lengths alternate between drawn and skipped: a dash of 3 units, a gap of 2, a dot of
            // 1 and a gap of 2.
            const float pattern[] = {3 * u, 2 * u, u, 2 * u};
            PDF_set_dash_array(pdf, pattern, 4);
            break;
        }
        case spool::PS_DASHDOTDOT: {
            const float pattern[] = {3 * u, u, u, u, u, u};
            PDF_set_dash_array(pdf, pattern, 6);
            break;
        }
        default:  // a null pen draws nothing; its pattern does not matter
            break;
    }
}

// The pattern a pen draws with: a pen wider than one pixel draws its dashed styles solid, as
// the page images (and Windows) draw them, and an inside-frame pen draws solid.
std::int16_t drawn_style(const spool::Pen& pen) {
    if (pen.style == spool::PS_INSIDEFRAME) return spool::PS_SOLID;
    // A wide null pen must stay PS_NULL, since choose_paint recognises a missing outline by that
    // style.
    if (pen.widthX > 1 && pen.style != spool::PS_NULL) return spool::PS_SOLID;
    return pen.style;
}

// Selects a newly made object and deletes the one made before it (stock objects need no
// deletion). A failed creation leaves the previous object selected.
void replace_object(emf::MetafileDC& dc, emf::GdiObject& current, emf::GdiObject fresh) {
    if (!fresh) return;
    // The new object is selected first, because GDI does not allow an object to be deleted while
    // it is still selected.
    dc.select_object(fresh);
    if (current) dc.delete_object(current);
    current = fresh;
}

void apply_metafile_pen(emf::MetafileDC& dc, MetafileObjectCache& cache, const spool::Pen* pen) {
    if (pen == nullptr) {
        // The key takes the null style, so the next pen with a drawing style differs from it and
        // is created afresh.
        cache.penKey = spool::Pen{0, spool::PS_NULL, 1, 0};
        dc.select_object(emf::GdiObject::stock(emf::StockObject::NULL_PEN));
        if (cache.pen) dc.delete_object(cache.pen);
        cache.pen = {};
        return;
    }
    // A style outside the known range is ignored, and the pen already selected stays in force.
    if (pen->style < 0 || pen->style > spool::PS_INSIDEFRAME) return;
    const spool::Pen& key = cache.penKey;
    if (key.style == pen->style && key.widthX == pen->widthX && key.colour == pen->colour) return;
    cache.penKey = *pen;
    emf::LogPen logPen;
    logPen.style = static_cast<std::uint32_t>(pen->style);
    logPen.width = emf::Point{pen->widthX, pen->widthY};
    logPen.color = pen->colour;
    replace_object(dc, cache.pen, dc.create_pen(logPen));
}

void apply_metafile_brush(emf::MetafileDC& dc, MetafileObjectCache& cache,
                          const spool::Brush& brush) {
    if (brush.style < 0 || brush.style > spool::BS_HATCHED) return;
    if (cache.brushKey == brush) return;
    cache.brushKey = brush;
    emf::LogBrush logBrush;
    logBrush.style = static_cast<std::uint32_t>(brush.style);
    logBrush.color = brush.colour;
    // Widening through 16 unsigned bits prevents sign extension: a hatch of -1 becomes 65535, not
    // 0xFFFFFFFF.
    logBrush.hatch = static_cast<std::uint32_t>(static_cast<std::uint16_t>(brush.hatch));
    replace_object(dc, cache.brush, dc.create_brush_indirect(logBrush));
}

void apply_pdf_pen(PdfWriter* pdf, PdfStateCache& cache, const spool::Pen* pen, int dpi) {
    if (pen == nullptr) {
        // Nothing is written to the page here. Colour and width stay cached because they are still
        // in force, while the next drawing pen finds a different style and writes its dash pattern
        // again.
        cache.penStyle = spool::PS_NULL;
        return;
    }
    if (pen->style < 0 || pen->style > spool::PS_INSIDEFRAME) return;
    // The top byte is dropped before comparing, so two colours that differ only there count as the
    // same.
    const std::uint32_t colour = colour24(pen->colour);
    if (colour != cache.strokeColour) {
        write_colour(pdf, colour, false);
        cache.strokeColour = colour;
    }
    if (pen->widthX != cache.lineWidth) {
        // The writer refuses a width of 0 with a warning; the cache records it all the same.
        PDF_set_line_width(pdf, static_cast<float>(pen->widthX));
        cache.lineWidth = pen->widthX;
    }
    // A wide pen has round ends and corners on the page images; a thin one's ends are too small
    // to tell, so pages without wide pens keep the default.
    if (pen->widthX > 1 && !cache.roundEnds) {
        PDF_set_round_caps_and_joins(pdf);
        cache.roundEnds = true;
    }
    // The style as drawn is compared, not the one in the record: going from a thin solid pen to a
    // wide dashed one writes no pattern.
    const std::int16_t style = drawn_style(*pen);
    if (style != cache.penStyle) {
        write_dash(pdf, style, dpi);
        cache.penStyle = style;
    }
}

void apply_pdf_brush(PdfWriter* pdf, PdfStateCache& cache, const spool::Brush& brush) {
    if (brush.style < 0 || brush.style > spool::BS_HATCHED) return;
    const std::uint32_t colour = colour24(brush.colour);
    if (brush.style == cache.brushStyle && colour == cache.fillColour) return;
    cache.brushStyle = brush.style;
    // A hollow brush's colour is never written, so fillColour keeps naming the one in force on the
    // page. Solid red, hollow blue, then solid red again sets the fill colour at most once.
    if (brush.style != spool::BS_HOLLOW && colour != cache.fillColour) {
        write_colour(pdf, colour, true);
        cache.fillColour = colour;
    }
}

}  // namespace

PdfStateCache save_pdf_state(PdfWriter* pdf, const PdfStateCache& cache) {
    // The returned copy belongs to this save and must be handed to the matching restore; with
    // nested saves, the innermost is restored first.
    PDF_save_state(pdf);
    return cache;
}

void restore_pdf_state(PdfWriter* pdf, PdfStateCache& cache, const PdfStateCache& saved) {
    PDF_restore_state(pdf);
    // Read before the assignment below overwrites them with the values from the time of the save.
    const bool syntheticItalic = cache.syntheticItalic;
    const bool syntheticBold = cache.syntheticBold;
    cache = saved;
    cache.syntheticItalic = syntheticItalic;
    cache.syntheticBold = syntheticBold;
}

float dash_unit(int dpi) {
    // 0.95 mm divided by 25.4 mm per inch gives the factor. At 600 dpi the unit is about 22.44
    // pixels, so a PS_DASH line draws about 134.6 and skips about 44.9.
    return static_cast<float>(dpi * 0.03740157480314961);
}

bool pdf_in_use(const JobContext& job, unsigned targetFlags) {
    // The order matters: pageTranslation is tested before it is dereferenced, so a job without
    // page state simply reports the surface as not in use.
    return (targetFlags & TARGET_PDF) && job.pdf != nullptr && job.pageTranslation &&
           job.pageTranslation->pdfPageOpen;
}

bool metafile_in_use(const JobContext& job, unsigned targetFlags) {
    return (targetFlags & TARGET_METAFILE) && job.pageTranslation &&
           job.pageTranslation->pageMetafileDC != nullptr;
}

void apply_pen_and_brush(JobContext& job, const spool::Pen* pen, const spool::Brush* brush,
                         const spool::DrawMode& mode, int dpi, unsigned targetFlags) {
    PageTranslation& state = page_translation(job);
    if (metafile_in_use(job, targetFlags)) {
        emf::MetafileDC& dc = *state.pageMetafileDC;
        // A null pen is passed on and switches stroking off, whereas a null brush is skipped and
        // leaves the previous brush in force on either surface.
        apply_metafile_pen(dc, state.metafileObjects, pen);
        if (brush != nullptr) apply_metafile_brush(dc, state.metafileObjects, *brush);
        // The draw mode has no cache and is handed to the metafile for each record; the PDF branch
        // does not use it.
        dc.set_rop2(static_cast<std::uint32_t>(static_cast<std::uint16_t>(mode.rop2)));
        dc.set_bk_mode(static_cast<std::uint32_t>(static_cast<std::uint16_t>(mode.backgroundMode)));
        dc.set_bk_color(mode.backgroundColour);
    }
    if (pdf_in_use(job, targetFlags)) {
        apply_pdf_pen(job.pdf, state.pdfState, pen, dpi);
        if (brush != nullptr) apply_pdf_brush(job.pdf, state.pdfState, *brush);
    }
}

void choose_paint(JobContext& job, bool closedShape) {
    PageTranslation& state = page_translation(job);
    const bool stroke = state.pdfState.penStyle != spool::PS_NULL;
    // An open path ignores the brush, and it is dealt with before the mask test, so it is stroked
    // or ended even during a mask replay.
    if (!closedShape) {
        stroke ? PDF_stroke_path(job.pdf) : PDF_path_end(job.pdf);
        return;
    }
    if (state.maskFilter.state == MaskGroupState::ReplayMask) return;
    if (state.pdfState.brushStyle == spool::BS_HOLLOW) {
        stroke ? PDF_stroke_path(job.pdf) : PDF_path_end(job.pdf);
    } else {
        stroke ? PDF_fill_stroke(job.pdf) : PDF_fill(job.pdf);
    }
}

}  // namespace printconv
