#pragma once
// The arithmetic of placing a text record's characters in the PDF: the TJ array that reproduces
// the application's advances, the text's box for the clip test, and the text matrix. Pure
// functions over the record and the font slot's metrics, so they can be checked number by
// number.

#include <cstdint>
#include <span>
#include <string>

#include "pdfwriter/fonts.h"
#include "printconv/spool/drawing_records.h"

namespace printconv {

// The characters the record draws: up to its first NUL.
std::span<const std::uint8_t> drawn_characters(const spool::TextRecord& text);

// The TJ array of a record with advances: body is the text between "[" and "]" ("(...) -40
// (...)", each piece a PDF literal string: a tab as four blanks, parentheses and backslash
// escaped); used says whether any adjustment was written (without one, plain Tj shows the text);
// startAdjustment is the first character's adjustment in thousandths of the em, which moves the
// start point instead of being written.
struct TjArray {
    std::string body;
    bool used = false;
    long startAdjustment = 0;
};

// The font's view that the adjustments need: widths of the 256 codes in thousandths of the em and
// the side-bearing table (null for fonts without one).
struct SlotWidths {
    const int* widths = nullptr;  // 256 entries
    const pdfwriter::SideBearing* sideBearings = nullptr;
};

// For a font size of at least one device pixel; each advance is centred over its glyph, a
// shortfall is taken from the glyph's side bearings, and adjustments of one device pixel or less
// are carried to the next character instead of being written.
TjArray build_tj_array(std::span<const std::uint8_t> characters, const spool::TextRecord& text,
                       float size, const SlotWidths& slot, float horizontalScale);

// The angle of the baseline, as the PDF output turns it: exact for multiples of 90 degrees.
struct Rotation {
    float cos = 1.0f;
    float sin = 0.0f;
};
Rotation rotation_of(std::int32_t tenthsOfDegree);

// Sum of the characters' advances with character and break extra; without advances in the
// record, each character's width in the font at the size, rounded.
long text_extent(std::span<const std::uint8_t> characters, const spool::TextRecord& text,
                 float size, const int* widths, float horizontalScale);

// The box of the text's cells from the origin along the baseline, corners in order (inclusive).
spool::Rect text_box(const spool::TextRecord& text, long extent, Rotation rotation);

// The text matrix: scale, rotation and the synthetic-italic shear, the origin moved from the
// cell top to the baseline (and by the start shift along it); the negative m22 undoes the page's
// flipped y axis.
struct TextMatrix {
    float a, b, c, d, e, f;
};
TextMatrix text_matrix(const spool::TextRecord& text, Rotation rotation, float horizontalScale,
                       bool syntheticItalic, float startShift);

// A rectangle of four zeros in a text record stands for none, as in the bitmap records: a driver
// that was handed no rectangle stores zeros, and no text is clipped to, or backed by, the one
// pixel at the origin. Without an opaque rectangle the engine ignores ETO_OPAQUE and ETO_CLIPPED.
bool has_clip_rect(const spool::TextRecord& text);
bool has_opaque_rect(const spool::TextRecord& text);
bool fills_opaque_rect(const spool::TextRecord& text);     // ETO_OPAQUE with a rectangle
bool clips_to_opaque_rect(const spool::TextRecord& text);  // ETO_CLIPPED with a rectangle

// The rectangle the record's text is clipped to (D): the clip rectangle, with ETO_CLIPPED only
// where it meets the opaque rectangle.
spool::Rect effective_clip(const spool::TextRecord& text);

// Inclusive rectangles.
bool rect_overlaps(const spool::Rect& a, const spool::Rect& b);
bool rect_contains(const spool::Rect& outer, const spool::Rect& inner);
spool::Rect rect_intersection(const spool::Rect& a, const spool::Rect& b);

}  // namespace printconv
