// The converter measures glyph advances one glyph at a time instead of through MuPDF's block
// cache: every glyph of every kind of font must measure exactly as fz_advance_glyph says.

#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf2spool/glyph_advances.h"
#include "pdf2spool/mupdf_context.h"
#include "tests/support/minimal_pdf.h"

namespace {

using pdf2spool::GlyphAdvances;
using pdf2spool::MupdfContext;

// Both measures of one glyph; false when MuPDF fails.
bool measure_both(fz_context* ctx, GlyphAdvances& advances, fz_font* font, int gid, float& ours,
                  float& mupdf) {
    const std::optional<float> measured = advances.advance(font, gid);
    if (!measured) return false;
    ours = *measured;
    bool ok = true;
    fz_try(ctx) {
        mupdf = fz_advance_glyph(ctx, font, gid, 0);
    }
    fz_catch(ctx) {
        ok = false;
    }
    return ok;
}

// Every glyph of the font (and a few numbers outside it) measured both ways.
void expect_same_advances(MupdfContext& mu, fz_font* font, const std::string& name) {
    SCOPED_TRACE(name);
    fz_context* ctx = mu.get();
    GlyphAdvances advances(mu);
    const int count = font->glyph_count;
    ASSERT_GT(count, 0);
    // Backwards first, so that a glyph is asked before MuPDF's block of it is filled.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = -2; i < count + 3; ++i) {
            const int gid = pass == 0 ? count + 2 - (i + 2) : i;
            float ours = 0;
            float mupdf = 0;
            ASSERT_TRUE(measure_both(ctx, advances, font, gid, ours, mupdf)) << "gid " << gid;
            ASSERT_EQ(ours, mupdf) << "gid " << gid;
        }
    }
}

pdf_font_desc* load_font(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
    pdf_font_desc* volatile desc = nullptr;
    fz_try(ctx) {
        desc = pdf_load_font(ctx, doc, nullptr, dict);
    }
    fz_catch(ctx) {
        desc = nullptr;
    }
    return desc;
}

TEST(GlyphAdvances, EveryGlyphMeasuresAsMupdfSays) {
    MupdfContext mu(std::size_t{256} << 20);
    fz_context* ctx = mu.get();
    // The standard fonts (bare CFF programs).
    for (const char* name :
         {"Helvetica", "Times-Roman", "Courier-Bold", "Symbol", "ZapfDingbats"}) {
        fz_font* font = fz_new_base14_font(ctx, name);
        expect_same_advances(mu, font, name);
        fz_drop_font(ctx, font);
    }
    // A font that stands in for another and is stretched to the document's widths (MuPDF marks
    // it so when it substitutes a font; set here by hand): those widths, and their default
    // beyond them.
    {
        int size = 0;
        const unsigned char* data = fz_lookup_base14_font(ctx, "Helvetica", &size);
        fz_font* font = fz_new_font_from_memory(ctx, "Helvetica", data, size, 0, 0);
        font->width_count = 100;
        font->width_default = 555;
        font->width_table = static_cast<short*>(fz_malloc(ctx, 100 * sizeof(short)));
        for (int i = 0; i < 100; ++i)
            font->width_table[i] = static_cast<short>(200 + 7 * i);
        font->flags.ft_stretch = 1;
        expect_same_advances(mu, font, "stretched Helvetica");
        fz_drop_font(ctx, font);
    }
    // Fonts as a document loads them: a standard font with the document's widths, and a font the
    // document names but does not embed.
    std::string widths = "[";
    for (int c = 32; c < 127; ++c)
        widths += std::to_string(300 + (c * 37) % 500) + " ";
    widths += "]";
    const std::string pdf = brevilo_test::minimal_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R "
        "/F2 5 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
        "/Widths " +
            widths + " >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana,Bold /FirstChar 32 /LastChar 126 "
        "/Widths " +
            widths + " /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Verdana,Bold /Flags 32 /FontBBox [0 -200 1000 900] "
        "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
    });
    fz_buffer* buffer = fz_new_buffer_from_copied_data(
        ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    // The document takes its own reference to the stream.
    fz_stream* stream = fz_open_buffer(ctx, buffer);
    pdf_document* doc = pdf_open_document_with_stream(ctx, stream);
    pdf_obj* fonts = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages/Kids/0/Resources/Font");
    int loaded = 0;
    for (const char* key : {"F1", "F2"}) {
        pdf_font_desc* desc = load_font(ctx, doc, pdf_dict_gets(ctx, fonts, key));
        if (desc == nullptr) continue;
        ++loaded;
        expect_same_advances(mu, desc->font, key);
        pdf_drop_font(ctx, desc);
    }
    EXPECT_EQ(loaded, 2);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_buffer(ctx, buffer);
}

}  // namespace
