#pragma once
// Glyph outlines for the TrueType programs of a document's fonts: a MuPDF path into quadratic
// contours, and the outlines of a Type 3 glyph, so that a Type 3 font can travel with the job as
// a TrueType program like any other: the glyph's procedure is run into a device that keeps its
// filled
// shapes (paths, with the even-odd rule turned into contour directions that the non-zero rule
// of TrueType fills the same way) and its image masks (the bitmaps of old TeX and Ghostscript
// documents), which are traced exactly into rectilinear contours along the pixel edges.

#include <mupdf/fitz.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pdf2spool/truetype_builder.h"

namespace pdf2spool {

// The path through `ctm` (into font units, y up) as closed contours; false when MuPDF fails, an
// allocation fails or a point lies outside what a TrueType glyph holds.
bool outline_path(fz_context* ctx, const fz_path* path, fz_matrix ctm,
                  std::vector<Contour>& contours);

// The contours of a glyph of a font program (not Type 3), in font units (a thousandth of the em,
// y up): TrueType glyphs as the font draws them, unhinted, others as MuPDF outlines them. False
// when MuPDF cannot outline it or it reaches outside what a TrueType glyph holds.
bool outline_glyph(fz_context* ctx, fz_font* font, int gid, std::vector<Contour>& contours);

// The contours of Type 3 glyph `gid`, in font units (a thousandth of the em, y up). False when the
// glyph draws anything else (strokes, shadings, colour images, text) or MuPDF fails: such a font
// stays as it is drawn today.
bool outline_type3_glyph(fz_context* ctx, fz_font* font, int gid, std::vector<Contour>& contours);

// The boundary of the set pixels of a bitmap (`width` x `height`, row 0 first, one byte a pixel,
// non-zero set), as closed rectilinear contours through pixel corners (x right, y down), the set
// pixels on the right of each contour's direction: outer boundaries and holes come out turning
// opposite ways. Corners where only diagonal pixels meet are kept apart.
std::vector<std::vector<std::pair<int, int>>> trace_bitmap(std::span<const std::uint8_t> pixels,
                                                           int width, int height);

}  // namespace pdf2spool
