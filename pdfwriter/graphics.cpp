// The graphics operators: one content line each, written straight into the output buffer.
// The writer checks arguments (refusing bad ones with a warning and writing nothing) but does
// not track the graphics state: well-formed paths and balanced q/Q are the caller's business.

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

// The numbers, each followed by a blank, then the operator text.
void write_operator(PdfWriter* pdf, std::initializer_list<float> values, std::string_view op) {
    // The line is composed through a moving pointer in the space reserve() hands out, and counts
    // as output only once commit() gets the end pointer. The values {72, 720} with "m\n" come out
    // as "72 720 m".
    char* p = pdf->out.reserve();
    for (float value : values) {
        p = put_real(p, value);
        *p++ = ' ';
    }
    p = put_text(p, op.data(), op.size());
    pdf->out.commit(p);
}

// Path, painting, clipping, transformation and state operators leave a text object first.
void leave_text(PdfWriter* pdf) {
    // PDF allows path construction, q, Q and cm only outside BT ... ET, so the callers end an open
    // text object here before writing. In any other contents state this does nothing.
    if (pdf->contentsState == CONTENTS_TEXT) PDF_end_text_object(pdf);
}

// The small excess over 1 lets rounding noise through: put_real keeps four significant digits, so
// 1.00001 is still written as 1. The comparison is made in double, which keeps the limit from
// being rounded to a float.
bool is_colour_value(float value) {
    double v = value;
    return v >= 0.0 && v <= 1.00001;  // false for not-a-number
}

// The tests are negated so that not-a-number fails the first one and gives INT_MIN; converting it,
// or a value outside the range of int, would be undefined. INT_MAX becomes 2^31 as a float, so
// whatever lies below it fits. A dash value of -2.7 is reported as -2.
int truncate_to_int(float value) {
    if (!(value > static_cast<float>(INT_MIN))) return INT_MIN;
    if (!(value < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

// q saves the viewer's graphics state only. The writer's own fillRule is not saved, so a rule set
// after this call stays in force after PDF_restore_state.
void PDF_save_state(PdfWriter* pdf) {
    leave_text(pdf);
    pdf->out.put("q\n");
}

void PDF_restore_state(PdfWriter* pdf) {
    leave_text(pdf);
    pdf->out.put("Q\n");
}

void PDF_concat_matrix(PdfWriter* pdf, float a, float b, float c, float d, float e, float f) {
    leave_text(pdf);
    write_operator(pdf, {a, b, c, d, e, f}, "cm\n");
}

// A pure translation: 72 and 720 give "1 0 0 1 72 720 cm". cm multiplies onto the matrix in force,
// so successive moves add up, measured along the current axes.
void PDF_move_origin(PdfWriter* pdf, float tx, float ty) {
    leave_text(pdf);
    char* p = pdf->out.reserve();
    p = put_text(p, "1 0 0 1 ");
    p = put_real(p, tx);
    *p++ = ' ';
    p = put_real(p, ty);
    p = put_text(p, " cm\n");
    pdf->out.commit(p);
}

void PDF_scale_axes(PdfWriter* pdf, float sx, float sy) {
    leave_text(pdf);
    char* p = pdf->out.reserve();
    p = put_real(p, sx);
    p = put_text(p, " 0 0 ");
    p = put_real(p, sy);
    p = put_text(p, " 0 0 cm\n");
    pdf->out.commit(p);
}

// There is no leave_text here, nor for line width, caps and joins: PDF lets these state operators
// stand inside a text object. The values 3 and 2 give "[3 2] 0 d".
void PDF_set_dash_pair(PdfWriter* pdf, float on, float off) {
    if (on < 0 || off < 0) {
        warn(pdf, "Negative dash value %f, %f", on, off);
        return;
    }
    // PDF does not accept a dash array whose values are all zero, so this pair becomes the empty
    // array, a solid line.
    if (on == 0 && off == 0) {
        pdf->out.put("[] 0 d\n");
        return;
    }
    char* p = pdf->out.reserve();
    *p++ = '[';
    p = put_real(p, on);
    *p++ = ' ';
    p = put_real(p, off);
    p = put_text(p, "] 0 d\n");
    pdf->out.commit(p);
}

// Fewer than two values mean a solid line: a single value is dropped, not written as an even
// pattern. These counts return before values is looked at, so it may then be null.
void PDF_set_dash_array(PdfWriter* pdf, const float* values, int count) {
    if (count == 0 || count == 1) {
        pdf->out.put("[] 0 d\n");
        return;
    }
    if (count < 0) {
        warn(pdf, "Negative dash array length %d", count);
        return;
    }
    if (values == nullptr) raise_fatal(pdf, PDF_VALUE_ERROR, "Null dash array");
    // The whole array is checked before the bracket is written; a refusal halfway through would
    // otherwise leave an unfinished operator in the content stream.
    for (int i = 0; i < count; ++i) {
        if (values[i] < 0) {
            warn(pdf, "Negative dash value %d", truncate_to_int(values[i]));
            return;
        }
    }
    pdf->out.put("[");
    for (int i = 0; i < count; ++i) {
        // Each value gets its own reservation because count has no upper bound. The values {4, 2,
        // 1} come out as "[4 2 1 ] 0 d".
        char* p = pdf->out.reserve();
        p = put_real(p, values[i]);
        *p++ = ' ';
        pdf->out.commit(p);
    }
    pdf->out.put("] 0 d\n");
}

void PDF_set_line_width(PdfWriter* pdf, float width) {
    // Written as a negated test so that not-a-number is refused together with zero and negative
    // widths.
    if (!(width > 0)) {
        warn(pdf, "Bogus line width %f", width);
        return;
    }
    write_operator(pdf, {width}, "w\n");
}

void PDF_set_round_caps_and_joins(PdfWriter* pdf) {
    pdf->out.put("1 J\n1 j\n");
}

// Nothing is written: PDF chooses the rule by the operator used, so the name is only remembered
// for the fill and clip functions below and holds until the next call. It must match exactly.
void PDF_set_fill_rule(PdfWriter* pdf, const char* name) {
    if (name == nullptr) raise_fatal(pdf, PDF_VALUE_ERROR, "Null name for fill rule");
    if (std::strcmp(name, "winding") == 0) {
        pdf->fillRule = FILL_WINDING;
    } else if (std::strcmp(name, "evenodd") == 0) {
        pdf->fillRule = FILL_EVENODD;
    } else {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bogus fill rule '%s'", name);
    }
}

void PDF_path_move(PdfWriter* pdf, float x, float y) {
    leave_text(pdf);
    write_operator(pdf, {x, y}, "m\n");
}

void PDF_path_line(PdfWriter* pdf, float x, float y) {
    leave_text(pdf);
    write_operator(pdf, {x, y}, "l\n");
}

void PDF_path_curve(PdfWriter* pdf, float x1, float y1, float x2, float y2, float x3, float y3) {
    leave_text(pdf);
    // A second control point on the end point is the shorter "y" form.
    if (x2 == x3 && y2 == y3) {
        // The y operator takes the end point as its second control point as well, which saves two
        // numbers. The test is exact, so points that nearly coincide are written in full.
        write_operator(pdf, {x1, y1, x3, y3}, "y\n");
    } else {
        write_operator(pdf, {x1, y1, x2, y2, x3, y3}, "c\n");
    }
}

void PDF_path_rect(PdfWriter* pdf, float x, float y, float width, float height) {
    leave_text(pdf);
    write_operator(pdf, {x, y, width, height}, "re\n");
}

// For a clip or paint operator on the same line: "0 0 612 792 re W n".
void PDF_path_rect_inline(PdfWriter* pdf, float x, float y, float width, float height) {
    leave_text(pdf);
    write_operator(pdf, {x, y, width, height}, "re ");
}

void PDF_path_close(PdfWriter* pdf) {
    leave_text(pdf);
    pdf->out.put("h\n");
}

void PDF_path_end(PdfWriter* pdf) {
    leave_text(pdf);
    pdf->out.put("n\n");
}

void PDF_stroke_path(PdfWriter* pdf) {
    leave_text(pdf);
    pdf->out.put("S\n");
}

void PDF_fill(PdfWriter* pdf) {
    leave_text(pdf);
    if (pdf->fillRule == FILL_EVENODD) {
        pdf->out.put("f*\n");
    } else {
        pdf->out.put("f\n");
    }
}

void PDF_fill_stroke(PdfWriter* pdf) {
    leave_text(pdf);
    if (pdf->fillRule == FILL_EVENODD) {
        pdf->out.put("B*\n");
    } else {
        pdf->out.put("B\n");
    }
}

// W only marks the current path for clipping. The clip takes effect with the path-painting
// operator that has to follow, for example from PDF_path_end; PDF_clip_end writes both at once.
void PDF_clip(PdfWriter* pdf) {
    leave_text(pdf);
    if (pdf->fillRule == FILL_EVENODD) {
        pdf->out.put("W*\n");
    } else {
        pdf->out.put("W\n");
    }
}

void PDF_clip_end(PdfWriter* pdf) {
    leave_text(pdf);
    if (pdf->fillRule == FILL_EVENODD) {
        pdf->out.put("W* n\n");
    } else {
        pdf->out.put("W n\n");
    }
}

void PDF_setgray_fill(PdfWriter* pdf, float gray) {
    if (!is_colour_value(gray)) {
        warn(pdf, "Bogus gray value (%f) in PDF_setgray_fill", gray);
        return;
    }
    write_operator(pdf, {gray}, "g\n");
}

void PDF_setgray_stroke(PdfWriter* pdf, float gray) {
    if (!is_colour_value(gray)) {
        warn(pdf, "Bogus gray value (%f) in PDF_setgray_stroke", gray);
        return;
    }
    write_operator(pdf, {gray}, "G\n");
}

void PDF_setgray(PdfWriter* pdf, float gray) {
    // Both calls below check again; testing here first gives one warning with this function's name
    // instead of two with theirs.
    if (!is_colour_value(gray)) {
        warn(pdf, "Bogus gray value (%f) in PDF_setgray", gray);
        return;
    }
    PDF_setgray_stroke(pdf, gray);
    PDF_setgray_fill(pdf, gray);
}

void PDF_setrgbcolor_fill(PdfWriter* pdf, float red, float green, float blue) {
    if (!is_colour_value(red) || !is_colour_value(green) || !is_colour_value(blue)) {
        warn(pdf, "Bogus color value (%f/%f/%f) in PDF_setrgbcolor_fill", red, green, blue);
        return;
    }
    // Equal parts are written in the shorter gray form, so 0.5, 0.5, 0.5 becomes "0.5 g". The
    // value has already passed the range test, so the gray function cannot refuse it.
    if (red == green && green == blue) {
        PDF_setgray_fill(pdf, red);
        return;
    }
    write_operator(pdf, {red, green, blue}, "rg\n");
}

void PDF_setrgbcolor_stroke(PdfWriter* pdf, float red, float green, float blue) {
    if (!is_colour_value(red) || !is_colour_value(green) || !is_colour_value(blue)) {
        warn(pdf, "Bogus color value (%f/%f/%f) in PDF_setrgbcolor_stroke", red, green, blue);
        return;
    }
    if (red == green && green == blue) {
        PDF_setgray_stroke(pdf, red);
        return;
    }
    write_operator(pdf, {red, green, blue}, "RG\n");
}

void PDF_setrgbcolor(PdfWriter* pdf, float red, float green, float blue) {
    // All three parts are checked before either colour is written, so a refusal leaves both fill
    // and stroke as they were.
    if (!is_colour_value(red) || !is_colour_value(green) || !is_colour_value(blue)) {
        warn(pdf, "Bogus color value (%f/%f/%f) in PDF_setrgbcolor", red, green, blue);
        return;
    }
    if (red == green && green == blue) {
        PDF_setgray(pdf, red);
        return;
    }
    PDF_setrgbcolor_fill(pdf, red, green, blue);
    PDF_setrgbcolor_stroke(pdf, red, green, blue);
}
