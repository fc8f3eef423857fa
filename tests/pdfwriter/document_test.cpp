// The document: file layout to the byte, the close-time repairs, the closing structures, the
// error handler contract and what a closed handle tells the post-pass.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "writer_fixture.h"

namespace pdftest {
namespace {

using PdfDocument = WriterTest;

// The file in pieces with their objects' numbers, so that the cross-reference table can be
// built from the lengths of what came before.
struct Expected {
    // The header is 15 bytes long (9 for the version line, 6 for the binary marker line), so the
    // first object added gets offset 15.
    std::string text = "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number: slots 1 to 8 are for the objects and slot 0 stays at -1, because
    // number 0 belongs to the free entry that heads the table.
    std::vector<long> offsets = std::vector<long>(9, -1);
    // The offset is the length of the text before the object is appended, so calls must follow the
    // order of the objects in the file, whatever their numbers. The number must lie below 9, the
    // size of the vector.
    void add(long number, const std::string& body) {
        offsets[number] = static_cast<long>(text.size());
        text += std::to_string(number) + " 0 obj\n" + body + "endobj\n";
    }
};

// The expected file is built by hand and compared whole, so a change of one byte in spacing,
// object order or numbering fails here. The single page of 100 by 100 is the one that closing adds
// to a document without pages.
TEST_F(PdfDocument, CreatedAndClosedAtOnceIsTheWorkedExample) {
    open();
    std::string file = close();

    Expected e;
    // The stream's length is a reference to object 6, which follows with the value 0, since
    // nothing was drawn and no byte stands between the two stream keywords.
    e.add(5, "<</Length 6 0 R\n>>\nstream\nendstream\n");
    e.add(6, "0\n");
    e.add(4,
          "<</Type /Page\n/Parent 1 0 R\n/Resources 7 0 R\n/MediaBox [0 0 100 100]\n"
          "/Contents [5 0 R ]\n>>\n");
    e.add(7, "<</ProcSet [/PDF]\n>>\n");
    // The zeros take the 14 places of a real date. They have to be just as long, because the
    // offsets summed here are also compared with those the writer recorded for the file with its
    // true date.
    e.add(3,
          "<</CreationDate (D:00000000000000)\n"
          "/Producer (Papyra 2.01 \\(KORVAL Brevilo for Linux\\))\n>>\n");
    e.add(8, "[ 4 0 R /Fit ]\n");
    e.add(1, "<</Type /Pages\n/Count 1\n/Kids [4 0 R ]\n>>\n");
    e.add(2, "<</Type /Catalog\n/OpenAction 8 0 R\n/Pages 1 0 R\n>>\n");
    // Must be taken before the table is appended: this is the position of the word xref, which
    // startxref repeats at the end of the file.
    long xref = static_cast<long>(e.text.size());
    e.text += "xref\n0 9\n0000000000 65535 f \n";
    for (long number = 1; number <= 8; ++number) {
        char entry[32];
        // Ten digits, a space, five digits, a space, the letter n, a space and a newline make 20
        // bytes, the fixed entry size the PDF format asks for. Object 5, the first one written,
        // gives "0000000015 00000 n ".
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", e.offsets[number]);
        ASSERT_EQ(std::string(entry).size(), 20u);
        e.text += entry;
    }
    e.text += "trailer\n<</Size 9\n/Info 3 0 R\n/Root 2 0 R\n>>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n";

    EXPECT_EQ(normalise_creation_date(file), e.text);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Empty document"});

    // The handle is closed but not yet freed, and these getters must still answer with the numbers
    // of the finished file.
    EXPECT_EQ(PDF_get_object_count(pdf), 8);
    EXPECT_EQ(PDF_get_xref_offset(pdf), xref);
    EXPECT_EQ(PDF_get_catalog_object(pdf), 2);
    EXPECT_EQ(PDF_get_info_object(pdf), 3);
    for (long number = 1; number <= 8; ++number) {
        EXPECT_EQ(PDF_get_object_offsets(pdf)[number], e.offsets[number]) << number;
    }
    expect_qpdf_accepts();
}

TEST_F(PdfDocument, CreationDateIsLocalTimeNow) {
    // The clock may move on to the next second while the document is written, so the time is read
    // on both sides and either stamp is accepted.
    std::time_t before = std::time(nullptr);
    open();
    close();
    std::time_t after = std::time(nullptr);
    std::size_t at = bytes.find("/CreationDate (D:");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the search text "/CreationDate (D:", and 14 that of a date from year to
    // seconds. The check at 31, their sum, shows that the string ends there, with no time zone
    // after it.
    std::string date = bytes.substr(at + 17, 14);
    auto stamp = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
        return std::string(text);
    };
    EXPECT_TRUE(date == stamp(before) || date == stamp(after)) << date;
    EXPECT_EQ(bytes.substr(at + 31, 2), ")\n");
}

// PDF_end_page is left out on purpose. Closing must finish the page itself, with its drawing kept
// in object 5, and report the repair as a warning instead of an error.
TEST_F(PdfDocument, CloseRepairsAnOpenPage) {
    open();
    PDF_begin_page(pdf, 612, 792);
    PDF_path_rect(pdf, 10, 10, 100, 50);
    PDF_fill(pdf);
    close();
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Didn't close last page"});
    EXPECT_EQ(PDF_get_page_count(pdf), 1);
    EXPECT_EQ(stream(5), "10 10 100 50 re\nf\n");
    expect_qpdf_accepts();
}

TEST_F(PdfDocument, NinePagesBreakTheKidsLineAfterTheEighth) {
    open();
    for (int page = 0; page < 9; ++page) {
        PDF_begin_page(pdf, 595, 842);
        PDF_end_page(pdf);
    }
    close();
    // The first page: page object, contents, length, resources; the others share its resources
    // and take three numbers each: the page objects are 4, 8, 11, ..., 29.
    EXPECT_NE(object(1).find("/Count 9\n/Kids [4 0 R 8 0 R 11 0 R 14 0 R 17 0 R 20 0 R 23 0 R "
                             "26 0 R\n29 0 R ]\n>>\n"),
              std::string::npos)
        << object(1);
    // The first page takes 4 to 7 and the other eight take 8 to 31, the ninth being 29 to 31, so
    // the open action gets 32.
    EXPECT_EQ(object(32), "32 0 obj\n[ 4 0 R /Fit ]\nendobj\n");
    EXPECT_TRUE(log.raised.empty());
    expect_qpdf_accepts();
}

// A page whose resources dictionary would repeat the one written last refers to that object;
// any difference (procedure sets, fonts, images) writes a new one.
TEST_F(PdfDocument, PagesShareTheResourcesWrittenLastWhenTheyAreTheSame) {
    open();
    ASSERT_EQ(PDF_register_font(pdf, "Helvetica", "default", 0, 0), 0);
    ASSERT_EQ(PDF_register_font(pdf, "Courier", "default", 0, 0), 1);
    auto page = [&](std::initializer_list<int> fonts) {
        PDF_begin_page(pdf, 200, 200);
        for (int font : fonts) {
            PDF_use_font(pdf, font, 10);
            PDF_show_text(pdf, "a");
        }
        PDF_path_rect(pdf, 0, 0, 10, 10);
        PDF_end_page(pdf);
        return PDF_get_page_count(pdf);
    };
    page({0});
    page({0});     // the same: shared
    page({0, 1});  // another font
    page({});      // no text: no /Text, no /Font
    page({});
    page({0});  // as the first page, but not as the one written last
    int image = PDF_open_image(pdf, "raw", "memory", "abc", 3, 1, 1, 3, 8, "");
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, 0, 10);
    PDF_show_text(pdf, "a");
    PDF_end_page(pdf);  // an image opened: the dictionary names /XObject
    PDF_begin_page(pdf, 200, 200);
    PDF_place_imageStretch(pdf, image, 0, 0, 1, 1);
    PDF_end_page(pdf);
    close();

    std::vector<std::string> resources;
    const std::string kids = object(1);
    // Walks the Kids array from just past "/Kids [", which is 7 characters. Each round reads one
    // page number up to " 0 R", looks up that page's resources reference and then skips spaces and
    // line breaks, so that the position is on a digit or on the closing bracket.
    for (std::size_t at = kids.find("/Kids [") + 7; kids[at] != ']';) {
        const std::size_t end = kids.find(" 0 R", at);
        const std::string pageObject = object(std::stol(kids.substr(at, end - at)));
        const std::size_t r = pageObject.find("/Resources ") + 11;
        resources.push_back(pageObject.substr(r, pageObject.find(" 0 R", r) - r));
        at = end + 4;
        while (kids[at] == ' ' || kids[at] == '\n')
            ++at;
    }
    ASSERT_EQ(resources.size(), 8u);
    // One flag for each page, true where it refers to the same object as the page before it. The
    // first flag is not read, since the loop starts at the second page.
    const std::vector<bool> sharesThePrevious = {false, true, false, false, true,
                                                 false, false, false};
    for (std::size_t i = 1; i < resources.size(); ++i) {
        EXPECT_EQ(resources[i] == resources[i - 1], sharesThePrevious[i]) << "page " << i + 1;
    }
    // Page 6 uses the same font as page 1, but the dictionary without text came in between. The
    // comparison is with the last one written, not with all earlier ones, so a new object is
    // expected.
    EXPECT_NE(resources[5], resources[0]);
    EXPECT_EQ(object(std::stol(resources[3])),
              resources[3] + " 0 obj\n<</ProcSet [/PDF]\n>>\nendobj\n");
    EXPECT_TRUE(log.raised.empty());
    expect_qpdf_accepts();
}

TEST_F(PdfDocument, UnusedNumbersBecomeNullObjectsWithAWarning) {
    open();
    // Numbers 1 to 3 are already reserved for the page tree, the catalog and the info dictionary
    // when the document opens, so this one is 4. No object is written for it before the close.
    long unused = pdf_alloc_id(pdf);  // 4
    close();
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{"Empty document", "Object 4 allocated but not used"}));
    EXPECT_EQ(object(unused), "4 0 obj\nnull\nendobj\n");
    // The placeholder is written last, just before the table.
    EXPECT_EQ(PDF_get_object_offsets(pdf)[unused] + 20, PDF_get_xref_offset(pdf));
    expect_qpdf_accepts();
}

TEST_F(PdfDocument, ObjectTableGrowsPastItsFirstSize) {
    open();
    // 600 pages, 1805 objects (the pages after the first share its resources): both tables
    // double.
    long lastContents = 0;
    // The count adds up as 3 reserved numbers, 4 for the first page, 599 times 3 for the others
    // and 1 for the open action: 1805. The last page is therefore object 1802 and its contents
    // 1803.
    for (int page = 0; page < 600; ++page) {
        PDF_begin_page(pdf, 200, 200);
        PDF_path_move(pdf, 0, 0);
        PDF_path_line(pdf, static_cast<float>(page), 100);
        PDF_stroke_path(pdf);
        PDF_end_page(pdf);
        lastContents = PDF_get_page_contents(pdf)[0];
    }
    close();
    EXPECT_EQ(PDF_get_object_count(pdf), 1805);
    std::size_t xref = bytes.find("xref\n0 1806\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(static_cast<long>(xref), PDF_get_xref_offset(pdf));
    // The two heading lines take 12 bytes, the free entry 20 and the 1805 objects 20 each. The
    // trailer must follow directly.
    EXPECT_EQ(bytes.find("trailer\n", xref), xref + 12 + 20 + 1805 * 20);
    EXPECT_EQ(lastContents, 1803);
    EXPECT_EQ(stream(lastContents), "0 0 m\n599 100 l\nS\n");
    expect_qpdf_accepts();
}

// A refused call must leave the state as it was: after the second PDF_begin_page throws, the first
// page is still open and can be ended, and the errors after the close do not spoil the finished
// file.
TEST_F(PdfDocument, CallsOutOfOrderRaiseRuntimeErrors) {
    open();
    EXPECT_THROW(PDF_end_page(pdf), PdfError);
    PDF_begin_page(pdf, 100, 100);
    EXPECT_THROW(PDF_begin_page(pdf, 100, 100), PdfError);
    PDF_end_page(pdf);
    close();
    EXPECT_THROW(PDF_close(pdf), PdfError);  // the document is finished
    EXPECT_THROW(PDF_begin_page(pdf, 100, 100), PdfError);
    ASSERT_EQ(log.raised.size(), 4u);
    EXPECT_EQ(log.raised[0].errorClass, PDF_RUNTIME_ERROR);
    EXPECT_EQ(log.raised[0].message, "Wrong order of function calls (PDF_end_page)!");
    EXPECT_EQ(log.raised[1].message, "Wrong order of function calls (PDF_begin_page)");
    EXPECT_EQ(log.raised[2].message, "Wrong order of function calls (PDF_close)");
    expect_qpdf_accepts();
}

TEST_F(PdfDocument, ContentsSectionsOutsideAPageAreSystemErrors) {
    open();
    // Caught by hand instead of with EXPECT_THROW so that both the class and the text can be
    // checked.
    try {
        pdf_begin_contents_section(pdf);
        FAIL();
    } catch (const PdfError& e) {
        EXPECT_EQ(e.errorClass, PDF_SYSTEM_ERROR);
        EXPECT_STREQ(e.what(), "Tried to start contents section outside page description");
    }
    EXPECT_THROW(pdf_end_contents_section(pdf), PdfError);
}

TEST_F(PdfDocument, MessagesAreCutAt255Characters) {
    open();
    std::string name(300, 'x');
    EXPECT_THROW(PDF_set_fill_rule(pdf, name.c_str()), PdfError);
    ASSERT_EQ(log.raised.size(), 1u);
    // The lead-in "Bogus fill rule '" is 17 characters, so 238 of the 300 letters remain and the
    // closing quote is cut off.
    EXPECT_EQ(log.raised[0].errorClass, PDF_VALUE_ERROR);
    EXPECT_EQ(log.raised[0].message.size(), 255u);
    EXPECT_EQ(log.raised[0].message, ("Bogus fill rule '" + name).substr(0, 255));
}

TEST_F(PdfDocument, UnopenableFileReturnsMinusOneAndFreesCleanly) {
    // A file that cannot be opened is reported by the return value alone; the error handler must
    // not be called.
    pdf = PDF_new2(recording_handler, nullptr, nullptr, nullptr, &log);
    EXPECT_EQ(PDF_create_file(pdf, (dir / "missing" / "out.pdf").c_str()), -1);
    EXPECT_TRUE(log.raised.empty());
}

TEST_F(PdfDocument, WriteFailureIsReportedAtClose) {
    pdf = PDF_new2(recording_handler, nullptr, nullptr, nullptr, &log);
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. Creation and
    // the page calls therefore have to pass, and the failure must come out of PDF_close.
    ASSERT_EQ(PDF_create_file(pdf, "/dev/full"), 1);
    PDF_begin_page(pdf, 100, 100);
    PDF_end_page(pdf);
    try {
        PDF_close(pdf);
        FAIL() << "a full disk must not look like success";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.errorClass, PDF_IO_ERROR);
        EXPECT_NE(std::string(e.what()).find("Couldn't write PDF file '/dev/full'"),
                  std::string::npos)
            << e.what();
    }
}

// A handler that throws in the middle of a page leaves a handle that frees completely (the
// sanitizer build checks for leaks) and that refuses what no longer fits its state.
TEST_F(PdfDocument, FreeAfterAThrowReleasesEverything) {
    open();
    unsigned char samples[4] = {1, 2, 3, 4};
    unsigned char palette[6] = {0, 0, 0, 255, 255, 255};
    int image = PDF_open_image_indexed(pdf, "raw", "memory", reinterpret_cast<char*>(samples), 4, 2,
                                       2, 1, 8, "", 2, palette);
    PDF_begin_page(pdf, 100, 100);
    pdf_begin_text_object(pdf);
    // The name is a valid one; the call is refused because a text object is open.
    EXPECT_THROW(PDF_set_fill_rule(pdf, "nonzero"), PdfError);
    EXPECT_THROW(PDF_open_image(pdf, "raw", "memory", "x", 1, 1, 1, 2, 8, ""), PdfError);
    EXPECT_THROW(PDF_open_image(pdf, "ccitt", "fileref", "a.tif", 1, 1, 1, 5, 1, "/K -1"),
                 PdfError);
    // Refused half-way through writing: the slot is taken, the palette object begun.
    EXPECT_THROW(PDF_open_image_indexed(pdf, "raw", "memory", reinterpret_cast<char*>(samples), 4,
                                        2, 2, 4, 8, "", 2, palette),
                 PdfError);
    // The image opened first must still be usable after the three refused ones.
    PDF_place_imageStretch(pdf, image, 0, 0, 1, 1);
    // The handle is dropped without PDF_close, as the job driver does after a failure.
    PDF_free_handle(pdf);
    // The fixture's pointer would otherwise still name the freed handle.
    pdf = nullptr;
}

TEST_F(PdfDocument, AllocationFailureGoesToTheHandlerWithTheTag) {
    struct Budget {
        ErrorLog log;
        int allocations = 0;
    };
    // The allocator callbacks are plain function pointers, so their lambdas cannot capture
    // anything. A static pointer can be used without capture and gives them access to the local
    // budget.
    static Budget* budget;
    Budget local;
    budget = &local;
    auto allocate = [](PdfWriter*, std::size_t size, const char*) -> void* {
        // The counter reads 0, 1 and 2 for the three calls that succeed; the fourth and later ones
        // get null. Reallocations are not counted.
        return budget->allocations++ < 3 ? std::malloc(size) : nullptr;
    };
    auto reallocate = [](PdfWriter*, void* block, std::size_t size, const char*) -> void* {
        return std::realloc(block, size);
    };
    auto release = [](PdfWriter*, void* block) { std::free(block); };
    pdf = PDF_new2(recording_handler, allocate, reallocate, release, &local.log);
    ASSERT_NE(pdf, nullptr);
    // The handle, the offsets and the contents table succeed; the page table does not.
    EXPECT_THROW(PDF_create_file(pdf, (dir / "out.pdf").c_str()), PdfError);
    ASSERT_EQ(local.log.raised.size(), 1u);
    EXPECT_EQ(local.log.raised[0].errorClass, PDF_MEMORY_ERROR);
    EXPECT_EQ(local.log.raised[0].message, "Couldn't allocate memory in PDF_init_document!\n");
    // The handle is only partly set up at this point, and freeing it must cope with the tables
    // that were never allocated.
    PDF_free_handle(pdf);
    pdf = nullptr;
}

TEST(PdfDefaultHandlerDeathTest, PrintsAndExits99OnFatalErrors) {
    // The statement runs in a child process, since the default handler ends the process. The last
    // argument is a regular expression matched against stderr, hence the escaped parentheses.
    EXPECT_EXIT(
        {
            PdfWriter* pdf = PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
            PDF_end_page(pdf);
        },
        ::testing::ExitedWithCode(99),
        "Papyra runtime error: Wrong order of function calls \\(PDF_end_page\\)!");
}

TEST(PdfDefaultHandler, WarningsReturn) {
    testing::internal::CaptureStderr();
    pdf_default_error_handler(nullptr, PDF_WARNING, "Empty document");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Papyra warning (ignored): Empty document\n");
}

TEST(PdfDefaultHandler, ClassTexts) {
    const char* texts[] = {"memory error",   "I/O error",         "runtime error",
                           "index error",    "type error",        "division by zero error",
                           "overflow error", "syntax error",      "value error",
                           "system error",   "warning (ignored)", "unknown error"};
    // Classes count from 1 and the array from 0. Class 12 shares its text with numbers outside the
    // range, as 0 and 99 show below.
    for (int errorClass = 1; errorClass <= 12; ++errorClass) {
        EXPECT_STREQ(pdf_error_class_text(errorClass), texts[errorClass - 1]);
    }
    EXPECT_STREQ(pdf_error_class_text(0), "unknown error");
    EXPECT_STREQ(pdf_error_class_text(99), "unknown error");
}

TEST(PdfStrdup, CopiesUtf16UpToItsDoubleZero) {
    PdfWriter* pdf = PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr);
    // The literal is split after the first zero byte because a hex escape takes in all hex digits
    // that follow, and the letter A is one. The bytes are the mark FE FF, 00 41 for the letter,
    // two zeros, then a tail that does not belong to the string.
    const char text[] =
        "\xFE\xFF\x00"
        "A\x00\x00"
        "tail";
    // A copy that stopped at the first zero byte would keep only the mark. Six bytes are compared:
    // mark, letter and the double zero that ends the string.
    char* copy = pdf_strdup(pdf, text);
    EXPECT_EQ(std::string(copy, 6), std::string(text, 6));
    pdf_release(pdf, copy);
    EXPECT_THROW(pdf_strdup(pdf, nullptr), PdfError);
    PDF_free_handle(pdf);
}

}  // namespace
}  // namespace pdftest
