// The font table and the text operators: standard font records, registration and selection,
// refusals, descriptor flags, literal strings, page font resources, the standard font
// dictionaries, and the text of a page read back by pdftotext and pdffonts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pdfwriter/fonts.h"
#include "writer_fixture.h"

namespace pdftest {
namespace {

using pdfwriter::FontSlot;

// Fixture for tests that judge the finished file, either by the exact content stream of one page
// or by what an outside program prints about it.
class PdfFonts : public WriterTest {
  protected:
    // Runs draw inside one page and returns that page's (only) content stream.
    std::string page_content(const std::function<void(PdfWriter*)>& draw) {
        open();
        PDF_begin_page(pdf, 612, 792);
        draw(pdf);
        PDF_end_page(pdf);
        // The object number is fetched while the document is still open; the stream itself can
        // only be read from the file after close(). The handle is not freed, so a test that calls
        // this again has to free it first.
        long contents = PDF_get_page_contents(pdf)[0];
        close();
        return stream(contents);
    }

    // Runs the program on the closed file; its output.
    std::string run_on_file(const std::vector<std::string>& argv) {
        std::filesystem::path report = dir / "report.txt";
        std::vector<std::string> args = argv;
        args.push_back(file.string());
        // pdftotext takes an output name after the input file, and "-" sends the text to standard
        // output, where the report can catch it. pdffonts takes the input file alone. The order of
        // the arguments matters, so this must follow the file name.
        if (args[0] == "pdftotext") args.push_back("-");
        int status = run_program(args, report);
        // A failing program does not stop the test here, but what it printed goes into the
        // message.
        EXPECT_EQ(status, 0) << read_file(report);
        return read_file(report);
    }
};

TEST_F(PdfFonts, StandardFontWidthsByCharacterCode) {
    open();
    struct Width {
        const char* font;
        const char* encoding;
        int code;
        int width;
    };
    // Codes 0, 31 and 128 show 250, the filler for a code without a width of its own. The space of
    // Times-Roman is also 250, but as its real width. In Helvetica, 160 repeats the width of the
    // space, 278.
    const Width widths[] = {
        {"Helvetica", "default", 32, 278},     {"Helvetica", "default", 65, 667},
        {"Helvetica", "default", 255, 500},    {"Helvetica", "default", 128, 250},
        {"Helvetica", "default", 127, 350},    {"Helvetica", "default", 142, 611},
        {"Helvetica", "default", 160, 278},    {"Helvetica", "default", 173, 333},
        {"Times-Roman", "winansi", 32, 250},   {"Times-Roman", "winansi", 65, 722},
        {"Symbol", "builtin", 160, 750},       {"ZapfDingbats", "builtin", 128, 390},
        {"Helvetica-Bold", "default", 0, 250}, {"Times-BoldItalic", "default", 31, 250},
    };
    for (const Width& w : widths) {
        // Many rows name the same font and encoding. Registering again returns the existing slot,
        // so the rows need not be grouped.
        int slot = PDF_register_font(pdf, w.font, w.encoding, 0, 0);
        ASSERT_GE(slot, 0) << w.font;
        EXPECT_EQ(PDF_get_font_slot(pdf, slot)->widths[w.code], w.width)
            << w.font << " code " << w.code;
    }
    for (const char* courier :
         {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}) {
        const FontSlot* slot =
            PDF_get_font_slot(pdf, PDF_register_font(pdf, courier, "winansi", 0, 0));
        ASSERT_NE(slot, nullptr);
        int glyphs = 0;
        for (int code = 0; code < 256; ++code) {
            int width = slot->widths[code];
            EXPECT_TRUE(width == 600 || width == 250) << courier << " code " << code;
            // From 32 upwards, 128 is the only code that may differ.
            if (code >= 32 && code != 128) {
                EXPECT_EQ(width, 600) << courier << " code " << code;
            }
            glyphs += width == 600;
        }
        // Codes 32 to 255 are 224, less 128 makes 223. With those already checked above, the total
        // also proves that no code below 32 has the width 600.
        EXPECT_EQ(glyphs, 223) << courier;
    }
}

// Follows one table through a series of calls, so the expected slot numbers depend on the order:
// Helvetica takes 0, Symbol 1, and Arial 2 and 3. A name that is not found returns -1 and uses up
// no number.
TEST_F(PdfFonts, RegistrationFindsEachNameAndEncodingOnce) {
    open();
    EXPECT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
    EXPECT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
    EXPECT_EQ(PDF_register_font(pdf, "Helvetica", "winansi", 0, 0), 0);  // default is winansi
    // No built-in record and no resource file: not found, nothing added.
    EXPECT_EQ(PDF_register_font(pdf, "Helvetica", "builtin", 0, 0), -1);
    EXPECT_EQ(PDF_register_font(pdf, "Symbol", "winansi", 0, 0), -1);
    EXPECT_EQ(PDF_register_font(pdf, "Garamond", "default", 0, 0), -1);
    // Four refusals later the table still holds Helvetica alone.
    EXPECT_EQ(PDF_get_font_count(pdf), 1);

    // A standard font is never embedded.
    EXPECT_EQ(PDF_register_font(pdf, "Symbol", "builtin", 1, 0), 1);
    // The call above asked for embedding with its fourth argument, and the slot does not keep that
    // wish.
    EXPECT_EQ(PDF_get_font_slot(pdf, 1)->embed, 0);
    EXPECT_EQ(PDF_get_font_slot(pdf, 1)->encoding, pdfwriter::ENCODING_BUILTIN);

    // A TrueType slot starts empty, for the caller to fill; the kind is not compared on lookup.
    EXPECT_EQ(PDF_register_font(pdf, "Arial", "default", 0, 1), 2);
    const FontSlot* arial = PDF_get_font_slot(pdf, 2);
    EXPECT_STREQ(arial->name, "Arial");
    EXPECT_EQ(arial->kind, pdfwriter::FONT_TRUETYPE);
    // Marks a slot that has a name and an encoding, but whose metrics have not been supplied yet.
    EXPECT_EQ(arial->metricsPending, 1);
    EXPECT_EQ(arial->usedChars.count, 0u);
    // Asked for without the TrueType argument, Arial still returns slot 2. Name and encoding alone
    // identify a slot, so the same name with another encoding gets a new one below.
    EXPECT_EQ(PDF_register_font(pdf, "Arial", "default", 0, 0), 2);
    EXPECT_EQ(PDF_register_font(pdf, "Arial", "builtin", 0, 1), 3);
    // Embedding a font that is not standard needs its program from the resource file.
    EXPECT_EQ(PDF_register_font(pdf, "Verdana", "default", 1, 1), -1);
    EXPECT_EQ(PDF_get_font_count(pdf), 4);

    // Each slot has its own font object number.
    EXPECT_NE(PDF_get_font_slot(pdf, 0)->fontObject, PDF_get_font_slot(pdf, 2)->fontObject);
    EXPECT_TRUE(log.raised.empty());
}

TEST_F(PdfFonts, TableGrowsPastItsFirstSixteenSlots) {
    open();
    for (int font = 0; font < 40; ++font) {
        std::string name = "Face" + std::to_string(font);
        // Slots are numbered in the order of registration, without gaps. TrueType is asked for
        // because such a slot needs neither a built-in record nor a file.
        ASSERT_EQ(PDF_register_font(pdf, name.c_str(), "default", 0, 1), font);
    }
    // A second pass, made after the last growth, so that a name lost or moved when the table was
    // enlarged shows up.
    for (int font = 0; font < 40; ++font) {
        EXPECT_EQ(PDF_get_font_slot(pdf, font)->name, "Face" + std::to_string(font));
    }
    EXPECT_EQ(PDF_register_font(pdf, "Face17", "default", 0, 1), 17);
    PDF_begin_page(pdf, 200, 200);
    // Uses the last slot, well past the first sixteen, and then has the file checked with all 40
    // fonts in it.
    PDF_use_font(pdf, 39, 10);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();
}

TEST_F(PdfFonts, BadArgumentsAreRefused) {
    struct Refusal {
        const char* name;
        std::function<void(PdfWriter*)> call;
        int errorClass;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each call runs with exactly one font registered, in slot 0, so 1 is the first number past
    // the table and -1 the first below it. Encoding keywords are compared with their case:
    // "WinAnsi" is refused where "winansi" works. No page is open, yet the messages are about the
    // arguments.
    const std::vector<Refusal> refusals = {
        {"null name", [](PdfWriter* p) { PDF_register_font(p, nullptr, "default", 0, 0); },
         PDF_VALUE_ERROR, "Null fontname"},
        {"null encoding", [](PdfWriter* p) { PDF_register_font(p, "Helvetica", nullptr, 0, 0); },
         PDF_VALUE_ERROR, "Null encoding for font 'Helvetica'"},
        {"keyword case", [](PdfWriter* p) { PDF_register_font(p, "Helvetica", "WinAnsi", 0, 0); },
         PDF_VALUE_ERROR, "Bogus encoding 'WinAnsi' for font 'Helvetica'"},
        {"slot past the table", [](PdfWriter* p) { PDF_use_font(p, 1, 12); }, PDF_VALUE_ERROR,
         "Bad font descriptor 1"},
        {"negative slot", [](PdfWriter* p) { PDF_use_font(p, -1, 12); }, PDF_VALUE_ERROR,
         "Bad font descriptor -1"},
        {"negative size", [](PdfWriter* p) { PDF_use_font(p, 0, -1); }, PDF_VALUE_ERROR,
         "Bad font size -1.000000"},
        {"size not a number", [=](PdfWriter* p) { PDF_use_font(p, 0, nan); }, PDF_VALUE_ERROR,
         "Bad font size nan"},
        {"flags of no slot", [](PdfWriter* p) { pdf_make_font_flags(p, 7); }, PDF_VALUE_ERROR,
         "Bad font descriptor 7"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        log.raised.clear();
        // A new handle for each case, so that none depends on the state an earlier refusal left
        // behind.
        open();
        ASSERT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
        EXPECT_THROW(refusal.call(pdf), PdfError);
        // Exactly one entry: the registration above raised nothing, and the refused call reported
        // its error once.
        ASSERT_EQ(log.raised.size(), 1u);
        EXPECT_EQ(log.raised[0].errorClass, refusal.errorClass);
        EXPECT_EQ(log.raised[0].message, refusal.message);
        // The refused registrations must not leave a half-made slot in the count.
        EXPECT_EQ(PDF_get_font_count(pdf), 1);
        PDF_free_handle(pdf);
        pdf = nullptr;
    }
}

// Allocation that fails at the n-th string copy, to cut a registration short.
int stringCopiesLeft = -1;
// Counts only requests with the tag of a string copy, so the number chosen does not depend on
// other allocations. With 2 left, the first copy lowers it to 1, the second to 0, and the third
// fails and leaves -1. At -1 the counting is off, and later copies succeed again.
void* failing_allocate(PdfWriter*, std::size_t size, const char* tag) {
    if (std::string(tag) == "pdf_strdup" && stringCopiesLeft >= 0 && stringCopiesLeft-- == 0) {
        return nullptr;
    }
    return std::malloc(size);
}
// Reallocation and release go straight to the C library, matching the malloc above, so that a
// block can pass between the three functions.
void* plain_reallocate(PdfWriter*, void* block, std::size_t size, const char*) {
    return std::realloc(block, size);
}
void plain_release(PdfWriter*, void* block) {
    std::free(block);
}

TEST_F(PdfFonts, RegistrationCutShortLeavesNothingBehind) {
    // Values 0 to 3 make the first, second, third or fourth text copy fail, so the slot is
    // abandoned with none, one, two or three texts in it.
    for (int copies : {0, 1, 2, 3}) {
        SCOPED_TRACE(copies);
        file = dir / "cut.pdf";
        // The handle is built here and not by open(), because the allocation functions have to be
        // given when it is created.
        pdf = PDF_new2(recording_handler, failing_allocate, plain_reallocate, plain_release, &log);
        ASSERT_EQ(PDF_create_file(pdf, file.c_str()), 1);
        // Fills slot 0 before the countdown starts, so the registration cut short has a slot
        // before it that must survive.
        ASSERT_EQ(PDF_register_font(pdf, "Arial", "default", 0, 1), 0);
        stringCopiesLeft = copies;  // the standard record copies four texts
        EXPECT_THROW(PDF_register_font(pdf, "Courier-Bold", "default", 0, 0), PdfError);
        // Switched off again even if the expected failure was never reached, so that a leftover
        // count cannot hit a later copy.
        stringCopiesLeft = -1;
        // The slot counts only once it is complete. After the failure the table still ends with
        // Arial.
        EXPECT_EQ(PDF_get_font_count(pdf), 1);
        // The slot is taken again by the next registration, and freed with the handle.
        if (copies == 3) {
            // Gets 1 and not 2, so the abandoned slot was not skipped. The other rounds leave it
            // abandoned, which tests that freeing the handle copes with a partly filled slot.
            EXPECT_EQ(PDF_register_font(pdf, "Courier-Bold", "default", 0, 0), 1);
        }
        PDF_free_handle(pdf);  // the sanitizer build reports anything left
        pdf = nullptr;
    }
}

TEST_F(PdfFonts, FontSizeQuery) {
    open();
    // Refused while the table is empty. Once a font is registered the same query returns 0, even
    // though none has been selected.
    EXPECT_THROW(PDF_query_font_size(pdf), PdfError);
    ASSERT_EQ(log.raised.size(), 1u);
    EXPECT_EQ(log.raised[0].errorClass, PDF_RUNTIME_ERROR);
    EXPECT_EQ(log.raised[0].message, "Queried current font size before setting a font");

    PDF_register_font(pdf, "Courier", "default", 0, 0);
    EXPECT_EQ(PDF_query_font_size(pdf), 0.0f);
    // -1 stands for no font selected. Registering a font does not select it.
    EXPECT_EQ(PDF_get_current_font(pdf), -1);
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, 0, 10.5f);
    EXPECT_EQ(PDF_query_font_size(pdf), 10.5f);
    PDF_use_font(pdf, 0, 0);  // a size of 0 is accepted
    EXPECT_EQ(PDF_query_font_size(pdf), 0.0f);
    // The font stays selected at size 0, so the size alone does not tell whether a font is set.
    EXPECT_EQ(PDF_get_current_font(pdf), 0);
}

TEST_F(PdfFonts, DescriptorFlags) {
    open();
    struct Flags {
        const char* font;
        const char* encoding;
        long flags;
    };
    // The flags are sums: 1 for fixed pitch, 32 or 4 depending on the encoding scheme, 64 for a
    // slanted font and 262144 for a bold one. Courier-BoldOblique has all but the 4.
    const Flags standard[] = {
        {"Courier-Bold", "default", 1 + 32 + 262144},
        {"Helvetica", "default", 32},
        {"Times-Italic", "default", 32 + 64},
        {"Courier-BoldOblique", "default", 1 + 32 + 64 + 262144},
        {"Symbol", "builtin", 4},
    };
    for (const Flags& f : standard) {
        int slot = PDF_register_font(pdf, f.font, f.encoding, 0, 0);
        EXPECT_EQ(PDF_get_font_slot(pdf, slot)->flags, f.flags) << f.font;
    }

    // A TrueType slot gets its flags once the caller has filled it.
    struct Filled {
        const char* name;
        const char* scheme;
        const char* weight;
        float angle;
        int fixed;
        long flags;
    };
    // Each row changes one thing. A missing scheme counts like FontSpecific. Small capitals are
    // recognised by the name, through "SmallCaps" or the ending "SC", and the one-letter name "S"
    // checks that a name shorter than that ending is not compared past its start. Only the weight
    // "Bold" adds 262144; "Semibold" does not.
    const Filled filled[] = {
        {"PlainFace", "AdobeStandardEncoding", nullptr, 0, 0, 32},
        {"SymbolFace", "FontSpecific", nullptr, 0, 0, 4},
        {"NoScheme", nullptr, nullptr, 0, 0, 4},
        {"Slanted", "AdobeStandardEncoding", nullptr, -13, 0, 32 + 64},
        {"Mono", "AdobeStandardEncoding", nullptr, 0, 1, 1 + 32},
        {"SmallCapsFace", "AdobeStandardEncoding", nullptr, 0, 0, 32 + 131072},
        {"GaramondSC", "AdobeStandardEncoding", nullptr, 0, 0, 32 + 131072},
        {"S", "AdobeStandardEncoding", nullptr, 0, 0, 32},
        {"Heavy", "AdobeStandardEncoding", "Bold", 0, 0, 32 + 262144},
        {"Semi", "AdobeStandardEncoding", "Semibold", 0, 0, 32},
    };
    for (const Filled& f : filled) {
        int slot = PDF_register_font(pdf, f.name, "default", 0, 1);
        FontSlot* s = PDF_get_font_slot(pdf, slot);
        // Copies made through the handle, not pointers to the literals in the table, because the
        // slot holds allocated texts.
        s->encodingScheme = f.scheme != nullptr ? pdf_strdup(pdf, f.scheme) : nullptr;
        s->weight = f.weight != nullptr ? pdf_strdup(pdf, f.weight) : nullptr;
        s->metrics.italicAngle = f.angle;
        s->metrics.fixedPitch = f.fixed;
        // Called last, because the flags are worked out from the fields as they stand at this
        // moment.
        pdf_make_font_flags(pdf, slot);
        EXPECT_EQ(s->flags, f.flags) << f.name;
    }
}

TEST_F(PdfFonts, LiteralStringsEscapeParenthesesAndBackslashes) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Parentheses and backslashes get a backslash before them, so the first text's "(b)" is
    // written as "\\(b\\)" and its single backslash is doubled. The tab becomes four spaces. An
    // empty text still writes its operator, with an empty string.
    const Case cases[] = {
        {"a(b)\\c\t", "(a\\(b\\)\\\\c    )Tj\n"},
        {"", "()Tj\n"},
        {"\xE9t\xE9 \x80 \xFF", "(\xE9t\xE9 \x80 \xFF)Tj\n"},  // bytes above 127 unchanged
        {"((", "(\\(\\()Tj\n"},
        // Bytes FE FF open an ordinary text too: nothing past its zero is read.
        {"\xFE\xFFz", "(\xFE\xFFz)Tj\n"},
    };
    for (const Case& c : cases) {
        std::string content = page_content([&](PdfWriter* p) { PDF_show_text(p, c.text); });
        EXPECT_EQ(content, std::string("BT\n") + c.written + "ET\n") << c.text;
        // page_content opens a new document each time, so the handle of this round must be freed
        // here.
        PDF_free_handle(pdf);
        pdf = nullptr;
    }

    // A text far longer than one output line.
    std::string longText(5000, ')');
    // 5000 parentheses become 10000 bytes between the outer pair. The expected text is built
    // without a line break, so a writer that works in pieces must not add anything or lose an
    // escape where two pieces meet.
    std::string content = page_content([&](PdfWriter* p) { PDF_show_text(p, longText.c_str()); });
    std::string expected = "BT\n(";
    for (int i = 0; i < 5000; ++i)
        expected += "\\)";
    EXPECT_EQ(content, expected + ")Tj\nET\n");
}

TEST_F(PdfFonts, TextOperatorLines) {
    std::string content = page_content([](PdfWriter* p) {
        PDF_register_font(p, "Helvetica", "default", 0, 0);
        // Selecting a font writes its line outside a text object; BT only appears with the render
        // mode on the next line.
        PDF_use_font(p, 0, 12);
        PDF_set_render_mode(p, 3);
        PDF_set_text_transform(p, 1, 0, 0, -1, 72.5f, 700);
        PDF_set_letter_gap(p, 0.25f);
        PDF_set_word_gap(p, -1.5f);
        // Writes a complete matrix, 1 0 0 1 10 20, which replaces the mirrored one set above and
        // is not combined with it.
        PDF_show_text_at(p, "Hi", 10, 20);
        PDF_path_move(p, 0, 0);  // leaves the text object
        PDF_use_font(p, 0, 9);   // Tf does not open one
    });
    // Numbers are written without needless digits: 12 and not 12.0, but 72.5 and 0.25 in full.
    // There is no second ET at the end, because the path already closed the text object and the
    // last Tf opened no other.
    EXPECT_EQ(content,
              "/F0 12 Tf\n"
              "BT\n"
              "3 Tr\n"
              "1 0 0 -1 72.5 700 Tm\n"
              "0.25 Tc\n"
              "-1.5 Tw\n"
              "1 0 0 1 10 20 Tm\n"
              "(Hi)Tj\n"
              "ET\n"
              "0 0 m\n"
              "/F0 9 Tf\n");
}

TEST_F(PdfFonts, BogusRenderModeWritesNothing) {
    // Tests both ends of the range: 7 is accepted, while 8 and -1 are passed over with a warning
    // and no exception. The page still goes on, and only the good mode reaches the stream.
    std::string content = page_content([](PdfWriter* p) {
        PDF_set_render_mode(p, 8);
        PDF_set_render_mode(p, -1);
        PDF_set_render_mode(p, 7);
    });
    EXPECT_EQ(content, "BT\n7 Tr\nET\n");
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{"Bogus text rendering mode 8",
                                                        "Bogus text rendering mode -1"}));
}

TEST_F(PdfFonts, PageResourcesListTheFontsUsedOnThePage) {
    open();
    ASSERT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
    ASSERT_EQ(PDF_register_font(pdf, "Times-Roman", "default", 0, 0), 1);
    ASSERT_EQ(PDF_register_font(pdf, "Courier", "default", 0, 0), 2);
    long helvetica = PDF_get_font_slot(pdf, 0)->fontObject;
    long times = PDF_get_font_slot(pdf, 1)->fontObject;

    // Two uses of one font: one resource entry.
    PDF_begin_page(pdf, 200, 200);
    // Slot 1 is used before slot 0, yet the resource dictionary below lists F0 first: the entries
    // follow the slot numbers, not the order of use.
    PDF_use_font(pdf, 1, 10);
    PDF_show_text(pdf, "a");
    PDF_use_font(pdf, 0, 10);
    PDF_use_font(pdf, 1, 12);
    PDF_show_text(pdf, "b");
    PDF_end_page(pdf);
    long contents1 = PDF_get_page_contents(pdf)[0];
    std::vector<long> resources;
    // Read straight after PDF_end_page, when the highest object number is that of the resource
    // dictionary just written for the page. Anything that creates an object in between would make
    // this point elsewhere.
    resources.push_back(PDF_get_object_count(pdf));

    PDF_begin_page(pdf, 200, 200);
    // Selected but never used to show text. The font is still listed, while /ProcSet stays without
    // /Text.
    PDF_use_font(pdf, 1, 10);
    PDF_end_page(pdf);
    resources.push_back(PDF_get_object_count(pdf));

    PDF_begin_page(pdf, 200, 200);
    // A page without fonts, after two that had some, shows that the list starts empty on each
    // page.
    PDF_path_rect(pdf, 0, 0, 10, 10);
    PDF_end_page(pdf);
    resources.push_back(PDF_get_object_count(pdf));
    close();

    std::string n = std::to_string(helvetica);
    std::string t = std::to_string(times);
    // Changing the font inside a text object does not close it: both Tf lines stand between the
    // two strings, under one BT.
    EXPECT_EQ(stream(contents1), "/F1 10 Tf\nBT\n(a)Tj\n/F0 10 Tf\n/F1 12 Tf\n(b)Tj\nET\n");
    // Courier is registered but not used, and the match up to the closing brackets leaves no room
    // for an F2 entry.
    EXPECT_NE(object(resources[0])
                  .find("<</ProcSet [/PDF /Text]\n/Font <</F0 " + n + " 0 R\n/F1 " + t +
                        " 0 R\n>>\n>>\n"),
              std::string::npos)
        << object(resources[0]);
    EXPECT_NE(object(resources[1]).find("<</ProcSet [/PDF]\n/Font <</F1 " + t + " 0 R\n>>\n>>\n"),
              std::string::npos)
        << object(resources[1]);
    EXPECT_EQ(object(resources[2]).find("/Font"), std::string::npos) << object(resources[2]);
    expect_qpdf_accepts();
}

TEST_F(PdfFonts, StandardFontDictionaries) {
    open();
    ASSERT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
    ASSERT_EQ(PDF_register_font(pdf, "Symbol", "builtin", 0, 0), 1);
    // A TrueType slot with a standard name is written as the standard font.
    ASSERT_EQ(PDF_register_font(pdf, "Courier", "builtin", 0, 1), 2);
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, 0, 10);
    PDF_end_page(pdf);
    close();

    auto dictionary = [&](int slot) {
        long number = PDF_get_font_slot(pdf, slot)->fontObject;
        // Cuts off the opening line of the object, such as "12 0 obj": the digits of the number
        // and then the 7 characters of " 0 obj" with its line end. This leaves a text that does
        // not depend on the numbering.
        return object(number).substr(std::to_string(number).size() + 7);
    };
    EXPECT_EQ(dictionary(0),
              "<</Type /Font\n/Subtype /Type1\n/Name /F0\n/Encoding /WinAnsiEncoding\n"
              "/BaseFont /Helvetica\n>>\nendobj\n");
    // Written although no page used it; the built-in encoding has no /Encoding entry.
    EXPECT_EQ(dictionary(1),
              "<</Type /Font\n/Subtype /Type1\n/Name /F1\n/BaseFont /Symbol\n>>\nendobj\n");
    // Courier was registered as TrueType, but the subtype is /Type1. It has no /Encoding because
    // it was registered with builtin.
    EXPECT_EQ(dictionary(2),
              "<</Type /Font\n/Subtype /Type1\n/Name /F2\n/BaseFont /Courier\n>>\nendobj\n");

    // Fonts come after the Info dictionary and the open action, before the Pages root.
    const long* offsets = PDF_get_object_offsets(pdf);
    // Offsets are indexed by object number and give the place in the file. Object 1, the Pages
    // root, has a low number but is written late, so its position cannot be told from its number.
    long helvetica = offsets[PDF_get_font_slot(pdf, 0)->fontObject];
    EXPECT_GT(helvetica, offsets[PDF_get_info_object(pdf)]);
    EXPECT_LT(helvetica, offsets[1]);
    EXPECT_LT(offsets[PDF_get_font_slot(pdf, 2)->fontObject], offsets[1]);
    EXPECT_TRUE(log.warnings().empty());
    expect_qpdf_accepts();
}

TEST_F(PdfFonts, OutsideToolsReadTheTextBack) {
    open();
    int helvetica = PDF_register_font(pdf, "Helvetica", "default", 0, 0);
    int times = PDF_register_font(pdf, "Times-Bold", "default", 0, 0);
    PDF_begin_page(pdf, 595, 842);
    PDF_use_font(pdf, helvetica, 14);
    // The parentheses are escaped in the file, so finding them unchanged in the output proves that
    // a reader undoes the escape.
    PDF_show_text_at(pdf, "Rechnung Nr. 4711 (Kopie)", 72, 760);
    PDF_use_font(pdf, times, 12);
    PDF_show_text_at(pdf,
                     "Gr\xFC\xDF"
                     "e und Dank \\ Ende",
                     72, 740);  // Gruesse in cp1252
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();

    // The encoding is named so that the output bytes do not depend on the machine's settings. The
    // single bytes FC and DF from the page come back as the pairs C3 BC and C3 9F, which works
    // only if the reader learns from the font that its codes are WinAnsi.
    std::string text = run_on_file({"pdftotext", "-enc", "UTF-8", "-layout"});
    EXPECT_NE(text.find("Rechnung Nr. 4711 (Kopie)"), std::string::npos) << text;
    EXPECT_NE(text.find("Gr\xC3\xBC\xC3\x9F"
                        "e und Dank \\ Ende"),
              std::string::npos)
        << text;

    std::string fonts = run_on_file({"pdffonts"});
    // The space after the name makes it a whole name: "Helvetica-Bold" or "Times-BoldItalic" would
    // not match these two searches.
    EXPECT_NE(fonts.find("Helvetica "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Times-Bold "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Type 1"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("WinAnsi"), std::string::npos) << fonts;
}

}  // namespace
}  // namespace pdftest
