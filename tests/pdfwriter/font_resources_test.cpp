// The font resource file and AFM metrics: where a font's metrics file is found (prefix lines,
// "==", escapes, comments, continuations), how an AFM file is read and refused, and how its widths
// are placed by code for the encoding, down to the font objects qpdf reads.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf_internal.h"
#include "writer_fixture.h"

namespace pdftest {
namespace {

using pdfwriter::FontSlot;

// A small AFM file of a text font: header values, then the character metrics given.
std::string afm_text(const std::string& fontName, const std::string& header,
                     const std::vector<std::string>& metrics,
                     const std::string& trailer =
                         "StartKernData\n"
                         "StartKernPairs 1\n"
                         "KPX A V -80\n"
                         "EndKernPairs\n"
                         "EndKernData\n"
                         "EndFontMetrics\n") {
    // The declared count comes from metrics.size(), so a text built here agrees with itself. A
    // test that needs a wrong count has to edit the finished text.
    std::string text = "StartFontMetrics 4.1\nComment made for the tests\nFontName " + fontName +
                       "\n" + header + "StartCharMetrics " + std::to_string(metrics.size()) + "\n";
    for (const std::string& metric : metrics)
        text += metric + "\n";
    // The trailer follows EndCharMetrics unchanged. The default one adds kerning data and the
    // closing EndFontMetrics, and an empty string ends the text right after the metrics.
    return text + "EndCharMetrics\n" + trailer;
}

// Each entry has a role: a plain space, an A with the ligature pair V and AV, an a with a negative
// box value, a Euro with code -1 that only a lookup by name can reach, and an ograve whose file
// code, 138, differs from its place in the encodings tested below.
const std::vector<std::string> TEXT_METRICS = {
    "C 32 ; WX 260 ; N space ; B 0 0 0 0 ;",
    "C 65 ; WX 640 ; N A ; B 10 0 630 700 ; L V AV ;",
    "C 97 ; WX 480 ; N a ; B 20 -10 460 480 ;",
    "C -1 ; WX 530 ; N Euro ; B 0 0 520 700 ;",
    "C 138 ; WX 777 ; N ograve ;",  // in the file's own order, not WinAnsiEncoding's
};

// Fixture that isolates each test from the PAPYRARESOURCE value of the caller's environment. The
// variable is process-wide, so SetUp stores and removes it, a test may point it at files in its
// own directory, and TearDown puts the old state back.
class FontResources : public WriterTest {
  protected:
    void SetUp() override {
        WriterTest::SetUp();
        const char* previous = std::getenv("PAPYRARESOURCE");
        // The text is copied before unsetenv, because the pointer from getenv need not stay valid
        // once the environment changes.
        if (previous != nullptr) saved = previous;
        // Kept apart from the text, since a variable set to an empty string and one that is not
        // set both leave saved empty, yet must be restored differently.
        hadVariable = previous != nullptr;
        ::unsetenv("PAPYRARESOURCE");
    }
    void TearDown() override {
        if (hadVariable) {
            ::setenv("PAPYRARESOURCE", saved.c_str(), 1);
        } else {
            ::unsetenv("PAPYRARESOURCE");
        }
        WriterTest::TearDown();
    }

    // Writes a file into the test's directory and returns its path. An existing file of that name
    // is replaced, which the loops below rely on.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        // Binary mode keeps line ends and odd bytes as given, and a zero byte inside the string is
        // written too. The temporary stream closes at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A resource file naming this AFM file for this font.
    void use_resources(const std::string& text) {
        ::setenv("PAPYRARESOURCE", write("fonts.upr", text).c_str(), 1);
    }
    // Sets up the usual case in one call: an AFM file named after the font and a resource file
    // with a single FontAFM entry for it. The entry uses "==", which takes the path as it stands,
    // because dir / name already is the whole path.
    void use_afm(const std::string& font, const std::string& afm) {
        const auto path = write(font + ".afm", afm);
        use_resources("PS-Resources-1.0\n.\nFontAFM\n" + font + "==" + path.string() + "\n.\n");
    }

    std::string saved;
    bool hadVariable = false;
};

TEST_F(FontResources, WithoutAResourceFileEachLookupWarnsOnce) {
    // The default name is relative to the current directory: a directory without one.
    struct WorkingDirectory {
        // Taken when restore is constructed, thus before the change of directory below. The
        // destructor goes back even if the test returns early, and it runs before TearDown.
        std::filesystem::path previous = std::filesystem::current_path();
        ~WorkingDirectory() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(dir);
    open();
    EXPECT_EQ(PDF_register_font(pdf, "Times-Roman", "builtin", 0, 0), -1);
    // The first lookup raises two warnings, one for the missing file and one for the category that
    // consequently has no entries.
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{"Resource configuration file 'papyra.upr' not found",
                                        "Resource category 'FontAFM' not found"}));
    // Cleared so that the next check sees the second lookup alone: the missing file is not
    // reported again, but the missing category is.
    log.raised.clear();
    EXPECT_EQ(PDF_register_font(pdf, "Helvetica", "builtin", 0, 0), -1);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Resource category 'FontAFM' not found"});
    // A font that is not found returns -1 and takes no slot, so both attempts leave the table
    // empty.
    EXPECT_EQ(PDF_get_font_count(pdf), 0);
}

// One resource file holds each syntax case, and the table below gives the path expected for it. In
// the literals "\\" is one backslash in the file, so "part\\\n" followed by "one.afm" is a line
// ending in a backslash, joined with the next to give "partone.afm".
TEST_F(FontResources, EntriesFoundThroughPrefixesEscapesAndContinuations) {
    use_resources(
        "% lines before the first \".\" line are skipped\n"
        "FontAFM\nSkipped=skipped.afm\n"
        ".\n"
        "/fonts\n"
        "FontAFM   % a comment after the category\n"
        "Times-Roman=tir.afm\n"
        "Times-Bold==/abs/tib.afm\n"
        "Odd\\=Key=odd.afm\n"
        "Percent=pc\\%t.afm % the comment goes, the escaped percent stays\n"
        "\n"
        "Long=part\\\n"
        "one.afm\n"
        "NoSplit\n"
        "=first.afm\n"
        ".\n"
        "/./local\n"
        "FontOutline\n"
        "Times-Roman=./tir.pfb\n"
        ".\n"
        "/\n"
        "FontPFM\n"
        "Times-Roman=./tir.pfm\n"
        ".\n");
    open();
    struct Lookup {
        const char* category;
        const char* key;
        const char* path;  // null: not found
    };
    // The prefix line "/fonts" loses its first slash and is put before a "=" path, giving
    // "fonts/tir.afm", while "==" leaves "/abs/tib.afm" alone. The prefix "/" adds nothing. An
    // escaping backslash stays in both key and path, so the key to ask for is "Odd\\=Key". The
    // blank line before Long does not end the section.
    const Lookup lookups[] = {
        {"FontAFM", "Times-Roman", "fonts/tir.afm"},
        {"FontAFM", "Times-Bold", "/abs/tib.afm"},
        {"FontAFM", "Odd\\=Key", "fonts/odd.afm"},
        {"FontAFM", "Percent", "fonts/pc\\%t.afm"},
        {"FontAFM", "Long", "fonts/partone.afm"},
        {"FontAFM", "Skipped", nullptr},
        {"FontAFM", "NoSplit", nullptr},
        {"FontOutline", "Times-Roman", "local/./tir.pfb"},
        {"FontPFM", "Times-Roman", "./tir.pfm"},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(std::string(l.category) + " " + l.key);
        const char* path = pdfwriter::pdf_find_resource(pdf, l.category, l.key);
        if (l.path == nullptr) {
            // Skipped stands before the first "." line and NoSplit has no "=" on its line, so
            // neither yields an entry.
            EXPECT_EQ(path, nullptr);
        } else {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path, l.path);
        }
    }
    // A key missing from a category that the file does have returns null without a warning. Only a
    // category with no entries in the file, like FontTT below, is reported.
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_EQ(pdfwriter::pdf_find_resource(pdf, "FontTT", "Arial"), nullptr);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Resource category 'FontTT' not found"});
}

// A category name that is not known makes the whole file refused: the lookup throws although it
// asks for FontAFM, which is a known one. The error comes at the first lookup, not from open().
TEST_F(FontResources, UnknownCategoryIsRefused) {
    use_resources(".\nFontMetrics\nTimes-Roman=tir.afm\n.\n");
    open();
    EXPECT_THROW(pdfwriter::pdf_find_resource(pdf, "FontAFM", "Times-Roman"), PdfError);
    // Stops here if nothing was raised, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.raised.empty());
    EXPECT_EQ(log.raised.back().errorClass, PDF_VALUE_ERROR);
    EXPECT_EQ(log.raised.back().message, "Unknown resource category");
}

TEST_F(FontResources, AfmHeaderAndWidthsByEncoding) {
    const std::string header =
        "FullName Times Roman Test\nFamilyName Times Test\nWeight Roman\n"
        "ItalicAngle -12.5\nIsFixedPitch false\nFontBBox -168 -218 1000 898\n"
        "UnderlinePosition -90\nUnderlineThickness 40\nVersion 1.0 test\n"
        "Notice none\nEncodingScheme AdobeStandardEncoding\nCapHeight 662\n"
        "XHeight 450\nAscender 683\nDescender -217\nStdHW 28\nStdVW 84\n"
        "Characters 5\n";
    const auto times = write("tir.afm", afm_text("Times-Roman", header, TEXT_METRICS));
    // The same metrics under a name that is not a standard font. Times-Roman with winansi has a
    // built-in record, with 722 for code 65, so the encodings are tried on Other-Roman, where the
    // 640 of this file must appear.
    const auto other = write("other.afm", afm_text("Other-Roman", header, TEXT_METRICS));
    use_resources(".\nFontAFM\nTimes-Roman==" + times.string() +
                  "\nOther-Roman==" + other.string() + "\n.\n");
    open();
    // Times-Roman has no built-in record with its built-in encoding: the AFM file is read.
    const int builtin = PDF_register_font(pdf, "Times-Roman", "builtin", 0, 0);
    ASSERT_EQ(builtin, 0);
    const FontSlot* slot = PDF_get_font_slot(pdf, builtin);
    EXPECT_EQ(slot->encoding, pdfwriter::ENCODING_BUILTIN);
    EXPECT_STREQ(slot->fullName, "Times Roman Test");
    EXPECT_STREQ(slot->familyName, "Times Test");
    EXPECT_STREQ(slot->weight, "Roman");
    EXPECT_FLOAT_EQ(slot->metrics.italicAngle, -12.5f);
    EXPECT_EQ(slot->metrics.fixedPitch, 0);
    EXPECT_EQ(slot->metrics.bbox[0], -168);
    EXPECT_EQ(slot->metrics.bbox[3], 898);
    EXPECT_EQ(slot->metrics.capHeight, 662);
    EXPECT_EQ(slot->metrics.ascender, 683);
    EXPECT_EQ(slot->metrics.descender, -217);
    EXPECT_EQ(slot->metrics.stdVW, 84);
    EXPECT_EQ(slot->metrics.stdHW, 28);
    // 32 comes from the AdobeStandardEncoding scheme and 64 from the italic angle of -12.5.
    // IsFixedPitch false keeps 1 out, and the weight Roman adds nothing.
    EXPECT_EQ(slot->flags, 32 + 64);
    ASSERT_NE(slot->afm, nullptr);
    // All five metrics are kept, the unencoded Euro included, because an encoding may still ask
    // for it by name.
    ASSERT_EQ(slot->afm->metricCount, 5);
    // Metric 1 is the A, whose "L V AV" is split into the following glyph and the ligature that
    // replaces the pair.
    EXPECT_STREQ(slot->afm->metrics[1].ligatures->successor, "V");
    EXPECT_STREQ(slot->afm->metrics[1].ligatures->ligature, "AV");
    // Built-in: by the file's own codes, 250 elsewhere; the unencoded Euro plays no part.
    EXPECT_EQ(slot->widths[32], 260);
    EXPECT_EQ(slot->widths[65], 640);
    EXPECT_EQ(slot->widths[138], 777);
    // No metric in the file has code 128, so the filler width stands there.
    EXPECT_EQ(slot->widths[128], 250);

    // By name through the encoding's table: Euro at WinAnsi 128, ograve at 242 and MacRoman 152.
    struct Placed {
        const char* encoding;
        int code;
        int width;
    };
    // The code in the file does not count for winansi: ograve moves from 138 to 242, and 138 falls
    // back to 250 because the glyph winansi has there is not in the file. Code 160 is a space in
    // winansi, hence 260, but the Euro in pdfdoc, hence 530.
    const Placed placed[] = {
        {"winansi", 128, 530}, {"winansi", 242, 777}, {"winansi", 138, 250},
        {"winansi", 65, 640},  {"winansi", 160, 260}, {"macroman", 152, 777},
        {"pdfdoc", 160, 530},  {"pdfdoc", 97, 480},   {"macexpert", 65, 640},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(std::string(p.encoding) + " " + std::to_string(p.code));
        // An encoding that was seen before returns its existing slot, so the table gains one slot
        // for each distinct encoding and not one for each row.
        const int font = PDF_register_font(pdf, "Other-Roman", p.encoding, 0, 0);
        ASSERT_GE(font, 0);
        EXPECT_EQ(PDF_get_font_slot(pdf, font)->widths[p.code], p.width);
    }
    EXPECT_TRUE(log.warnings().empty());

    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, builtin, 12);
    PDF_show_text_at(pdf, "Aa", 20, 100);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();
    // A standard name is written as the standard font, here with its built-in encoding.
    const std::string dictionary = object(PDF_get_font_slot(pdf, builtin)->fontObject);
    // The match runs from the opening to the closing brackets, so an added /Encoding, /Widths or
    // /FontDescriptor entry would break it, even though the widths were read from a file.
    EXPECT_NE(
        dictionary.find("<</Type /Font\n/Subtype /Type1\n/Name /F0\n/BaseFont /Times-Roman\n>>"),
        std::string::npos)
        << dictionary;
}

TEST_F(FontResources, DefaultsAndTheStemWidthRule) {
    struct Case {
        const char* header;
        int stdVW;
    };
    // Without a StdVW line the stem width follows from the weight: 105 for Semibold, 130 for Bold,
    // and 75 for another weight or none. A StdVW line wins, so Bold with StdVW 99 gives 99 and not
    // 130.
    const Case cases[] = {
        {"Weight Semibold\n", 105},      {"Weight Bold\n", 130}, {"Weight Medium\n", 75}, {"", 75},
        {"Weight Bold\nStdVW 99\n", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto path = write("case.afm", afm_text("Face", c.header, {"C 65 ; WX 600 ; N A ;"}));
        open();
        // This slot lives on the stack, outside the font table, and starts zeroed. Freeing the
        // handle would not reach what the parser stores in it, so the test releases it itself.
        FontSlot slot{};
        std::string name;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // The parser returns 0 on success and hands back the FontName through its last argument,
        // leaving the comparison with the wanted name to its caller. The file stays open and is
        // closed here.
        EXPECT_EQ(pdfwriter::pdf_parse_afm(pdf, file, &slot, &name), 0);
        std::fclose(file);
        EXPECT_EQ(name, "Face");
        EXPECT_EQ(slot.metrics.stdVW, c.stdVW);
        EXPECT_STREQ(slot.encodingScheme, "FontSpecific");
        EXPECT_EQ(slot.metrics.descender, -200);
        EXPECT_EQ(slot.metrics.ascender, 800);
        EXPECT_EQ(slot.metrics.capHeight, 700);
        // Without an IsFixedPitch line the font counts as fixed pitch. That is why the symbol font
        // further down has 1 among its flags.
        EXPECT_EQ(slot.metrics.fixedPitch, 1);
        EXPECT_EQ(slot.metrics.underlinePosition, -100);
        EXPECT_EQ(slot.metrics.underlineThickness, 50);
        EXPECT_EQ(slot.metrics.bbox[0], -200);
        EXPECT_EQ(slot.metrics.bbox[2], 1000);
        EXPECT_EQ(slot.metrics.bbox[3], 900);
        // Must come before PDF_free_handle, because the release needs the handle.
        pdfwriter::release_font_slot(pdf, slot);
        PDF_free_handle(pdf);
        pdf = nullptr;
    }
}

TEST_F(FontResources, DamagedAfmFilesAreRefusedWithTheirWarning) {
    const std::string longToken(5000, 'x');
    struct Case {
        const char* what;
        std::string afm;
        const char* warning;
    };
    const std::string parseError = "Error parsing AFM file ";
    // Each file breaks one rule. For the wrong counts, the 18 characters of "StartCharMetrics 5"
    // are replaced by the same line with 4 or 6, at a position found in a second, identical text.
    // The file without metrics is written out by hand, since afm_text puts in a StartCharMetrics
    // line even for an empty list.
    const Case cases[] = {
        {"unknown header keyword", afm_text("Times-Roman", "MappingScheme 2\n", TEXT_METRICS),
         "Error parsing AFM file "},
        {"more metrics than declared",
         afm_text("Times-Roman", "", TEXT_METRICS)
             .replace(afm_text("Times-Roman", "", TEXT_METRICS).find("StartCharMetrics 5"), 18,
                      "StartCharMetrics 4"),
         "Error parsing AFM file "},
        {"fewer metrics than declared",
         afm_text("Times-Roman", "", TEXT_METRICS)
             .replace(afm_text("Times-Roman", "", TEXT_METRICS).find("StartCharMetrics 5"), 18,
                      "StartCharMetrics 6"),
         "Error parsing AFM file "},
        {"unknown keyword in the metrics",
         afm_text("Times-Roman", "", {"C 65 ; WX 600 ; N A ; XY 1 ;"}), "Error parsing AFM file "},
        {"unknown section after the metrics",
         afm_text("Times-Roman", "", {"C 65 ; WX 600 ; N A ;"}, "Trailing 1\nEndFontMetrics\n"),
         "Error parsing AFM file "},
        {"no EndFontMetrics", afm_text("Times-Roman", "", {"C 65 ; WX 600 ; N A ;"}, ""),
         "Error parsing AFM file "},
        {"a token longer than the buffer",
         afm_text("Times-Roman", "", {"C 65 ; WX 600 ; N " + longToken + " ;"}),
         "Error parsing AFM file "},
        {"no character metrics", "StartFontMetrics 4.1\nFontName Times-Roman\nEndFontMetrics\n",
         "Couldn't parse char metrics in AFM file "},
        {"another font's metrics", afm_text("Times-Bold", "", TEXT_METRICS),
         "Font name mismatch in AFM file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_afm("Times-Roman", c.afm);
        // The log belongs to the fixture and outlives each handle, so the warnings of the previous
        // round have to go first.
        log.raised.clear();
        open();
        EXPECT_EQ(PDF_register_font(pdf, "Times-Roman", "builtin", 0, 0), -1);
        EXPECT_EQ(PDF_get_font_count(pdf), 0);
        // Exactly one warning, with the full path of the file. Comparing the whole list also
        // catches a second message raised on the way out.
        EXPECT_EQ(log.warnings(),
                  std::vector<std::string>{c.warning + (dir / "Times-Roman.afm").string()});
        PDF_free_handle(pdf);
        pdf = nullptr;
    }
    // A file that is not there.
    use_resources(".\nFontAFM\nTimes-Roman==" + (dir / "missing.afm").string() + "\n.\n");
    log.raised.clear();
    open();
    EXPECT_EQ(PDF_register_font(pdf, "Times-Roman", "builtin", 0, 0), -1);
    // A file that cannot be opened has its own message, distinct from one that opens and does not
    // parse.
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Couldn't open AFM file " + (dir / "missing.afm").string()});
}

TEST_F(FontResources, SymbolFontKeepsItsBuiltInEncoding) {
    use_afm("Dingbats", afm_text("Dingbats", "EncodingScheme FontSpecific\n",
                                 {"C 33 ; WX 974 ; N a1 ;", "C 65 ; WX 760 ; N a2 ;"}));
    open();
    const int font = PDF_register_font(pdf, "Dingbats", "winansi", 0, 0);
    ASSERT_EQ(font, 0);
    // Asking for winansi is not an error here. The FontSpecific scheme overrules it with a
    // warning, and the font is still registered.
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Can't reencode Symbol font 'Dingbats' (using builtin)"});
    const FontSlot* slot = PDF_get_font_slot(pdf, font);
    EXPECT_EQ(slot->encoding, pdfwriter::ENCODING_BUILTIN);
    EXPECT_EQ(slot->widths[33], 974);
    EXPECT_EQ(slot->widths[65], 760);
    // 4 comes from the FontSpecific scheme, and 1 from the default for a file without
    // IsFixedPitch.
    EXPECT_EQ(slot->flags, 1 + 4);
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, font, 12);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();
    const std::string dictionary = object(PDF_get_font_slot(pdf, font)->fontObject);
    EXPECT_EQ(dictionary.find("/Encoding"), std::string::npos) << dictionary;
    // A font that is not standard carries its widths for all 256 codes. The first is code 0, which
    // has no metric and so shows the filler 250.
    EXPECT_NE(dictionary.find("/FirstChar 0\n/LastChar 255\n/Widths [\n 250"), std::string::npos)
        << dictionary;
    EXPECT_NE(dictionary.find(" 974"), std::string::npos) << dictionary;
    EXPECT_NE(dictionary.find("/BaseFont /Dingbats\n/FontDescriptor "), std::string::npos)
        << dictionary;
}

TEST_F(FontResources, DamagedFilesNeverCrash) {
    // Every prefix of a good AFM file, and the whole file with bytes overwritten by a fixed
    // sequence of values: each loads or is refused with a warning, nothing else.
    const std::string good =
        afm_text("Times-Roman", "Weight Bold\nFontBBox 1 2 3 4\n", TEXT_METRICS);
    std::vector<std::string> damaged;
    // Lengths 0, 3, 6 and so on, so the first file is empty and the cuts fall inside keywords,
    // numbers and names alike.
    for (std::size_t length = 0; length < good.size(); length += 3)
        damaged.push_back(good.substr(0, length));
    // Bytes that matter to the format: separators, line ends, a zero, a digit and a sign, and
    // letters that can turn one keyword into another.
    constexpr char BYTES[] = {'\0', '\n', ' ', ';', ':', 'C', '9', '-', 'x', 'A', '\t'};
    unsigned state = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string copy = good;
        for (int hit = 0; hit < 4; ++hit) {
            // Unsigned arithmetic wraps by definition, so each run makes the same files and a
            // failure can be repeated. The first step turns 12345 into 3554416254. Shifted right
            // by 4 that is 222151015, which leaves 9 modulo 11, so the first byte written is 'A'.
            state = state * 1103515245u + 12345u;
            // The lowest bits of such a generator repeat after a few steps, so both the position
            // and the byte are taken from higher ones.
            const std::size_t at = (state >> 8) % copy.size();
            copy[at] = BYTES[(state >> 4) % sizeof BYTES];
        }
        damaged.push_back(copy);
    }
    for (const std::string& afm : damaged) {
        use_afm("Times-Roman", afm);
        log.raised.clear();
        open();
        const int font = PDF_register_font(pdf, "Times-Roman", "builtin", 0, 0);
        for (const Raised& raised : log.raised)
            EXPECT_EQ(raised.errorClass, PDF_WARNING) << raised.message;
        // Ties the result to the log in both directions: a refusal must have a warning, and a font
        // that loads must have none. Which of the two happens is left open, since an overwritten
        // byte may do no harm.
        EXPECT_EQ(font < 0, !log.raised.empty());
        PDF_free_handle(pdf);
        pdf = nullptr;
    }
}

// Texts of a damaged file that begin like UTF-16 (0xFE 0xFF) without its double zero are copied
// as the bytes they are, never read past their end (the AFM fuzz target's find, in FamilyName).
TEST_F(FontResources, TextsThatBeginLikeUtf16AreCopiedAsTheyAre) {
    const std::string odd = "\xFE\xFF\xFF\xFFx";
    // The literal is split before "A" because A is a hexadecimal digit and would otherwise become
    // part of the escape before it. The letters x, y and z need no split.
    use_afm("Odd", afm_text("Odd", "FamilyName " + odd + "\nFullName \xFE\xFF\nWeight \xFE\xFFy\n",
                            {"C 65 ; WX 600 ; N \xFE\xFF" "A ; L \xFE\xFF \xFE\xFFz ;"}));
    open();
    const int font = PDF_register_font(pdf, "Odd", "builtin", 0, 0);
    ASSERT_EQ(font, 0);
    const FontSlot* slot = PDF_get_font_slot(pdf, font);
    EXPECT_EQ(std::string(slot->familyName), odd);
    // The tightest case: after the two opening bytes there is only the single zero that ends the
    // string, so a search for a double zero would leave the text at once.
    EXPECT_EQ(std::string(slot->fullName), "\xFE\xFF");
    EXPECT_EQ(std::string(slot->weight), "\xFE\xFFy");
    EXPECT_EQ(std::string(slot->afm->metrics[0].name), "\xFE\xFF" "A");
    EXPECT_EQ(std::string(slot->afm->metrics[0].ligatures->successor), "\xFE\xFF");
    EXPECT_EQ(std::string(slot->afm->metrics[0].ligatures->ligature), "\xFE\xFFz");
    EXPECT_EQ(slot->widths[65], 600);
}

TEST_F(FontResources, WidthsBeyondAnIntAreKeptInside) {
    // Widths from a damaged file: infinities and not-a-number never reach an int conversion.
    struct Case {
        const char* wx;
        int width;
    };
    // Large values are held at one million in either direction, and not-a-number becomes 0. An
    // ordinary fraction is cut off and not rounded, so 612.9 gives 612.
    const Case cases[] = {{"1e30", 1000000}, {"-inf", -1000000}, {"nan", 0}, {"612.9", 612}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wx);
        use_afm("Odd", afm_text("Odd", "", {std::string("C 65 ; WX ") + c.wx + " ; N A ;"}));
        open();
        const int font = PDF_register_font(pdf, "Odd", "builtin", 0, 0);
        ASSERT_EQ(font, 0);
        EXPECT_EQ(PDF_get_font_slot(pdf, font)->widths[65], c.width);
        PDF_free_handle(pdf);
        pdf = nullptr;
    }
}

}  // namespace
}  // namespace pdftest
