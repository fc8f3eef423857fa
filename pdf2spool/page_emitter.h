#pragma once
// One page of the document turned into drawing records. MuPDF runs the page through a device of
// ours; each call becomes the records a printer driver would have received for it: text that can
// stay text as text records with per-character advances, other text as filled glyph outlines,
// fills as polygons, strokes as polylines or Bezier runs with a pen, opaque upright images as
// 24-bit bitmaps, rectangular clips as the records' clip rectangles and a single clip path over
// vector content as a mask group. What the records cannot express (shadings, transparency, soft
// masks, masked or turned images, other clips) is flattened: the page as drawn so far, rendered
// by MuPDF over the object's area at 300 dpi, becomes a bitmap record at that point.

#include <mupdf/fitz.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf2spool/colour.h"
#include "pdf2spool/document_fonts.h"
#include "pdf2spool/glyph_advances.h"
#include "pdf2spool/mupdf_context.h"
#include "pdf2spool/text_faces.h"
#include "printconv/spool/spool_writer.h"

namespace pdf2spool {

// How much of the document's text stayed text.
struct TextStats {
    std::uint64_t textGlyphs = 0;     // in text records
    std::uint64_t outlineGlyphs = 0;  // drawn as filled or stroked outlines
    std::uint64_t bitmapGlyphs = 0;   // inside flattened areas
    std::uint64_t flattenedAreas = 0;
};

// What all pages share.
struct PageServices {
    // The advances of the document's glyphs (made before documentFonts, which measures with
    // them).
    std::unique_ptr<GlyphAdvances> advances;
    // The document's fonts that travel with the job (none: every font is an installed face or
    // outlines).
    std::unique_ptr<DocumentFonts> documentFonts;
    FaceMapper faces;
    FaceCache realised;
    CodePageTable codePage;
    ColourConverter colours;
    TextStats stats;
};

struct PageGeometry {
    int width = 0;  // device pixels
    int height = 0;
    int dpi = 600;
    fz_matrix ctm;  // page space to device pixels
    // Clip paths over vector content as mask groups (only the PDF output understands them);
    // otherwise such content is flattened.
    bool maskGroups = true;
    // After this many flattened areas the rest of the page is flattened as one.
    int maxFlattens = 24;
    // The resolution flattened areas are rendered at, at most the page's.
    int flattenDpi = 300;
};

// Writes the page's drawing records (not its page begin and end) to `out`.
void emit_page(MupdfContext& mu, fz_page* page, const PageGeometry& geometry,
               PageServices& services, printconv::spool::SpoolWriter& out);

}  // namespace pdf2spool
