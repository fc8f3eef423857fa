// Writes the round-trip corpus of brevilo-pdf2spool: small PDF documents made with cairo's PDF
// surface (and one written by hand for the standard fonts, which cairo always embeds), each
// showing one kind of content the converter maps. make-corpus runs it and turns one page.
//
// make_corpus DIR

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/jpeg_builder.h"
#include "tests/support/minimal_pdf.h"

namespace {

// Builds a set of small PDFs, one function per document, each opening with its own drawing surface
// or object list and ending with the file written to disk. Most go through Doc, which pairs a
// cairo context with a PDF surface and completes the file in its destructor, so a document is
// whole once its function returns. The others assemble PDF objects as text and hand them to
// minimal_pdf, with object numbers that follow from the order of insertion. The functions share
// the sample lines and the helpers but no mutable state, so main can run them in any order.
// Arguments choose between the whole set and a single long benchmark document.
constexpr double A4_W = 595.276, A4_H = 841.89;

// Owns one PDF file while it is being drawn. Callers draw through `cr` and end each page with
// cairo_show_page; `surface` is needed only for calls on the file itself, such as a change of page
// size. Sizes are in points, and y runs downward from the top edge as usual in cairo.
struct Doc {
    cairo_surface_t* surface;
    cairo_t* cr;
    Doc(const std::string& path, double w = A4_W, double h = A4_H) {
        surface = cairo_pdf_surface_create(path.c_str(), w, h);
        // Has to come before any drawing. PDF 1.4 already has transparency, so groups and alpha
        // can be written as such, and it predates object streams, so page dictionaries stand in
        // the file as plain objects.
        cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
        cr = cairo_create(surface);
    }
    // The context goes first because it holds a reference to the surface. Finishing writes what is
    // still outstanding, such as fonts and the cross-reference table, so anything the drawing
    // refers to must live until here.
    ~Doc() {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
};

// Selects by family name, so the face that ends up in the PDF depends on the fonts installed: a
// missing family is replaced by a substitute, not reported. The choice stays in force for later
// text calls until it is changed or a cairo_restore undoes it.
void font(cairo_t* cr, const char* face, double size, bool bold = false, bool italic = false) {
    cairo_select_font_face(cr, face, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// x and y give the left end of the baseline, not the top of the line, so text at y = 60 with size
// 20 reaches up to roughly y = 45.
void text(cairo_t* cr, double x, double y, const char* utf8) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8);
}

// Must keep at least six entries: rotated_document and manual_document index it with a literal 6,
// while text_document walks whatever is there.
const char* const LOREM[] = {
    "Invoices, delivery notes and reminders leave the office as PDF files every day.",
    "Each line of this document is set in one face, at one size, with its own spacing,",
    "so that a converter that loses a glyph position or a character shows it at once.",
    "Numbers matter most: 1,234.56 EUR; 7.5% VAT; order 4711-0815; due 2026-12-31.",
    "Punctuation too: (brackets) [squares] {braces} \"quotes\" 'apostrophes' & ampersands.",
    "Accents of the system code page: Grüße aus Köln, déjà vu, señor, naïve, Æsop, Øre.",
};

void text_document(const std::string& dir) {
    Doc d(dir + "/text.pdf");
    struct Face {
        const char* name;
        bool bold, italic;
        double size;
    };
    // The order matters at the foot of the page. The first seven faces bring y from 90 to about
    // 748, so the last one gets only four of its six lines before the limit at 791.89 stops it; a
    // larger size earlier in the list pushes out more.
    const Face faces[] = {
        {"Liberation Sans", false, false, 11},  {"Liberation Sans", true, false, 11},
        {"Liberation Serif", false, false, 12}, {"Liberation Serif", false, true, 12},
        {"Liberation Mono", false, false, 10},  {"DejaVu Sans", false, false, 9},
        {"Liberation Serif", true, true, 14},   {"DejaVu Serif", false, false, 10},
    };
    for (int page = 0; page < 2; ++page) {
        double y = 60;
        cairo_set_source_rgb(d.cr, 0, 0, 0);
        font(d.cr, "Liberation Sans", 20, true);
        text(d.cr, 56, y, page == 0 ? "Multi-font text" : "Multi-font text, page 2");
        y += 30;
        for (const auto& f : faces) {
            font(d.cr, f.name, f.size, f.bold, f.italic);
            for (const char* line : LOREM) {
                text(d.cr, 56, y, line);
                // Line spacing is 1.3 times the size, 14.3 points for an 11 point face. The limit
                // is tested after the line is drawn, so y may pass it but no line starts below it,
                // which keeps the footer at A4_H - 30 clear.
                y += f.size * 1.3;
                if (y > A4_H - 50) break;
            }
            y += 6;
            if (y > A4_H - 50) break;
        }
        cairo_set_source_rgb(d.cr, 0.1, 0.2, 0.6);
        font(d.cr, "Liberation Sans", 9);
        text(d.cr, 56, A4_H - 30, page == 0 ? "Page 1 of 2" : "Page 2 of 2");
        cairo_show_page(d.cr);
    }
}

void vector_document(const std::string& dir) {
    Doc d(dir + "/vector.pdf");
    cairo_t* cr = d.cr;
    // Filled rectangles and a frame.
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    cairo_rectangle(cr, 60, 60, 120, 80);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.5, 0.1);
    cairo_set_line_width(cr, 4);
    cairo_rectangle(cr, 220, 60, 120, 80);
    cairo_stroke(cr);
    // Circle and ellipse (curves).
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.8);
    cairo_arc(cr, 440, 100, 45, 0, 2 * M_PI);
    cairo_fill(cr);
    // The scale applies only while the path is built, which turns the radius of 40 into an ellipse
    // of 64 by 40. cairo_restore keeps the path but drops the scale, so the stroke that follows
    // has an even width of 6; stroking before the restore would make the sides 1.6 times as thick
    // as the top.
    cairo_save(cr);
    cairo_translate(cr, 120, 240);
    cairo_scale(cr, 1.6, 1);
    cairo_arc(cr, 0, 0, 40, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.9, 0.6, 0.0);
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);
    // A ring: even-odd fill with a hole.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cr, 300, 240, 55, 0, 2 * M_PI);
    // Without a new sub-path the second arc would be joined to the end of the first by a straight
    // line. Both arcs run the same way round, so the hole comes from the even-odd rule alone.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 300, 240, 30, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.5, 0.0, 0.5);
    cairo_fill(cr);
    // A star: nonzero winding (filled centre).
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (int i = 0; i < 5; ++i) {
        // Starts at the top and steps by 144 degrees, two fifths of a turn, so each line skips a
        // corner and the five lines cross. The pentagon in the middle is wound round twice and is
        // therefore filled under the winding rule.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        const double x = 460 + 60 * std::cos(a), y = 245 + 60 * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.0, 0.6, 0.6);
    cairo_fill(cr);
    // Dashed and thick lines, a Bezier curve.
    const double dash[] = {12, 6};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 60, 340);
    cairo_line_to(cr, 530, 340);
    cairo_stroke(cr);
    // A count of zero turns dashing off; otherwise the thick line, the curve and the grid would be
    // dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 10);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, 60, 380);
    cairo_line_to(cr, 530, 380);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0.8, 0.2, 0.4);
    cairo_move_to(cr, 60, 520);
    cairo_curve_to(cr, 160, 400, 300, 640, 530, 440);
    cairo_stroke(cr);
    // A table grid of hairlines, as invoices have.
    cairo_set_line_width(cr, 0.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Nine horizontal and five vertical lines collect in one path and are stroked together at the
    // end. The columns are 117.5 wide, so the fifth line falls at 60 + 4 * 117.5 = 530, the right
    // end of the rows; the last row lies at 580 + 8 * 22 = 756.
    for (int r = 0; r <= 8; ++r) {
        cairo_move_to(cr, 60, 580 + r * 22);
        cairo_line_to(cr, 530, 580 + r * 22);
    }
    for (int c = 0; c <= 4; ++c) {
        cairo_move_to(cr, 60 + c * 117.5, 580);
        cairo_line_to(cr, 60 + c * 117.5, 580 + 8 * 22);
    }
    cairo_stroke(cr);
    cairo_show_page(cr);
}

// Red grows to the right, green downward, and blue alternates between 0 and 200 in tiles of 16
// pixels, so a flip, a swap of channels or a shift is visible. At (120, 80) of a 240 x 160 image
// red and green are 127 and blue is 0; the grey version takes their mean, 84. The caller owns the
// surface returned.
cairo_surface_t* test_image(int w, int h, bool grey) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are `stride` bytes apart, which cairo chooses and which may exceed 4 * w, so
            // the row is found in bytes before the pointer counts pixels. RGB24 keeps each pixel
            // in a native 32-bit word with red in bits 16 to 23, hence the shifts instead of
            // single bytes.
            auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
            const int r = (x * 255) / w, g = (y * 255) / h, b = ((x / 16 + y / 16) % 2) * 200;
            const int v = (r + g + b) / 3;
            *px = grey ? (v << 16 | v << 8 | v) : (r << 16 | g << 8 | b);
        }
    // cairo must be told that the pixels were changed behind its back, or it may go on using what
    // it knew of the surface before.
    cairo_surface_mark_dirty(img);
    return img;
}

void image_document(const std::string& dir) {
    Doc d(dir + "/images.pdf");
    cairo_t* cr = d.cr;
    cairo_surface_t* colour = test_image(240, 160, false);
    cairo_surface_t* grey = test_image(128, 128, true);
    cairo_save(cr);
    cairo_translate(cr, 60, 60);
    cairo_set_source_surface(cr, colour, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Scaled up, and in a second size.
    cairo_save(cr);
    cairo_translate(cr, 330, 60);
    cairo_scale(cr, 1.5, 1.5);
    cairo_set_source_surface(cr, grey, 0, 0);
    // The filter belongs to the source pattern, and cairo_set_source_surface makes a new pattern,
    // so it has to be set after that call and again for every image. Nearest asks for hard pixel
    // edges instead of smoothing when the image is enlarged.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 60, 300);
    cairo_scale(cr, 2.0, 1.0);
    cairo_set_source_surface(cr, colour, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Sans", 12);
    text(cr, 60, 500, "Images: RGB 240 x 160, grey 128 x 128 scaled 1.5, RGB stretched 2 x 1.");
    // Gives up only this function's references; cairo holds its own for as long as the page still
    // needs the pixels.
    cairo_surface_destroy(colour);
    cairo_surface_destroy(grey);
    cairo_show_page(cr);
}

// A cairo image surface that a PDF embeds as the given JPEG data (DCTDecode), not as its pixels.
cairo_surface_t* jpeg_surface(int width, int height, const std::vector<std::uint8_t>& jpeg,
                              const std::function<brevilo_test::JpegPixel(int, int)>& pixel) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // `pixel` must describe the same picture as `jpeg`: a back end that cannot embed the
            // JPEG draws these pixels instead.
            const brevilo_test::JpegPixel p = pixel(x, y);
            *reinterpret_cast<std::uint32_t*>(data + y * stride + 4 * x) =
                static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b);
        }
    cairo_surface_mark_dirty(img);
    // cairo keeps the pointer, not a copy, and reads the data when it writes the page, by which
    // time the caller's temporary JPEG is gone. The heap copy belongs to the surface, whose
    // callback deletes it when the data is released. It is attached after the pixels are complete,
    // as it stands for their final state.
    auto* copy = new std::vector<std::uint8_t>(jpeg);
    cairo_surface_set_mime_data(
        img, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
        [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
    return img;
}

// JPEG images: upright in colour and grey (they travel as the JPEGs they are), mirrored, and a
// progressive one (both decoded on the way).
void jpeg_document(const std::string& dir) {
    Doc d(dir + "/jpeg-images.pdf");
    cairo_t* cr = d.cr;
    const auto colourPixel = [](int x, int y) {
        return brevilo_test::JpegPixel{static_cast<std::uint8_t>(x * 255 / 240),
                                       static_cast<std::uint8_t>(y * 255 / 160),
                                       static_cast<std::uint8_t>((x / 20 + y / 20) % 2 * 200)};
    };
    const auto greyPixel = [](int x, int y) {
        // The sum x + y runs from 0 to 254 in a 128 x 128 image, so the division by 254 makes the
        // diagonal ramp span exactly 0 to 255.
        const auto v = static_cast<std::uint8_t>((x + y) * 255 / 254);
        return brevilo_test::JpegPixel{v, v, v};
    };
    cairo_surface_t* colour =
        jpeg_surface(240, 160, brevilo_test::make_jpeg(240, 160, colourPixel), colourPixel);
    cairo_surface_t* grey =
        jpeg_surface(128, 128, brevilo_test::make_jpeg(128, 128, greyPixel, 1), greyPixel);
    cairo_surface_t* progressive = jpeg_surface(
        240, 160, brevilo_test::make_jpeg(240, 160, colourPixel, 3, true), colourPixel);
    // Scales about the image's top left corner after moving it to (x, y). With sx = -1 the image
    // extends to the left of x, so the mirrored one placed at 300 covers 60 to 300 and does not
    // touch the next at 330.
    const auto place = [&](cairo_surface_t* img, double x, double y, double sx, double sy) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    place(colour, 60, 60, 1, 1);
    place(grey, 330, 60, 1.5, 1.5);
    place(colour, 300, 300, -1, 1);
    place(progressive, 330, 300, 1, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Sans", 12);
    text(cr, 60, 500, "JPEG images: colour, grey scaled 1.5, colour mirrored, progressive.");
    cairo_surface_destroy(colour);
    cairo_surface_destroy(grey);
    cairo_surface_destroy(progressive);
    cairo_show_page(cr);
}

void clip_document(const std::string& dir) {
    Doc d(dir + "/clip.pdf");
    cairo_t* cr = d.cr;
    // A rectangular clip over stripes.
    cairo_save(cr);
    cairo_rectangle(cr, 60, 60, 200, 120);
    cairo_clip(cr);
    for (int i = 0; i < 20; ++i) {
        cairo_set_source_rgb(cr, i % 2 ? 0.9 : 0.2, 0.3, i % 2 ? 0.2 : 0.9);
        // The stripes cover x 20 to 420 and y 40 to 220, beyond the clip of 60 to 260 by 60 to 180
        // on all four sides, so a lost clip shows at once.
        cairo_rectangle(cr, 20 + i * 20, 40, 20, 180);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // A circular clip over stripes and a stroke.
    cairo_save(cr);
    cairo_arc(cr, 420, 130, 80, 0, 2 * M_PI);
    cairo_clip(cr);
    for (int i = 0; i < 12; ++i) {
        cairo_set_source_rgb(cr, 0.1, i % 2 ? 0.7 : 0.2, 0.3);
        cairo_rectangle(cr, 330 + i * 16, 40, 16, 180);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 8);
    // Both ends lie outside the circle, about 120 from its centre against a radius of 80, so the
    // clip shapes the ends of the stroke as well.
    cairo_move_to(cr, 330, 50);
    cairo_line_to(cr, 510, 210);
    cairo_stroke(cr);
    cairo_restore(cr);
    // Text under a clip path (the converter flattens it) and outside.
    cairo_save(cr);
    // The upper edge slopes from y = 300 at the left to y = 260 at the right, so the clip cannot
    // be reduced to a rectangle.
    cairo_move_to(cr, 60, 300);
    cairo_line_to(cr, 300, 260);
    cairo_line_to(cr, 300, 360);
    cairo_line_to(cr, 60, 360);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    font(cr, "Liberation Serif", 28, true);
    text(cr, 60, 330, "Clipped text");
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Sans", 12);
    text(cr, 60, 420, "A rectangular clip, a circular clip over stripes, a clip over text.");
    cairo_show_page(cr);
}

void transparency_document(const std::string& dir) {
    Doc d(dir + "/transparency.pdf");
    cairo_t* cr = d.cr;
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Sans", 14);
    text(cr, 60, 60, "A transparency group, a translucent fill and a gradient.");
    // Background to show through.
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
    cairo_rectangle(cr, 60, 100, 300, 60);
    cairo_fill(cr);
    // A group painted at 50 %.
    cairo_push_group(cr);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    cairo_arc(cr, 160, 160, 60, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.8, 0.1);
    cairo_rectangle(cr, 180, 120, 120, 90);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.5);
    // A translucent fill.
    cairo_set_source_rgba(cr, 1.0, 0.8, 0.0, 0.6);
    // Begins at x = 320 while the blue bar ends at 360, so part of the fill lies over colour and
    // the rest over bare paper.
    cairo_rectangle(cr, 320, 90, 180, 140);
    cairo_fill(cr);
    // A linear gradient (a shading).
    cairo_pattern_t* grad = cairo_pattern_create_linear(60, 0, 500, 0);
    cairo_pattern_add_color_stop_rgb(grad, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(grad, 1, 0.1, 0.2, 0.5);
    cairo_set_source(cr, grad);
    cairo_rectangle(cr, 60, 300, 440, 80);
    cairo_fill(cr);
    cairo_pattern_destroy(grad);
    // Opaque text after it all stays text.
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Serif", 12);
    text(cr, 60, 420, "Text after the transparent objects stays text.");
    cairo_show_page(cr);
}

void rotated_document(const std::string& dir) {
    // Page 1 is turned by a /Rotate entry afterwards (make-corpus); page 2 is A5 landscape, so
    // the page size changes twice; page 2 also has text at an angle.
    Doc d(dir + "/rotated-unturned.pdf");
    cairo_t* cr = d.cr;
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "Liberation Sans", 16, true);
    text(cr, 60, 80, "A page turned by 90 degrees");
    font(cr, "Liberation Serif", 12);
    for (int i = 0; i < 6; ++i)
        text(cr, 60, 120 + i * 18, LOREM[i]);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 50, 50, 495, 260);
    cairo_stroke(cr);
    cairo_show_page(cr);
    // Applies to the page about to begin, so it must follow cairo_show_page and precede the first
    // drawing on the new page. Colour and font carry over from page 1; only the page contents
    // start afresh.
    cairo_pdf_surface_set_size(d.surface, 595.276, 419.528);
    font(cr, "Liberation Sans", 14);
    text(cr, 60, 60, "A5 landscape with text at an angle");
    cairo_save(cr);
    cairo_translate(cr, 120, 330);
    // With y pointing down, positive angles turn clockwise, so minus 30 degrees makes the line
    // climb to the right and plus 90 degrees further on makes it run down the page. Moving to the
    // start first lets the text be drawn at (0, 0).
    cairo_rotate(cr, -M_PI / 6);
    font(cr, "Liberation Serif", 18);
    text(cr, 0, 0, "Thirty degrees up");
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 470, 100);
    cairo_rotate(cr, M_PI / 2);
    font(cr, "Liberation Sans", 14);
    text(cr, 0, 0, "Downward, ninety degrees");
    cairo_restore(cr);
    cairo_show_page(cr);
}

// Sets the Latin and Cyrillic lines in one face, and the last line mixes both scripts within a
// single text call, so the script changes without any change of font.
void cyrillic_document(const std::string& dir) {
    Doc d(dir + "/cyrillic.pdf");
    cairo_t* cr = d.cr;
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "DejaVu Sans", 14);
    text(cr, 60, 80, "A Latin line before the Cyrillic one.");
    text(cr, 60, 110, "Счёт № 4711 от 15 декабря: итого 1 234,56 руб.");
    text(cr, 60, 140, "Mixed: Rechnung / Счёт / invoice.");
    cairo_show_page(cr);
}

// The standard fonts, not embedded: a PDF written by hand, since cairo embeds every font.
void standard_fonts_document(const std::string& dir) {
    const char* fonts[] = {"Helvetica",    "Helvetica-Bold", "Times-Roman",
                           "Times-Italic", "Courier",        "Courier-Bold"};
    std::ostringstream content;
    content << "BT\n";
    for (int i = 0; i < 6; ++i) {
        // Each Tm sets the position outright, so the lines do not depend on one another; here y
        // counts up from the foot of the page, giving 760 down to 610. The font names go straight
        // into a PDF string and must hold no brackets or backslashes.
        content << "/F" << i << " 13 Tf 1 0 0 1 60 " << 760 - i * 30 << " Tm (" << fonts[i]
                << ": The quick brown fox jumps over the lazy dog 0123456789.) Tj\n";
    }
    content << "ET\n";
    const std::string stream = content.str();
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string resources = "<< /Font <<";
    for (int i = 0; i < 6; ++i)
        resources += " /F" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    resources += " >> >>";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " +
                      resources + " /Contents 4 0 R >>");
    // The length counts the bytes of `stream` including its final newline, which also separates
    // the data from the endstream keyword.
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "endstream");
    for (const char* f : fonts)
        objects.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + f +
                          " /Encoding /WinAnsiEncoding >>");
    const std::string pdf = brevilo_test::minimal_pdf(objects);
    // Binary mode keeps newlines as single bytes; a translation to two would falsify the stream
    // length and the offsets within the file. The temporary stream closes the file at the end of
    // the statement.
    std::ofstream(dir + "/standard-fonts.pdf", std::ios::binary) << pdf;
}

// A line set in a font file of its own, glyph by glyph, so that ligatures ("fi", "ffl") are single
// glyphs that stand for several characters, as TeX and office programs set them. A cluster is a
// run of characters and the glyph name that shows it (empty: the character's own glyph).
struct Cluster {
    std::string utf8;
    // A null pointer, not an empty string, selects the character's own glyph. The name is not
    // owned, so it must outlive the cluster, as the string literals from clusters_of do.
    const char* glyph;
};

// Places the glyphs itself instead of leaving it to cairo, and passes the text along with a map
// from bytes to glyphs so that the PDF can record what a ligature stands for. `face` must be the
// one behind the context's current font face, since glyph indices mean nothing in another font,
// and `size` must equal the font size set there.
void glyph_line(cairo_t* cr, FT_Face face, double size, double x, double y,
                const std::vector<Cluster>& clusters) {
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> map;
    for (const Cluster& c : clusters) {
        FT_UInt index = 0;
        if (c.glyph != nullptr) {
            // Either lookup yields 0 when the font has no match. That is the missing-glyph shape,
            // which is then placed and advanced over like any other.
            index = FT_Get_Name_Index(face, const_cast<char*>(c.glyph));
        } else {
            // The character's own glyph: decode one UTF-8 character.
            const auto* b = reinterpret_cast<const unsigned char*>(c.utf8.c_str());
            // Takes one- to three-byte characters, so the lines must stay within U+FFFF. The euro
            // sign E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 0x20AC, and the multiplication sign C3
            // 97 gives 3 << 6 | 0x17 = 0xD7.
            unsigned code = b[0];
            if (code >= 0xE0)
                code = ((code & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
            else if (code >= 0xC0)
                code = ((code & 0x1F) << 6) | (b[1] & 0x3F);
            index = FT_Get_Char_Index(face, code);
        }
        glyphs.push_back({index, x, y});
        // Unscaled loading returns the advance in font units and needs no size set on the face. An
        // advance of 500 in a 1000 unit em at size 11 moves x by 5.5 points. The slot is
        // overwritten by the next load, so the advance is read at once; the glyph was already
        // stored with the x before the move.
        FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE);
        x += face->glyph->advance.x * size / face->units_per_EM;
        utf8 += c.utf8;
        // Byte count and glyph count of this cluster, for example 3 and 1 for "ffi". Over the line
        // the counts must add up to the whole text and all glyphs, or cairo rejects the call as
        // invalid clusters.
        map.push_back({static_cast<int>(c.utf8.size()), 1});
    }
    cairo_show_text_glyphs(cr, utf8.c_str(), static_cast<int>(utf8.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), map.data(),
                           static_cast<int>(map.size()), cairo_text_cluster_flags_t(0));
    // Errors in a cairo context stick and turn later drawing into no-ops, so this test also
    // catches a failure from before this line. Leaving through exit does not run the destructor of
    // the caller's Doc.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make_corpus: %s\n", cairo_status_to_string(cairo_status(cr)));
        std::exit(1);
    }
}

// Splits a line greedily from left to right: "office" becomes o, ffi, c, e and "fluffy" becomes
// fl, u, ff, y. The text must be complete UTF-8, since the pointer moves on by the length the
// first byte announces without looking for the terminator in between.
std::vector<Cluster> clusters_of(const char* utf8) {
    // Longer entries stand before their own prefixes because the first match wins; with "ff" ahead
    // of "ffi", "office" would get an ff and a separate i. The second string is the glyph name
    // looked up in the font and has to match the font's spelling.
    static const std::pair<const char*, const char*> LIGATURES[] = {
        {"ffi", "ffi"}, {"ffl", "ffl"}, {"ff", "ff"}, {"fi", "fi"}, {"fl", "fl"}};
    std::vector<Cluster> out;
    for (const char* p = utf8; *p != 0;) {
        bool ligature = false;
        for (const auto& [text, glyph] : LIGATURES) {
            const std::size_t n = std::strlen(text);
            if (std::strncmp(p, text, n) == 0) {
                out.push_back({std::string(p, n), glyph});
                p += n;
                ligature = true;
                break;
            }
        }
        if (ligature) continue;
        const auto b = static_cast<unsigned char>(*p);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        out.push_back({std::string(p, n), nullptr});
        p += n;
    }
    return out;
}

// A document set as TeX sets one: its own Type 1 and CFF fonts, embedded, with ligatures, dashes,
// quotes and symbols outside the system code page.
void document_fonts_document(const std::string& dir) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    struct FontFile {
        const char* path;
        double size;
    };
    const FontFile files[] = {
        {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1", 11},
        {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1", 11},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 10},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf", 14},
    };
    // Spelled as UTF-8 bytes. A hex escape swallows every hex digit that follows it, so a literal
    // has to be broken before a letter from a to f, as in the last line ahead of the "d".
    const char* const lines[] = {
        "The office finds five different fluffy affixes in the first offer.",
        "Efficient officials \xe2\x80\x94 \xe2\x80\x9cquoted\xe2\x80\x9d and "
        "\xe2\x80\x98single\xe2\x80\x99 \xe2\x80\x93 file a rebuff.",
        "Totals: 3 \xc3\x97 4 \xe2\x89\xa4 12, \xce\xb1 + \xce\xb2 = \xce\xb3; 1\xe2\x80\xb0 fee "
        "\xe2\x80\xa6 \xe2\x82\xac 9.",
        "Scripts: \xd0\xa1\xd1\x87\xd1\x91\xd1\x82 \xe2\x84\x96 4711, "
        "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae, \xc5\x81\xc3\xb3"
        "d\xc5\xba, \xc5\x92uvre.",
    };
    Doc d(dir + "/document-fonts.pdf");
    cairo_t* cr = d.cr;
    cairo_set_source_rgb(cr, 0, 0, 0);
    double y = 80;
    for (const FontFile& file : files) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.path, 0, &face) != 0) {
            // The fonts are read from fixed paths, so they must be installed there. A missing one
            // ends the whole program with status 1, and the documents that main would write after
            // this one are not made.
            std::fprintf(stderr, "make_corpus: cannot read %s\n", file.path);
            std::exit(1);
        }
        cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_set_font_face(cr, cf);
        cairo_set_font_size(cr, file.size);
        for (const char* line : lines) {
            glyph_line(cr, face, file.size, 60, y, clusters_of(line));
            y += file.size * 1.5;
        }
        y += 12;
        // Puts the default face back so that the context lets go of this one before the local
        // reference is dropped. The FreeType face itself is not owned by cairo and stays open.
        cairo_set_font_face(cr, nullptr);
        cairo_font_face_destroy(cf);
    }
    cairo_show_page(cr);
    // The faces stay with cairo until the surface is finished: they are freed with the library
    // when the program ends.
}

// Type 3 fonts, written by hand: one of vector glyphs (a triangle, a frame filled with the
// even-odd rule, a round shape of curves) and one of 8 x 8 bitmaps, as old TeX documents have
// them. The words are placed one by one, since neither font has a space.
void type3_document(const std::string& dir) {
    std::ostringstream content;
    const char* vectorWords[] = {"ABC", "CAB", "BBA", "CCA"};
    const char* bitmapWords[] = {"HOX", "XOH", "OHO", "XXH"};
    for (int line = 0; line < 3; ++line) {
        // Sizes 12, 24 and 36. Words start 3.5 sizes apart: three vector glyphs take 3 * 0.6 = 1.8
        // sizes and three bitmap glyphs 3 * 0.9 = 2.7, so a gap remains in both. At size 36 the
        // last bitmap word ends at 438 + 97.2 = 535.2, inside the page width of 595. The bitmap
        // lines lie 300 points below the vector ones.
        const int size = 12 + 12 * line;
        const int y = 760 - line * 60;
        for (int w = 0; w < 4; ++w) {
            content << "BT /V " << size << " Tf " << 60 + w * 3.5 * size << " " << y << " Td ("
                    << vectorWords[w] << ") Tj ET\n";
            content << "BT /M " << size << " Tf " << 60 + w * 3.5 * size << " " << y - 300
                    << " Td (" << bitmapWords[w] << ") Tj ET\n";
        }
    }
    const std::string stream = content.str();
    // The newline before endstream is added here and left out of the length, so the data need not
    // end in one.
    const auto stream_object = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // The d1 operator gives the advance and bounding box and declares the glyph a pure shape,
    // painted in the text's current colour, so no glyph program here may set a colour.
    const std::string glyphA = "600 0 0 0 600 700 d1 0 0 m 300 700 l 600 0 l f";
    // Both outlines run the same way round, so only the even-odd operator f* leaves the inside of
    // the frame open; plain f would fill it.
    const std::string glyphB =
        "600 0 0 0 600 700 d1 50 0 m 550 0 l 550 700 l 50 700 l h "
        "150 100 m 450 100 l 450 600 l 150 600 l h f*";
    // Four curves, one for each quarter of an ellipse 600 wide and 700 high. The handles are about
    // 0.5523 of the radius, 166 of 300 and 193 of 350, the usual approximation of a round arc.
    const std::string glyphC =
        "600 0 0 0 600 700 d1 300 0 m 466 0 600 157 600 350 c 600 543 466 700 300 700 c "
        "134 700 0 543 0 350 c 0 157 134 0 300 0 c f";
    // Takes 16 hex digits, two for each row of eight pixels. The image is a mask, so it has no
    // colour of its own, and the decode array [1 0] makes the 1 bits the painted ones. An inline
    // image fills the unit square, hence the scaling by 8 to match the glyph box.
    const auto bitmap = [](const char* hex) {
        return std::string(
                   "9 0 0 0 8 8 d1 q 8 0 0 8 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 "
                   "/D [1 0] /F /AHx ID ") +
               hex + "> EI Q";
    };
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");          // 1
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");  // 2
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "  // 3
        "/Resources << /Font << /V 5 0 R /M 6 0 R >> >> /Contents 4 0 R >>");
    objects.push_back(stream_object(stream));  // 4
    objects.push_back(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "  // 5
        "/FontBBox [0 0 600 700] /Resources << >> "
        "/CharProcs << /A 7 0 R /B 8 0 R /C 9 0 R >> "
        "/Encoding << /Type /Encoding /Differences [65 /A /B /C] >> "
        "/FirstChar 65 /LastChar 67 /Widths [600 600 600] >>");
    // The width list needs an entry for each code from 72 to 88, seventeen in all, though only
    // three have glyphs: H, O and X are at positions 0, 7 and 16. A width of 9 with the matrix
    // factor 0.1 advances 0.9 of the font size, one pixel more than the bitmap.
    objects.push_back(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.1 0 0 0.1 0 0] "  // 6
        "/FontBBox [0 0 8 8] /Resources << >> "
        "/CharProcs << /H 10 0 R /O 11 0 R /X 12 0 R >> "
        "/Encoding << /Type /Encoding /Differences [72 /H 79 /O 88 /X] >> "
        "/FirstChar 72 /LastChar 88 "
        "/Widths [9 0 0 0 0 0 0 9 0 0 0 0 0 0 0 0 9] >>");
    objects.push_back(stream_object(glyphA));                      // 7
    objects.push_back(stream_object(glyphB));                      // 8
    objects.push_back(stream_object(glyphC));                      // 9
    objects.push_back(stream_object(bitmap("818181FFFF818181")));  // 10 H
    objects.push_back(stream_object(bitmap("3C4281818181423C")));  // 11 O
    objects.push_back(stream_object(bitmap("8142241818244281")));  // 12 X
    std::ofstream(dir + "/type3.pdf", std::ios::binary) << brevilo_test::minimal_pdf(objects);
}

// Fills by the even-odd rule of several outlines that cross: a six-pointed star of two
// triangles and two overlapping squares, whose overlaps the rule leaves empty.
void even_odd_document(const std::string& dir) {
    // Each pair of outlines forms one path closed by a single f*; painted separately the shapes
    // would cover each other and leave no gap. The squares overlap in x 200 to 300 and y 250 to
    // 350, where a ray crosses two edges and the rule counts the area as outside.
    const std::string stream =
        "0 0 0.6 rg 100 700 m 250 440 l 400 700 l h 100 527 m 400 527 l 250 787 l h f*\n"
        "0.7 0 0 rg 100 150 m 300 150 l 300 350 l 100 350 l h "
        "200 250 m 400 250 l 400 450 l 200 450 l h f*\n";
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "endstream");
    std::ofstream(dir + "/even-odd.pdf", std::ios::binary) << brevilo_test::minimal_pdf(objects);
}

// A text-heavy manual of `pages` pages (bench/print): two faces, headings, dense paragraphs.
void manual_document(const std::string& path, int pages) {
    Doc d(path);
    for (int page = 0; page < pages; ++page) {
        cairo_set_source_rgb(d.cr, 0, 0, 0);
        font(d.cr, "Liberation Sans", 16, true);
        // Ten sections to a chapter, so page index 23 is headed "Chapter 3.4".
        text(d.cr, 56, 60,
             ("Chapter " + std::to_string(page / 10 + 1) + "." + std::to_string(page % 10 + 1))
                 .c_str());
        double y = 90;
        // Starting from the page number makes neighbouring pages begin with different lines. A
        // page holds 54 lines, from y = 90 to 779. Every seventh is in the mono face, and as 7 and
        // 6 share no factor, that face meets each of the six sample lines in turn.
        int line = page;
        while (y < A4_H - 60) {
            font(d.cr, line % 7 == 0 ? "Liberation Mono" : "Liberation Serif", 10);
            text(d.cr, 56, y, LOREM[line % 6]);
            y += 13;
            ++line;
        }
        font(d.cr, "Liberation Sans", 8);
        text(d.cr, 280, A4_H - 30, std::to_string(page + 1).c_str());
        cairo_show_page(d.cr);
    }
}

// Vector art of `pages` pages (bench/print): curves, fills and strokes, no text.
void vector_art_document(const std::string& path, int pages) {
    Doc d(path);
    cairo_t* cr = d.cr;
    for (int page = 0; page < pages; ++page) {
        for (int i = 0; i < 60; ++i) {
            // A grid of six columns and ten rows, 80 by 75 points a cell. The last row starts at
            // 735 and its shapes end above 791, within the A4 height.
            const double x = 60 + (i % 6) * 80, y = 60 + (i / 6) * 75;
            // Colours come from arithmetic, not a random source, so repeated runs draw the same.
            // Shape 10 on page 0 gets 115, 145 and 20 out of 255. Only blue involves the page
            // number; on page 1 it is 73, so the pages are not identical.
            cairo_set_source_rgb(cr, (i * 37 % 255) / 255.0, (i * 91 % 255) / 255.0,
                                 ((i + page) * 53 % 255) / 255.0);
            switch (i % 4) {
                case 0:
                    cairo_arc(cr, x + 30, y + 30, 28, 0, 2 * M_PI);
                    cairo_fill(cr);
                    break;
                case 1:
                    cairo_rectangle(cr, x, y, 60, 50);
                    cairo_set_line_width(cr, 3);
                    cairo_stroke(cr);
                    break;
                case 2:
                    cairo_move_to(cr, x, y + 50);
                    cairo_curve_to(cr, x + 10, y, x + 50, y + 60, x + 60, y + 10);
                    cairo_set_line_width(cr, 2);
                    cairo_stroke(cr);
                    break;
                default:
                    cairo_move_to(cr, x + 30, y);
                    cairo_line_to(cr, x + 60, y + 55);
                    cairo_line_to(cr, x, y + 55);
                    cairo_close_path(cr);
                    cairo_fill(cr);
            }
        }
        cairo_show_page(cr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count is tested first, so argv[1] is read only when it exists. A page count
    // that is not a number becomes 0 and no page is drawn.
    if (argc == 4 && (std::string(argv[1]) == "--manual" || std::string(argv[1]) == "--vector")) {
        const int pages = std::atoi(argv[2]);
        if (std::string(argv[1]) == "--manual")
            manual_document(argv[3], pages);
        else
            vector_art_document(argv[3], pages);
        return 0;
    }
    // Help that was asked for goes to standard output with status 0; a wrong number of arguments
    // gets the same text on standard error with status 2. Four arguments with an unknown option
    // also end up here.
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fputs(
            "usage: make_corpus DIR | --manual PAGES FILE | --vector PAGES FILE\n"
            "Writes the round-trip corpus PDFs into DIR, or a benchmark document.\n",
            argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    // The directory must already exist, since neither cairo nor the file streams create one. Files
    // of the same names are overwritten.
    const std::string dir = argv[1];
    text_document(dir);
    vector_document(dir);
    image_document(dir);
    jpeg_document(dir);
    clip_document(dir);
    transparency_document(dir);
    rotated_document(dir);
    cyrillic_document(dir);
    standard_fonts_document(dir);
    document_fonts_document(dir);
    type3_document(dir);
    even_odd_document(dir);
    return 0;
}
