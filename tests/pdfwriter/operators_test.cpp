// Pages and graphics operators: the line each operator writes, argument refusals, fill rules,
// text-object bracketing and page sizes.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "writer_fixture.h"

namespace pdftest {
namespace {

// Checks the exact text that graphics calls add to a page's contents stream, and what happens when
// their arguments are refused. Table-driven tests hand a small drawing function to a helper that
// builds a one-page document around it and returns the page's stream. Others drive the writer
// directly, where several pages or thrown errors matter. Bad numbers lead to a warning and no
// output, while bad fill rule names throw. The first page takes objects 4 to 7, in the order page,
// contents, length and resources, which is why object 7 is inspected for resources.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Fixture whose helper opens and closes a whole document per call, so a test that calls it
// repeatedly must renew the writer in between.
class PdfOperators : public WriterTest {
  protected:
    // Runs draw inside one page and returns that page's (only) content stream.
    std::string page_content(const std::function<void(PdfWriter*)>& draw) {
        open();
        PDF_begin_page(pdf, 612, 792);
        draw(pdf);
        PDF_end_page(pdf);
        // The helper returns a string, so a fatal ASSERT, which returns without a value, cannot be
        // used here. The count must be 1 because just the first stream is returned.
        EXPECT_EQ(PDF_get_page_contents_count(pdf), 1);
        // The number is fetched while the page is still the writer's latest; the stream itself is
        // read after close(), from the finished file.
        long contents = PDF_get_page_contents(pdf)[0];
        close();
        return stream(contents);
    }
};

// One operator call and the exact stream text it must produce, line end included.
struct Line {
    const char* name;
    std::function<void(PdfWriter*)> draw;
    const char* text;
};

TEST_F(PdfOperators, EachOperatorWritesItsLine) {
    // Declared before the table because two of its lambdas capture the array by reference.
    const float dashes[] = {3, 2};
    // Some rows pin down shortcuts. A curve whose second control point equals its end point is
    // written with y and four numbers. An RGB color with three equal parts becomes a gray
    // operator. Dash arrays with fewer than two values mean a solid line. Gray 1.000005 passes the
    // upper limit and prints as 1, and 0.00001 prints as 0.
    const std::vector<Line> lines = {
        {"save", [](PdfWriter* p) { PDF_save_state(p); }, "q\n"},
        {"restore", [](PdfWriter* p) { PDF_restore_state(p); }, "Q\n"},
        {"concat", [](PdfWriter* p) { PDF_concat_matrix(p, 1, 0, 0, -1, 10.5f, 792); },
         "1 0 0 -1 10.5 792 cm\n"},
        {"move origin", [](PdfWriter* p) { PDF_move_origin(p, 18, 774); }, "1 0 0 1 18 774 cm\n"},
        {"scale", [](PdfWriter* p) { PDF_scale_axes(p, 0.24f, -0.24f); },
         "0.24 0 0 -0.24 0 0 cm\n"},
        {"dash pair", [](PdfWriter* p) { PDF_set_dash_pair(p, 3, 0); }, "[3 0] 0 d\n"},
        {"solid", [](PdfWriter* p) { PDF_set_dash_pair(p, 0, 0); }, "[] 0 d\n"},
        {"dash array", [&](PdfWriter* p) { PDF_set_dash_array(p, dashes, 2); }, "[3 2 ] 0 d\n"},
        {"one dash", [&](PdfWriter* p) { PDF_set_dash_array(p, dashes, 1); }, "[] 0 d\n"},
        {"no dash", [](PdfWriter* p) { PDF_set_dash_array(p, nullptr, 0); }, "[] 0 d\n"},
        {"line width", [](PdfWriter* p) { PDF_set_line_width(p, 0.5f); }, "0.5 w\n"},
        {"move", [](PdfWriter* p) { PDF_path_move(p, 1, 2); }, "1 2 m\n"},
        {"line", [](PdfWriter* p) { PDF_path_line(p, -3, 4.25f); }, "-3 4.25 l\n"},
        {"curve", [](PdfWriter* p) { PDF_path_curve(p, 1, 2, 3, 4, 5, 6); }, "1 2 3 4 5 6 c\n"},
        {"curve to its control point", [](PdfWriter* p) { PDF_path_curve(p, 1, 2, 5, 6, 5, 6); },
         "1 2 5 6 y\n"},
        {"curve with first control on start",
         [](PdfWriter* p) { PDF_path_curve(p, 5, 6, 3, 4, 5, 7); }, "5 6 3 4 5 7 c\n"},
        {"rect", [](PdfWriter* p) { PDF_path_rect(p, 0, 0, 612, 792); }, "0 0 612 792 re\n"},
        {"rect clip",
         [](PdfWriter* p) {
             // The inline form writes no line end, so the clip operators land on the same line as
             // re.
             PDF_path_rect_inline(p, 0, 0, 612, 792);
             PDF_clip_end(p);
         },
         "0 0 612 792 re W n\n"},
        {"close", [](PdfWriter* p) { PDF_path_close(p); }, "h\n"},
        {"end", [](PdfWriter* p) { PDF_path_end(p); }, "n\n"},
        {"stroke", [](PdfWriter* p) { PDF_stroke_path(p); }, "S\n"},
        {"fill", [](PdfWriter* p) { PDF_fill(p); }, "f\n"},
        {"fill and stroke", [](PdfWriter* p) { PDF_fill_stroke(p); }, "B\n"},
        {"clip", [](PdfWriter* p) { PDF_clip(p); }, "W\n"},
        {"gray fill", [](PdfWriter* p) { PDF_setgray_fill(p, 0.25f); }, "0.25 g\n"},
        {"gray stroke", [](PdfWriter* p) { PDF_setgray_stroke(p, 0); }, "0 G\n"},
        {"gray", [](PdfWriter* p) { PDF_setgray(p, 1); }, "1 G\n1 g\n"},
        {"gray just above 1", [](PdfWriter* p) { PDF_setgray_fill(p, 1.000005f); }, "1 g\n"},
        {"rgb fill", [](PdfWriter* p) { PDF_setrgbcolor_fill(p, 1, 0.5f, 0); }, "1 0.5 0 rg\n"},
        {"rgb stroke", [](PdfWriter* p) { PDF_setrgbcolor_stroke(p, 0, 0, 1); }, "0 0 1 RG\n"},
        {"rgb", [](PdfWriter* p) { PDF_setrgbcolor(p, 1, 0, 0); }, "1 0 0 rg\n1 0 0 RG\n"},
        {"rgb fill of a gray", [](PdfWriter* p) { PDF_setrgbcolor_fill(p, 0.2f, 0.2f, 0.2f); },
         "0.2 g\n"},
        {"rgb stroke of a gray", [](PdfWriter* p) { PDF_setrgbcolor_stroke(p, 0.2f, 0.2f, 0.2f); },
         "0.2 G\n"},
        {"rgb of a gray", [](PdfWriter* p) { PDF_setrgbcolor(p, 0.5f, 0.5f, 0.5f); },
         "0.5 G\n0.5 g\n"},
        {"tiny numbers", [](PdfWriter* p) { PDF_path_move(p, 0.00001f, -0.00002f); },
         "0 -0.00002 m\n"},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        EXPECT_EQ(page_content(line.draw), line.text);
        EXPECT_TRUE(log.raised.empty());
        expect_qpdf_accepts();
        // Run by hand to give the next row a fresh writer. The framework's own SetUp served the
        // first row, and its TearDown will match the last SetUp made here.
        TearDown();
        SetUp();
    }
}

// One call that must write nothing and raise exactly one warning with this text.
struct Refusal {
    const char* name;
    std::function<void(PdfWriter*)> draw;
    const char* warning;
};

// Not-a-number rows matter because comparisons with it are false, so a plain test for "too small
// or too large" would let it through. The row with three values of 1.5 shows that the range check
// comes before equal parts are turned into gray: the warning still names the RGB call. A negative
// dash count is refused even with a null array.
TEST_F(PdfOperators, BadArgumentsAreRefusedWithAWarning) {
    // Just the middle value is bad. Its warning shows -2, as the fraction of -2.7 is dropped.
    const float negative[] = {3, -2.7f, 1};
    const std::vector<Refusal> refusals = {
        {"gray above 1.00001", [](PdfWriter* p) { PDF_setgray_fill(p, 1.0001f); },
         "Bogus gray value (1.000100) in PDF_setgray_fill"},
        {"negative gray", [](PdfWriter* p) { PDF_setgray_stroke(p, -0.5f); },
         "Bogus gray value (-0.500000) in PDF_setgray_stroke"},
        {"gray not a number", [](PdfWriter* p) { PDF_setgray(p, NOT_A_NUMBER); },
         "Bogus gray value (nan) in PDF_setgray"},
        {"rgb fill", [](PdfWriter* p) { PDF_setrgbcolor_fill(p, 0, 2, 0); },
         "Bogus color value (0.000000/2.000000/0.000000) in PDF_setrgbcolor_fill"},
        {"rgb stroke", [](PdfWriter* p) { PDF_setrgbcolor_stroke(p, 0, 0, -1); },
         "Bogus color value (0.000000/0.000000/-1.000000) in PDF_setrgbcolor_stroke"},
        {"rgb", [](PdfWriter* p) { PDF_setrgbcolor(p, 1.5f, 1.5f, 1.5f); },
         "Bogus color value (1.500000/1.500000/1.500000) in PDF_setrgbcolor"},
        {"negative dash", [](PdfWriter* p) { PDF_set_dash_pair(p, -1, 2); },
         "Negative dash value -1.000000, 2.000000"},
        {"negative dash count", [](PdfWriter* p) { PDF_set_dash_array(p, nullptr, -3); },
         "Negative dash array length -3"},
        {"negative dash in array", [&](PdfWriter* p) { PDF_set_dash_array(p, negative, 3); },
         "Negative dash value -2"},
        {"zero line width", [](PdfWriter* p) { PDF_set_line_width(p, 0); },
         "Bogus line width 0.000000"},
        {"negative line width", [](PdfWriter* p) { PDF_set_line_width(p, -2); },
         "Bogus line width -2.000000"},
        {"line width not a number", [](PdfWriter* p) { PDF_set_line_width(p, NOT_A_NUMBER); },
         "Bogus line width nan"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(page_content(refusal.draw), "");
        EXPECT_EQ(log.warnings(), std::vector<std::string>{refusal.warning});
        TearDown();
        // Emptied between rows, since each row is compared with a list holding its own warning
        // alone. The operator table above skips this because it requires an empty log.
        log = ErrorLog{};
        SetUp();
    }
}

// The rule is state inside the writer: setting it adds nothing to the stream, but later fill and
// clip operators gain a star. Starting a page returns it to winding.
TEST_F(PdfOperators, EvenOddRuleHoldsUntilChangedOrTheNextPage) {
    open();
    PDF_begin_page(pdf, 612, 792);
    PDF_set_fill_rule(pdf, "evenodd");
    PDF_fill(pdf);
    PDF_fill_stroke(pdf);
    PDF_clip(pdf);
    PDF_clip_end(pdf);
    PDF_set_fill_rule(pdf, "winding");
    PDF_fill(pdf);
    // Left on even-odd at the end of the page, so the plain f on the next page proves the reset.
    PDF_set_fill_rule(pdf, "evenodd");
    PDF_end_page(pdf);
    // Read before the next page begins, because the same call with index 0 then reports the new
    // page's stream.
    long first = PDF_get_page_contents(pdf)[0];
    PDF_begin_page(pdf, 612, 792);
    PDF_fill(pdf);
    PDF_end_page(pdf);
    long second = PDF_get_page_contents(pdf)[0];
    close();
    EXPECT_EQ(stream(first), "f*\nB*\nW*\nW* n\nf\n");
    EXPECT_EQ(stream(second), "f\n");
}

// Matching is case-sensitive, and a null name is refused with its own message. Both throw, unlike
// the out-of-range numbers above, which only warn.
TEST_F(PdfOperators, FillRuleNamesAreExact) {
    open();
    PDF_begin_page(pdf, 612, 792);
    EXPECT_THROW(PDF_set_fill_rule(pdf, nullptr), PdfError);
    EXPECT_THROW(PDF_set_fill_rule(pdf, "EvenOdd"), PdfError);
    ASSERT_EQ(log.raised.size(), 2u);
    EXPECT_EQ(log.raised[0].errorClass, PDF_VALUE_ERROR);
    EXPECT_EQ(log.raised[0].message, "Null name for fill rule");
    EXPECT_EQ(log.raised[1].message, "Bogus fill rule 'EvenOdd'");
}

// Path operators are not allowed between BT and ET, so the writer closes an open text object
// before them. Color, line width and dash settings are allowed there and leave it open, which is
// why [(B)] follows without a new BT.
TEST_F(PdfOperators, PathOperatorsEndATextObjectAndColoursDoNot) {
    std::string content = page_content([](PdfWriter* p) {
        pdf_begin_text_object(p);
        pdf_puts(p, "[(A)] TJ\n");
        PDF_setrgbcolor(p, 1, 0, 0);
        PDF_set_line_width(p, 2);
        PDF_set_dash_pair(p, 0, 0);
        pdf_begin_text_object(p);  // still open: no second BT
        pdf_puts(p, "[(B)] TJ\n");
        PDF_path_move(p, 10, 20);
        PDF_path_line(p, 30, 40);
        PDF_stroke_path(p);
        // Saving the state also ends a text object, giving BT, ET, q.
        pdf_begin_text_object(p);
        PDF_save_state(p);
        pdf_begin_text_object(p);
        PDF_end_text_object(p);
        PDF_end_text_object(p);  // nothing open: nothing written
    });
    EXPECT_EQ(content,
              "BT\n[(A)] TJ\n1 0 0 rg\n1 0 0 RG\n2 w\n[] 0 d\n[(B)] TJ\nET\n10 20 m\n30 40 l\nS\n"
              "BT\nET\nq\nBT\nET\n");
    EXPECT_NE(object(7).find("/ProcSet [/PDF /Text]\n"), std::string::npos) << object(7);
    expect_qpdf_accepts();
}

// Ending the page must write ET before the stream is finished. The literal also shows the
// escaping: parentheses and the backslash get a backslash in front, and the tab becomes four
// spaces.
TEST_F(PdfOperators, TextObjectOpenAtPageEndIsClosedInItsStream) {
    std::string content = page_content([](PdfWriter* p) {
        pdf_begin_text_object(p);
        pdf_put_literal(p, "a(b)\\c\t");
        pdf_puts(p, "Tj\n");
    });
    EXPECT_EQ(content, "BT\n(a\\(b\\)\\\\c    )Tj\nET\n");
    expect_qpdf_accepts();
}

struct PageSize {
    float width, height;
    const char* warning;  // null: none
    const char* mediaBox;
};

// Two sets of limits are checked, and a page gets at most one warning. 10 x 10 breaks the wider
// limits and reports just those; 18 x 14400 fits them but not the tighter ones; 72 x 3240 passes
// both. Not-a-number warns too and is written as 0. Heights such as 14401 would need an exponent
// at four digits, so they are written with two decimals.
TEST_F(PdfOperators, PageSizesOutsideViewerLimitsWarnButAreWritten) {
    const PageSize sizes[] = {
        {10, 10, "Page size incompatible with Acrobat 4", "[0 0 10 10]"},
        {612, 14401, "Page size incompatible with Acrobat 4", "[0 0 612 14401.00]"},
        {3300, 500, "Page size incompatible with Acrobat 3", "[0 0 3300 500]"},
        {612, 50, "Page size incompatible with Acrobat 3", "[0 0 612 50]"},
        {NOT_A_NUMBER, 500, "Page size incompatible with Acrobat 4", "[0 0 0 500]"},
        {72, 3240, nullptr, "[0 0 72 3240]"},
        {18, 14400, "Page size incompatible with Acrobat 3", "[0 0 18 14400.00]"},
    };
    open();
    for (const PageSize& size : sizes) {
        // Cleared per page, so the warnings list holds this size's result alone.
        log.raised.clear();
        PDF_begin_page(pdf, size.width, size.height);
        PDF_end_page(pdf);
        std::vector<std::string> expected;
        if (size.warning != nullptr) expected.push_back(size.warning);
        EXPECT_EQ(log.warnings(), expected) << size.width << " x " << size.height;
    }
    close();
    // Maps a position in the table to its page object: 4 for the first page, then 8, 11, 14 and so
    // on, as the first page's objects end at 7.
    int page = 0;
    for (const PageSize& size : sizes) {
        // The first page takes four numbers; the others share its resources and take three.
        long pageObject = page == 0 ? 4 : 5 + 3 * page;
        ++page;
        EXPECT_NE(object(pageObject).find(std::string("/MediaBox ") + size.mediaBox + "\n"),
                  std::string::npos)
            << object(pageObject);
    }
}

// With no text and no image, the resources hold nothing but the basic /PDF procedure set. The
// whole object is compared, so an empty font dictionary would fail as well.
TEST_F(PdfOperators, PageWithoutFontsHasNoFontEntry) {
    page_content([](PdfWriter* p) { PDF_path_end(p); });
    EXPECT_EQ(object(7), "7 0 obj\n<</ProcSet [/PDF]\n>>\nendobj\n");
}

}  // namespace
}  // namespace pdftest
