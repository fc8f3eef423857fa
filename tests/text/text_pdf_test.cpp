// Text records drawn through a real writer: font selection and its cache, the Times fall-back,
// embedding and the temporary font copies, the content written for worked cases.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "printconv/pagexlate/font_selection_cache.h"
#include "printconv/pagexlate/text_output.h"
#include "text_record_builder.h"

namespace {

namespace fs = std::filesystem;
using text_test::TextBuilder;

int count_of(const std::string& haystack, const std::string& needle) {
    int count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> font_copies(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("~Qx", 0) == 0) names.push_back(name);
    }
    return names;
}

class TextPdf : public ::testing::Test {
  protected:
    TextPdf() {
        dir = fs::temp_directory_path() /
              ("text_pdf_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        pdf = PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr);
        PDF_set_subset_tag_seed(pdf, 1);
        EXPECT_EQ(PDF_create_file(pdf, (dir / "out.pdf").c_str()), 1);
        PDF_begin_page(pdf, 595.0f, 842.0f);
        environment.workDir = &dir;
        environment.ttfEmbeding = [this] { return ttfEmbeding; };
    }
    ~TextPdf() override {
        PDF_free_handle(pdf);
        fs::remove_all(dir);
    }

    void draw(TextBuilder& text) {
        printconv::draw_text_pdf(pdf, cache, text.record(), environment);
    }

    // Ends the page and the document; the file's text.
    std::string finish() {
        PDF_end_page(pdf);
        PDF_close(pdf);
        std::ifstream in(dir / "out.pdf", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const pdfwriter::FontSlot* current_slot() {
        return PDF_get_font_slot(pdf, PDF_get_current_font(pdf));
    }

    fs::path dir;
    PdfWriter* pdf = nullptr;
    printconv::PdfStateCache cache;
    printconv::TextFontEnvironment environment;
    std::int32_t ttfEmbeding = 0;
};

TEST_F(TextPdf, TwoRecordsInOneFontSelectItOnce) {
    TextBuilder first("Rechnung", "Arial", 110, 10);
    TextBuilder second("Nr. 1", "Arial", 110, 10);
    second.at(0, 200);
    draw(first);
    draw(second);
    const std::string file = finish();
    EXPECT_EQ(count_of(file, " Tf\n"), 1);
    EXPECT_NE(file.find("/F0 100 Tf\n"), std::string::npos);
    EXPECT_NE(file.find("/BaseFont /Arial\n"), std::string::npos);
    EXPECT_EQ(file.find("/FontFile2"), std::string::npos);  // a standard face: never embedded
}

TEST_F(TextPdf, ReplacementSettingFallsBackToTimesByTheWantedStyle) {
    ttfEmbeding = printconv::TTF_REPLACE_BY_TIMES;
    TextBuilder plain("a", "DejaVu Sans", 110, 10);
    TextBuilder bold("b", "DejaVu Sans", 110, 10);
    bold.record().weight = 700;
    TextBuilder italic("c", "DejaVu Sans", 110, 10);
    italic.record().italic = 1;
    TextBuilder symbol("d", "DejaVu Sans", 110, 10);  // the symbol set is never replaced
    symbol.record().charSet = 2;
    for (TextBuilder* text : {&plain, &bold, &italic, &symbol})
        draw(*text);
    const std::string file = finish();
    EXPECT_NE(file.find("/BaseFont /Times-Roman\n"), std::string::npos);
    EXPECT_NE(file.find("/BaseFont /Times-Bold\n"), std::string::npos);
    EXPECT_NE(file.find("/BaseFont /Times-Italic\n"), std::string::npos);
    // A symbol font is embedded whatever the setting.
    EXPECT_TRUE(std::regex_search(file, std::regex("/BaseFont /[A-Y]{6}\\+DejaVuSans\n")));
}

TEST_F(TextPdf, AdvancesEqualToTheWidthsShowPlainText) {
    // At size 1000 a device pixel is a thousandth of the em: advances = widths.
    TextBuilder probe("x", "Liberation Sans", 1100, 100);
    draw(probe);
    const auto* slot = current_slot();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->kind, pdfwriter::FONT_TRUETYPE);
    TextBuilder text("Wa(b)", "Liberation Sans", 1100, 100);
    std::vector<std::int16_t> advances;
    for (char c : std::string("Wa(b)"))
        advances.push_back(slot->widths[static_cast<unsigned char>(c)]);
    text.advances(advances).at(0, 2000);
    draw(text);
    const std::string file = finish();
    EXPECT_NE(file.find("(Wa\\(b\\))Tj\n"), std::string::npos);
    EXPECT_EQ(file.find("] TJ"), std::string::npos);
}

TEST_F(TextPdf, WiderCellsWriteTheTjArrayAfterEachGlyph) {
    TextBuilder probe("x", "Liberation Sans", 55, 5);
    draw(probe);
    const auto* slot = current_slot();
    ASSERT_NE(slot, nullptr);
    // Size 50, cells 2 pixels wider than the glyphs: characters whose widths come to whole
    // pixels (multiples of 20 thousandths).
    std::string chars;
    for (int c = 33; c < 127 && chars.size() < 2; ++c) {
        if (slot->widths[c] % 20 == 0 && c != '(' && c != ')' && c != '\\')
            chars.push_back(char(c));
    }
    ASSERT_EQ(chars.size(), 2u);
    std::vector<std::int16_t> advances;
    for (char c : chars)
        advances.push_back(slot->widths[static_cast<unsigned char>(c)] / 20 + 2);
    TextBuilder text(chars, "Liberation Sans", 55, 5);
    text.advances(advances).at(100, 200);
    text.record().ascent = 40;
    draw(text);
    const std::string file = finish();
    EXPECT_NE(file.find("[(" + chars.substr(0, 1) + ") -40 (" + chars.substr(1, 1) + ")] TJ\n"),
              std::string::npos)
        << file;
    // The first glyph stays at the record's origin.
    EXPECT_NE(file.find("1 0 0 -1 100 240 Tm\n"), std::string::npos);
}

TEST_F(TextPdf, QuarterTurnMatrix) {
    TextBuilder text("up", "Arial", 110, 10);
    text.at(500, 600);
    text.record().orientation = 900;
    text.record().escapement = 900;
    text.record().ascent = 90;
    draw(text);
    const std::string file = finish();
    EXPECT_NE(file.find("0 -1 -1 0 590 600 Tm\n"), std::string::npos) << file;
}

TEST_F(TextPdf, EmbeddedFontCopiesLiveUntilTheHandleIsFreed) {
    ttfEmbeding = printconv::TTF_EMBED_ALL;
    TextBuilder text(
        "Gr\xFC\xDF"
        "e",
        "DejaVu Sans", 110, 10);
    draw(text);
    const auto* slot = current_slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->embed, 1);
    EXPECT_EQ(slot->metricsPending, 0);
    ASSERT_NE(slot->fontFile, nullptr);
    EXPECT_EQ(fs::path(slot->fontFile).parent_path(), dir);
    EXPECT_EQ(font_copies(dir).size(), 1u);
    // The glyphs are noted as Unicode: ü and ß through the system code page.
    ASSERT_EQ(slot->usedChars.count, 5u);
    EXPECT_EQ(slot->usedChars.codes[3], 0x00DF);
    EXPECT_EQ(slot->usedChars.codes[4], 0x00FC);
    const std::string file = finish();
    EXPECT_NE(file.find("/FontFile2"), std::string::npos);
    EXPECT_TRUE(std::regex_search(file, std::regex("/BaseFont /[A-Y]{6}\\+DejaVuSans\n")));
    PDF_free_handle(pdf);
    pdf = nullptr;
    EXPECT_TRUE(font_copies(dir).empty());
}

TEST_F(TextPdf, DamagedSizesAndEmptyTextKeepTheFontAndDrawNoText) {
    TextBuilder negative("x", "Arial", 10, 20);  // internal leading above the cell
    draw(negative);
    TextBuilder empty("", "Arial", 110, 10);
    empty.record().options = printconv::spool::ETO_OPAQUE;
    empty.record().opaque = {10, 10, 50, 30};
    empty.record().backgroundColour = 0x0000FF;
    draw(empty);
    const std::string file = finish();
    EXPECT_EQ(file.find(" Tf\n"), std::string::npos);
    EXPECT_EQ(file.find("Tj"), std::string::npos);
    // The opaque rectangle of a record without characters is still filled, in red, and the
    // colour in force afterwards is black again.
    EXPECT_NE(file.find("1 0 0 rg\n1 0 0 RG\n10 10 39 19 re B\n0 g\n0 G\n"), std::string::npos)
        << file;
}

TEST_F(TextPdf, ClippedTextRestoresItsStateAndTheCacheFollows) {
    TextBuilder clipped("abc", "Arial", 110, 10);
    clipped.record().charExtra = 3;
    clipped.record().clip = {0, 0, 20, 20};  // the text runs past it
    draw(clipped);
    TextBuilder next("def", "Arial", 110, 10);
    next.record().charExtra = 3;
    next.at(0, 500);
    draw(next);
    const std::string file = finish();
    // The letter gap set inside q ... Q is gone after the restore: the next text sets it again.
    EXPECT_EQ(count_of(file, "3 Tc\n"), 2) << file;
    EXPECT_NE(file.find("q\n0 0 19 19 re W n\n"), std::string::npos) << file;
}

TEST_F(TextPdf, TextAfterADashedPenLeavesASolidLineInForce) {
    cache.penStyle = 1;  // a dashed pen drew before
    TextBuilder text("a", "Arial", 110, 10);
    draw(text);
    EXPECT_EQ(cache.penStyle, 0);
    const std::string file = finish();
    EXPECT_NE(file.find("[] 0 d\n"), std::string::npos);
}

TEST_F(TextPdf, ZeroRectanglesStandForNone) {
    TextBuilder text("frei", "Arial", 110, 10);
    text.at(3000, 4000);
    text.record().clip = {};
    text.record().opaque = {};
    text.record().options = printconv::spool::ETO_CLIPPED | printconv::spool::ETO_OPAQUE;
    draw(text);
    const std::string file = finish();
    EXPECT_NE(file.find("(frei)Tj\n"), std::string::npos);
    EXPECT_EQ(file.find(" re"), std::string::npos);
}

// A job's records drawn over two pages, each page with a fresh state cache as page setup gives it;
// the file's text with its creation date masked, and how often the setting was asked for.
struct DrawnJob {
    std::string file;
    int settingReads = 0;
};
DrawnJob draw_job(const fs::path& dir, std::vector<TextBuilder*> records,
                  printconv::FontSelectionCache* selections) {
    DrawnJob job;
    printconv::FontCache fonts;
    printconv::TextFontEnvironment environment;
    environment.workDir = &dir;
    environment.ttfEmbeding = [&job] {
        ++job.settingReads;
        return printconv::TTF_EMBED_ALL;
    };
    environment.fonts = &fonts;
    environment.selections = selections;
    PdfWriter* pdf = PDF_new2(pdf_throwing_error_handler, nullptr, nullptr, nullptr, nullptr);
    PDF_set_subset_tag_seed(pdf, 1);
    EXPECT_EQ(PDF_create_file(pdf, (dir / "job.pdf").c_str()), 1);
    for (int page = 0; page < 2; ++page) {
        PDF_begin_page(pdf, 595.0f, 842.0f);
        printconv::PdfStateCache cache;
        for (TextBuilder* text : records)
            printconv::draw_text_pdf(pdf, cache, text->record(), environment);
        PDF_end_page(pdf);
    }
    PDF_close(pdf);
    PDF_free_handle(pdf);
    std::ifstream in(dir / "job.pdf", std::ios::binary);
    job.file = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    job.file = std::regex_replace(job.file, std::regex("/CreationDate \\(D:[0-9]+"), "");
    return job;
}

// Kept selections write what selecting every record anew writes, byte for byte: repeated and
// interleaved fonts, sizes, real and simulated styles, a narrowed face, embedded faces, a damaged
// size (not kept) and a page break (the font is selected again on the new page).
TEST_F(TextPdf, KeptSelectionsWriteWhatFreshSelectionsWrite) {
    TextBuilder first("Rechnung", "Arial", 110, 10);
    TextBuilder again("Nr. 1", "Arial", 110, 10);
    again.at(0, 150);
    TextBuilder bold("fett", "Arial", 110, 10);
    bold.record().weight = 700;
    bold.at(0, 300);
    TextBuilder small("klein", "Arial", 60, 8);
    small.at(0, 450);
    TextBuilder narrow("schmal", "DejaVu Sans", 110, 10);
    narrow.record().averageWidth = 30;
    narrow.advances({40, 40, 40, 40, 40, 40}).at(0, 600);
    TextBuilder slanted("schr\xE4g", "DejaVu Sans", 110, 10);
    // Italic and bold as realised but not asked for: the upright regular face is slanted and
    // stroked.
    slanted.record().realizedItalic = 1;
    slanted.record().realizedWeight = 700;
    slanted.at(0, 750);
    TextBuilder damaged("x", "Arial", 10, 20);
    TextBuilder last("Summe", "Arial", 110, 10);
    last.advances({70, 60, 60, 60, 60}).at(0, 900);
    const std::vector<TextBuilder*> records = {&first,  &again,   &bold,    &small,  &first,
                                               &narrow, &slanted, &damaged, &narrow, &last};

    fs::create_directories(dir / "fresh");
    fs::create_directories(dir / "kept");
    const DrawnJob fresh = draw_job(dir / "fresh", records, nullptr);
    printconv::FontSelectionCache selections;
    const DrawnJob kept = draw_job(dir / "kept", records, &selections);
    EXPECT_EQ(kept.file, fresh.file);
    EXPECT_NE(fresh.file.find("/F0 100 Tf\n"), std::string::npos) << fresh.file;
    EXPECT_NE(fresh.file.find("+DejaVuSans"), std::string::npos) << fresh.file;
    EXPECT_NE(fresh.file.find("2 Tr\n"), std::string::npos) << fresh.file;  // simulated bold
    // One selection per font: Arial at two sizes and in bold, DejaVu Sans narrowed and simulated.
    EXPECT_EQ(selections.size(), 5u);
    EXPECT_LT(kept.settingReads, fresh.settingReads);
}

// A symbolic TrueType slot takes the built-in encoding when it is completed, so a later lookup
// by the name and "default" no longer finds it: without kept selections every symbol record
// would get a slot, and an embedded font, of its own. Kept, records in the same font share one.
TEST_F(TextPdf, KeptSelectionsGiveSymbolRecordsInOneFontOneSlot) {
    printconv::FontSelectionCache selections;
    environment.selections = &selections;
    TextBuilder first("d", "DejaVu Sans", 110, 10);
    first.record().charSet = 2;
    TextBuilder second("e", "DejaVu Sans", 110, 10);
    second.record().charSet = 2;
    second.at(0, 200);
    draw(first);
    draw(second);
    EXPECT_EQ(PDF_get_font_count(pdf), 1);
    ASSERT_NE(current_slot(), nullptr);
    EXPECT_EQ(current_slot()->encoding, pdfwriter::ENCODING_BUILTIN);
    const std::string file = finish();
    EXPECT_EQ(count_of(file, "/FontFile2"), 1);
}

}  // namespace
