// TrueType fonts in the written file: a slot filled the way the text font selection fills it,
// its dictionary, descriptor and font program, embedded whole or as a subset through the
// converter's subsetter, the fall-backs when that fails or the file is odd, subset tags, glyph
// notes, and the release of everything a slot owns (also after a handler threw).

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdfwriter/fonts.h"
#include "printconv/pagexlate/truetype/font_metrics.h"
#include "printconv/pagexlate/truetype/subset_font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"
#include "writer_fixture.h"

namespace pdftest {
namespace {

using pdfwriter::FontSlot;

// The seam as the converter uses it: the writer hands over the mapped font program and the used
// codes; the TrueType front end parses the bytes in place and writes the subset.
bool subset_with_truetype_library(void*, const char*, const std::uint8_t* font,
                                  std::size_t fontSize, const std::uint16_t* usedCodes,
                                  std::size_t usedCount, std::vector<std::uint8_t>& subset) {
    std::optional<printconv::TrueTypeFont> parsed = printconv::parse_truetype({font, fontSize});
    // On false the writer falls back to the whole font, so a program the front end cannot parse is
    // still embedded.
    if (!parsed) return false;
    return printconv::write_subset_font(*parsed, {usedCodes, usedCount}, subset);
}

// The user pointer is an int that counts the calls. The ten bytes left behind would show up in the
// stream if the writer looked at the output without looking at the result.
bool failing_subsetter(void* calls, const char*, const std::uint8_t*, std::size_t,
                       const std::uint16_t*, std::size_t, std::vector<std::uint8_t>& subset) {
    ++*static_cast<int*>(calls);
    subset.assign(10, 0xAA);  // half-made output is not used
    return false;
}

// The exception leaves through the writer's own call of the subsetter; the writer has to treat it
// like a false result and still finish the document.
bool throwing_subsetter(void*, const char*, const std::uint8_t*, std::size_t, const std::uint16_t*,
                        std::size_t, std::vector<std::uint8_t>&) {
    throw std::runtime_error("no memory for the subset");
}

// What the subsetter was given.
struct SubsetCall {
    std::string fontFile;
    std::size_t fontSize = 0;
    std::vector<std::uint16_t> codes;
};
// Copies the path and the codes, since both belong to the caller. The 100 bytes it returns are no
// font, so the test that uses it looks at the stream only and runs no PDF tool on the file.
bool recording_subsetter(void* call, const char* fontFile, const std::uint8_t*,
                         std::size_t fontSize, const std::uint16_t* codes, std::size_t count,
                         std::vector<std::uint8_t>& subset) {
    auto* c = static_cast<SubsetCall*>(call);
    c->fontFile = fontFile;
    c->fontSize = fontSize;
    c->codes.assign(codes, codes + count);
    subset.assign(100, 0x42);
    return true;
}

// Inflates block by block until zlib reports something other than Z_OK. Truncated data ends the
// loop with an error instead of Z_STREAM_END, and leftover input shows bytes behind the stream;
// both fail the calling test. Empty data is not a zlib stream and fails too.
std::string inflate_all(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char block[4096];
    int result;
    do {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        result = inflate(&z, Z_NO_FLUSH);
        // The last block is seldom full: only the part zlib has written, block size less
        // avail_out, is taken.
        out.append(block, sizeof block - z.avail_out);
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

// Finds the object number in a reference such as "/FontFile2 12 0 R" at the end of a line, or
// gives 0, which object() answers with an empty string. A space must follow the key, so "/Length"
// does not match "/Length1". The key is used as a regular expression and must hold no special
// characters.
long number_after(const std::string& text, const std::string& key) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(key + " (\\d+) 0 R\n"))) return 0;
    return std::stol(match[1]);
}

class TrueTypeEmbedding : public WriterTest {
  protected:
    void SetUp() override {
        // Must come first: it creates the directory that the report and the font copy go into.
        WriterTest::SetUp();
        std::filesystem::path report = dir / "fc-match.txt";
        if (run_program({"fc-match", "-f", "%{file}", "Liberation Sans"}, report) != 0) {
            GTEST_SKIP() << "fc-match is not available";
        }
        std::filesystem::path installed = read_file(report);
        // fc-match answers with the nearest font when the wanted one is absent, so its success
        // alone proves nothing; the file name decides. The widths expected below hold for this
        // font only.
        if (installed.filename() != "LiberationSans-Regular.ttf") {
            GTEST_SKIP() << "Liberation Sans is not installed: " << installed;
        }
        // The writer deletes an embedded slot's font file when it is freed: it is the text
        // font selection's temporary copy, so the test gives it a copy too.
        fontFile = dir / "~QxA1B2C3.tmp";
        std::filesystem::copy_file(installed, fontFile);
        // Kept in memory because the file itself may be emptied, removed or deleted by the writer
        // before a test compares against it.
        fontBytes = read_file(fontFile);
    }

    // Registers the font and fills its slot as the text font selection does.
    int add_liberation_sans(const char* name = "LiberationSans", bool embed = true) {
        // The metrics come from fontBytes, not from the file on disk, so slots can be filled
        // whatever state the file is in. Each embedded slot gets the same path; a test with two of
        // them has to give the second its own copy.
        int slot = PDF_register_font(pdf, name, "default", 0, 1);
        EXPECT_GE(slot, 0);
        FontSlot* s = PDF_get_font_slot(pdf, slot);
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(fontBytes.data()),
                                            fontBytes.size());
        std::optional<printconv::TrueTypeFont> font = printconv::parse_truetype(bytes);
        EXPECT_TRUE(font.has_value());
        printconv::CodeToUnicode unicode;
        for (int code = 0; code < 256; ++code)
            unicode[code] = static_cast<std::uint16_t>(code);  // Latin-1 stands in for cp1252
        printconv::FontSlotMetrics m =
            printconv::compute_font_slot_metrics(*font, unicode, 0, false, false);
        std::copy(m.widths.begin(), m.widths.end(), s->widths);
        // Taken from the writer's allocator, as are the strings below, because the slot owns them
        // and the writer releases them with the handle.
        s->sideBearings = static_cast<pdfwriter::SideBearing*>(pdf_allocate(
            pdf, pdfwriter::SIDE_BEARING_ENTRIES * sizeof(pdfwriter::SideBearing), "QxSelectFont"));
        for (int code = 0; code < 256; ++code) {
            s->sideBearings[code] = {m.sideBearings[code].left, m.sideBearings[code].ink,
                                     m.sideBearings[code].right};
        }
        std::copy(m.fontBBox.begin(), m.fontBBox.end(), s->metrics.bbox);
        s->missingWidth = m.missingWidth;
        s->metrics.italicAngle = m.italicAngle;
        s->metrics.stdVW = m.stemV;
        s->metrics.stdHW = m.stemH;
        s->metrics.capHeight = m.capHeight;
        s->firstChar = m.firstChar;
        s->lastChar = m.lastChar;
        // The metrics are local to this method, so the slot needs its own copy of the name.
        s->encodingScheme = pdf_strdup(pdf, std::string(m.encodingScheme).c_str());
        // Fixed values rather than computed ones; the descriptor repeats them as /Ascent and
        // /Descent.
        s->metrics.ascender = 905;
        s->metrics.descender = -212;
        if (embed) {
            s->embed = 1;
            s->fontFile = pdf_strdup(pdf, fontFile.c_str());
        }
        // Flags are derived from the metrics in the slot, so this follows the assignments above. A
        // test that changes the italic angle afterwards has to call it again.
        pdf_make_font_flags(pdf, slot);
        s->metricsPending = 0;
        // Slot numbers start at 0, so -1 stands for no shared slot.
        s->sharedSlot = -1;
        return slot;
    }

    // One page with a line of text in the font.
    void write_text_page(int slot, const char* text) {
        PDF_begin_page(pdf, 595, 842);
        PDF_use_font(pdf, slot, 24);
        // The cast keeps codes above 127 positive: 0xFC becomes 0x00FC, where a signed char would
        // give 0xFFFC.
        std::vector<std::uint16_t> codes;
        for (const char* c = text; *c != '\0'; ++c)
            codes.push_back(static_cast<unsigned char>(*c));
        // The noted codes decide what goes into a subset. They are passed on separately from the
        // text shown, so both calls must be given the same characters.
        PDF_note_glyphs(pdf, codes.data(), static_cast<int>(codes.size()));
        PDF_show_text_at(pdf, text, 72, 700);
        PDF_end_page(pdf);
    }

    // What written() reads back for one font. Parts that are not in the file stay empty or 0: the
    // program and data of a font that is not embedded, or the tag of a name without a prefix.
    struct Written {
        std::string dictionary;
        std::string descriptor;
        std::string program;  // the stream object
        std::string data;     // the stream data
        long lengths[4] = {};
        std::string tag;
    };
    // Follows the references from the slot's font object to the descriptor, the font program and
    // its lengths. It needs the bytes that close() has read and the object offsets in the handle,
    // so it is called after close() and before PDF_free_handle.
    Written written(int slot) const {
        Written w;
        w.dictionary = object(PDF_get_font_slot(pdf, slot)->fontObject);
        w.descriptor = object(number_after(w.dictionary, "/FontDescriptor"));
        long program = number_after(w.descriptor, "/FontFile2");
        if (program != 0) {
            w.program = object(program);
            w.data = stream(program);
            const char* keys[] = {"/Length", "/Length1", "/Length2", "/Length3"};
            for (int k = 0; k < 4; ++k) {
                // The dictionary holds references instead of numbers, so each length is read from
                // its own object.
                std::string length = object(number_after(w.program, keys[k]));
                std::smatch match;
                if (std::regex_search(length, match, std::regex("obj\n(-?\\d+)\nendobj"))) {
                    w.lengths[k] = std::stol(match[1]);
                }
            }
        }
        std::smatch match;
        if (std::regex_search(w.dictionary, match, std::regex("/BaseFont /([A-Z]{6})\\+"))) {
            w.tag = match[1];
        }
        return w;
    }

    std::string run_on_file(const std::string& program, std::vector<std::string> args = {}) {
        std::filesystem::path report = dir / "report.txt";
        args.insert(args.begin(), program);
        args.push_back(file.string());
        // Without "-" as output name pdftotext would write a text file next to the PDF and leave
        // the report empty.
        if (program == "pdftotext") args.push_back("-");
        EXPECT_EQ(run_program(args, report), 0) << read_file(report);
        return read_file(report);
    }

    std::filesystem::path fontFile;
    std::string fontBytes;
};

TEST_F(TrueTypeEmbedding, WholeFontWithoutSubsetter) {
    open();
    int slot = add_liberation_sans();
    write_text_page(slot, "Summe 1.234,56");
    close();
    expect_qpdf_accepts();
    Written w = written(slot);

    // Dictionary: 224 widths in 14 lines of 16, tag in /BaseFont and /FontName alike.
    ASSERT_EQ(w.tag.size(), 6u) << w.dictionary;
    // Tags use A to Y; a Z would fail here although the pattern in written() allows it.
    for (char letter : w.tag)
        EXPECT_TRUE(letter >= 'A' && letter <= 'Y') << w.tag;
    const FontSlot* s = PDF_get_font_slot(pdf, slot);
    std::string widths;
    // Rebuilds the /Widths text. The break comes after codes 47, 63 and so on to 255, so the last
    // row ends with one too and the closing bracket stands at the start of a line.
    for (int code = 32; code < 256; ++code) {
        widths += " " + std::to_string(s->widths[code]);
        if ((code - 32 + 1) % 16 == 0) widths += "\n";
    }
    std::string descriptorNumber = std::to_string(number_after(w.dictionary, "/FontDescriptor"));
    EXPECT_EQ(w.dictionary, std::to_string(s->fontObject) +
                                " 0 obj\n<</Type /Font\n/Subtype /TrueType\n/Name /F0\n"
                                "/FirstChar 32\n/LastChar 255\n/Widths [\n" +
                                widths + "]\n/Encoding /WinAnsiEncoding\n/BaseFont /" + w.tag +
                                "+LiberationSans\n/FontDescriptor " + descriptorNumber +
                                " 0 R\n>>\nendobj\n");
    EXPECT_EQ(s->widths[65], 666);  // 1366 of 2048 units, truncated

    // The largest width is taken over the same codes as /Widths. The descriptor's /AvgWidth is
    // expected to be half of it in integer division, not a real average.
    int maxWidth = 0;
    for (int code = 32; code < 256; ++code)
        maxWidth = std::max(maxWidth, s->widths[code]);
    long program = number_after(w.descriptor, "/FontFile2");
    // Compared as a whole, so the order of the entries and the line breaks count as well; a change
    // to the descriptor's layout has to be made here too.
    EXPECT_EQ(w.descriptor,
              descriptorNumber + " 0 obj\n<</Type /FontDescriptor\n/Ascent 905\n/Descent -212\n" +
                  "/CapHeight 0\n/Flags 32\n/FontBBox [" + std::to_string(s->metrics.bbox[0]) +
                  " " + std::to_string(s->metrics.bbox[1]) + " " +
                  std::to_string(s->metrics.bbox[2]) + " " + std::to_string(s->metrics.bbox[3]) +
                  " ]\n/FontName /" + w.tag +
                  "+LiberationSans\n/ItalicAngle 0\n/StemV 72\n/StemH 72\n/MissingWidth " +
                  std::to_string(s->missingWidth) + "\n/Leading 215\n/MaxWidth " +
                  std::to_string(maxWidth) + "\n/AvgWidth " + std::to_string(maxWidth / 2) +
                  "\n/FontFile2 " + std::to_string(program) + " 0 R\n>>\nendobj\n");

    // Program: the whole file deflated; /Length1 is the file's size, /Length2 and 3 hold 0.
    EXPECT_EQ(
        w.program.rfind(std::to_string(program) + " 0 obj\n<</Filter /FlateDecode\n/Length ", 0),
        0u)
        << w.program.substr(0, 200);
    // /Length counts the deflated bytes in the file, /Length1 the font program after inflating.
    EXPECT_EQ(w.lengths[0], static_cast<long>(w.data.size()));
    EXPECT_EQ(w.lengths[1], static_cast<long>(fontBytes.size()));
    EXPECT_EQ(w.lengths[2], 0);
    EXPECT_EQ(w.lengths[3], 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole font files.
    EXPECT_TRUE(inflate_all(w.data) == fontBytes);

    // The two fixed "yes" columns are embedded and subset. The second holds although the whole
    // font is embedded, since pdffonts goes by the tag in the name. The last column, for a Unicode
    // map, may be either.
    std::string fonts = run_on_file("pdffonts");
    EXPECT_TRUE(std::regex_search(fonts, std::regex(w.tag + "\\+LiberationSans +TrueType +"
                                                            "WinAnsi +yes +yes +(yes|no)")))
        << fonts;
    EXPECT_NE(run_on_file("pdftotext").find("Summe 1.234,56"), std::string::npos);
}

TEST_F(TrueTypeEmbedding, SubsetThroughTheConverterSubsetter) {
    open();
    PDF_set_font_subsetter(pdf, subset_with_truetype_library, nullptr);
    int helvetica = PDF_register_font(pdf, "Helvetica", "default", 0, 0);
    int slot = add_liberation_sans();
    // 0xFC and 0xDF are u umlaut and sharp s in WinAnsi. They check codes above 127 on the way
    // through notes, subset and text extraction; pdftotext returns them as the UTF-8 pairs C3 BC
    // and C3 9F.
    write_text_page(slot, "Rechnung \xFC\xDF");
    PDF_begin_page(pdf, 595, 842);
    PDF_use_font(pdf, helvetica, 12);
    PDF_show_text_at(pdf, "Seite 2", 72, 700);
    PDF_end_page(pdf);
    close();
    expect_qpdf_accepts();

    // The program is the subset the front end makes for the used codes, deflated.
    const FontSlot* s = PDF_get_font_slot(pdf, slot);
    std::vector<std::uint8_t> expected;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(fontBytes.data()),
                                        fontBytes.size());
    // The slot keeps its used codes after closing, so the same front end can be run again on the
    // same input and must give the same bytes.
    ASSERT_TRUE(printconv::write_subset_font(*printconv::parse_truetype(bytes),
                                             {s->usedChars.codes, s->usedChars.count}, expected));
    Written w = written(slot);
    std::string program = inflate_all(w.data);
    EXPECT_TRUE(program == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(w.lengths[1], static_cast<long>(expected.size()));
    EXPECT_LT(w.lengths[0], static_cast<long>(fontBytes.size()) / 4);

    std::string fonts = run_on_file("pdffonts");
    EXPECT_TRUE(std::regex_search(
        fonts, std::regex(w.tag + "\\+LiberationSans +TrueType +WinAnsi +yes +yes")))
        << fonts;
    // The second page's font must be unaffected by the subsetter: neither embedded nor subset.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Helvetica +Type 1 +WinAnsi +no +no")))
        << fonts;
    std::string text = run_on_file("pdftotext", {"-enc", "UTF-8"});
    EXPECT_NE(text.find("Rechnung \xC3\xBC\xC3\x9F"), std::string::npos) << text;
    EXPECT_NE(text.find("Seite 2"), std::string::npos) << text;

    // The subset draws: the rendered page has ink where the text is.
    std::filesystem::path image = dir / "page";
    // Rendered at half size in grey. Without -singlefile the page number is added to the prefix,
    // which gives page-1.pgm.
    EXPECT_EQ(run_program({"pdftoppm", "-r", "36", "-gray", "-f", "1", "-l", "1", file.string(),
                           image.string()},
                          dir / "pdftoppm.txt"),
              0);
    std::string pgm = read_file(dir / "page-1.pgm");
    ASSERT_EQ(pgm.rfind("P5\n", 0), 0u);
    // The header takes three lines: the type, the size and the maximum value. The pixels begin
    // after the third line break.
    std::size_t header = 0;
    for (int lines = 0; lines < 3 && header != std::string::npos; ++lines)
        header = pgm.find('\n', header) + 1;
    ASSERT_LT(header, pgm.size());
    unsigned char darkest = 255;
    for (std::size_t i = header; i < pgm.size(); ++i)
        darkest = std::min(darkest, static_cast<unsigned char>(pgm[i]));
    // Paper is 255. At 36 dpi the 24 point text is only 12 pixels high and its thin strokes blend
    // with the paper, so the limit is a clear grey and not pure black.
    EXPECT_LT(darkest, 100) << "no text was drawn";
}

TEST_F(TrueTypeEmbedding, SubsetterGetsTheFileAndTheSortedCodes) {
    open();
    SubsetCall call;
    PDF_set_font_subsetter(pdf, recording_subsetter, &call);
    int slot = add_liberation_sans();
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, slot, 10);
    // Between them the two lists hold a repeat within one call (0x62), a repeat across calls
    // (0x61), a code above 255 and code 0. Eight notes thus become six codes, merged in ascending
    // order, with 0 kept as an ordinary code.
    const std::uint16_t first[] = {0x62, 0x61, 0x62, 0x20AC};
    const std::uint16_t second[] = {0x20, 0x61, 0x7A, 0x0};
    PDF_note_glyphs(pdf, first, 4);
    PDF_note_glyphs(pdf, second, 4);
    // A null list and a negative count add nothing and raise no error.
    PDF_note_glyphs(pdf, nullptr, 3);
    PDF_note_glyphs(pdf, first, -1);
    PDF_end_page(pdf);
    close();

    EXPECT_EQ(call.fontFile, fontFile.string());
    EXPECT_EQ(call.fontSize, fontBytes.size());
    EXPECT_EQ(call.codes, (std::vector<std::uint16_t>{0x0, 0x20, 0x61, 0x62, 0x7A, 0x20AC}));
    Written w = written(slot);
    EXPECT_EQ(inflate_all(w.data), std::string(100, 'B'));
    // /Length1 follows the subset's size, not that of the font file.
    EXPECT_EQ(w.lengths[1], 100);
}

TEST_F(TrueTypeEmbedding, GlyphNotesOnlyForEmbeddedTrueTypeFonts) {
    open();
    int core = PDF_register_font(pdf, "Helvetica", "default", 0, 0);
    int plain = add_liberation_sans("NotEmbedded", false);
    int shared = add_liberation_sans("SharesASubset", false);
    // This slot is not embedded itself, but its sharedSlot names another slot, and that is enough
    // for its codes to be kept. The plain slot differs only in this field and collects none.
    PDF_get_font_slot(pdf, shared)->sharedSlot = plain;
    const std::uint16_t codes[] = {0x41, 0x42};
    PDF_note_glyphs(pdf, codes, 2);  // no current font yet
    PDF_begin_page(pdf, 200, 200);
    for (int slot : {core, plain, shared}) {
        PDF_use_font(pdf, slot, 10);
        PDF_note_glyphs(pdf, codes, 2);
    }
    PDF_end_page(pdf);
    EXPECT_EQ(PDF_get_font_slot(pdf, core)->usedChars.count, 0u);
    EXPECT_EQ(PDF_get_font_slot(pdf, plain)->usedChars.count, 0u);
    EXPECT_EQ(PDF_get_font_slot(pdf, shared)->usedChars.count, 2u);

    // Every one of the 65536 codes, in falling order, ends up once and ascending.
    int embedded = add_liberation_sans("Everything");
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, embedded, 10);
    std::vector<std::uint16_t> all;
    for (int code = 65535; code >= 0; --code)
        all.push_back(static_cast<std::uint16_t>(code));
    PDF_note_glyphs(pdf, all.data(), static_cast<int>(all.size()));
    // Repeats codes 65535 down to 65436, which are all present by now; the count must not grow.
    PDF_note_glyphs(pdf, all.data(), 100);
    PDF_end_page(pdf);
    const pdfwriter::UsedChars& used = PDF_get_font_slot(pdf, embedded)->usedChars;
    ASSERT_EQ(used.count, 65536u);
    // With 65536 entries and entry i equal to i, no code can be missing, doubled or out of place.
    for (std::size_t i = 0; i < used.count; ++i)
        ASSERT_EQ(used.codes[i], i);
}

TEST_F(TrueTypeEmbedding, FailedSubsetEmbedsTheWholeFont) {
    struct Failure {
        const char* name;
        PdfFontSubsetter subsetter;
    };
    // Both rounds pass this counter, but only failing_subsetter raises it, so the total of 1 means
    // that it was asked once for the font and not tried again.
    int calls = 0;
    for (const Failure& failure :
         {Failure{"fails", failing_subsetter}, Failure{"throws", throwing_subsetter}}) {
        SCOPED_TRACE(failure.name);
        // Freeing the handle deletes fontFile, so every round puts a copy aside first and moves it
        // back at the end. Without that the second round would have no font to embed.
        std::filesystem::copy_file(fontFile, dir / "font.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        open();
        PDF_set_font_subsetter(pdf, failure.subsetter, &calls);
        int slot = add_liberation_sans();
        write_text_page(slot, "abc");
        close();
        expect_qpdf_accepts();
        Written w = written(slot);
        EXPECT_EQ(w.lengths[1], static_cast<long>(fontBytes.size()));
        EXPECT_TRUE(inflate_all(w.data) == fontBytes);
        // Freed inside the loop, since the next open() overwrites pdf. The null pointer keeps
        // TearDown from freeing the last handle again.
        PDF_free_handle(pdf);
        pdf = nullptr;
        std::filesystem::rename(dir / "font.ttf", fontFile);
    }
    EXPECT_EQ(calls, 1);
}

TEST_F(TrueTypeEmbedding, EmptyFontFileIsCopiedUnfiltered) {
    open();
    int slot = add_liberation_sans();
    // The slot already has its metrics, so only the font program is affected when the document is
    // closed.
    std::ofstream(fontFile, std::ios::trunc).close();
    write_text_page(slot, "x");
    close();
    expect_qpdf_accepts();
    Written w = written(slot);
    // The filter line is blanked to its own length, so nothing else moves.
    EXPECT_NE(w.program.find(" 0 obj\n<<                    \n/Length "), std::string::npos)
        << w.program;
    // Looked at directly and not through inflate_all, which accepts only a complete zlib stream.
    EXPECT_EQ(w.data, "");
    EXPECT_EQ(w.lengths[0], 0);
    EXPECT_EQ(w.lengths[1], 0);
}

TEST_F(TrueTypeEmbedding, MissingFontFileAtClose) {
    open();
    int slot = add_liberation_sans();
    write_text_page(slot, "x");
    // Removed after the page is finished and before closing: the font program is opened in
    // PDF_close, so the error comes from there.
    std::filesystem::remove(fontFile);
    EXPECT_THROW(PDF_close(pdf), PdfError);
    // The handler logs an error before it throws, so the entry must exist; back() on an empty log
    // would be undefined.
    ASSERT_FALSE(log.raised.empty());
    EXPECT_EQ(log.raised.back().errorClass, PDF_IO_ERROR);
    EXPECT_EQ(log.raised.back().message, "Couldn't open font file '" + fontFile.string() + "'");
    // Freeing after the throw releases every slot field (the sanitizer build checks for leaks).
}

TEST_F(TrueTypeEmbedding, DirectoryAsFontFileCountsAsMissing) {
    open();
    int slot = add_liberation_sans();
    std::filesystem::remove(fontFile);
    // On POSIX systems a directory can be opened for reading, so a successful open alone would not
    // reveal it.
    std::filesystem::create_directory(fontFile);
    write_text_page(slot, "x");
    EXPECT_THROW(PDF_close(pdf), PdfError);
    EXPECT_EQ(log.raised.back().errorClass, PDF_IO_ERROR);
}

TEST_F(TrueTypeEmbedding, SubsetTagsFollowTheSeed) {
    // Writes a complete document with two embedded fonts for one seed and returns both tags,
    // separated by a space.
    auto tags = [&](unsigned seed) {
        std::filesystem::copy_file(fontFile, dir / "font.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        open();
        PDF_set_subset_tag_seed(pdf, seed);
        int first = add_liberation_sans("First");
        std::filesystem::copy_file(fontFile, dir / "second.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        int second = add_liberation_sans("Second");
        // Both slots start with the same path, but each one deletes its file when freed. The
        // second gets its own copy, made and released through the writer because the slot owns the
        // string.
        char* copy = pdf_strdup(pdf, (dir / "second.ttf").c_str());
        pdf_release(pdf, PDF_get_font_slot(pdf, second)->fontFile);
        PDF_get_font_slot(pdf, second)->fontFile = copy;
        // Only the first font is used on a page. The second is written and tagged as well, or the
        // pattern below would find one tag only.
        write_text_page(first, "x");
        close();
        // Read before the handle is freed, because the slots and object offsets go with it.
        std::string both = written(first).tag + " " + written(second).tag;
        PDF_free_handle(pdf);
        pdf = nullptr;
        std::filesystem::rename(dir / "font.ttf", fontFile);
        return both;
    };
    std::string a = tags(1);
    EXPECT_EQ(a, tags(1));
    EXPECT_NE(a, tags(2));
    EXPECT_TRUE(std::regex_match(a, std::regex("[A-Y]{6} [A-Y]{6}"))) << a;
    // The string is six letters, a space and six letters, so the second tag starts at index 7.
    EXPECT_NE(a.substr(0, 6), a.substr(7)) << "each font draws its own tag";
}

TEST_F(TrueTypeEmbedding, DescriptorOfASlantedNotEmbeddedFont) {
    open();
    int slot = add_liberation_sans("Liberation Sans Italic", false);
    FontSlot* s = PDF_get_font_slot(pdf, slot);
    // Written as -12: the fraction is dropped. The upright font has flags 32, and the slant adds
    // 64, which makes the 96 expected below.
    s->metrics.italicAngle = -12.5f;
    s->firstChar = -5;  // clamped to the codes that have widths
    s->lastChar = 300;
    pdf_make_font_flags(pdf, slot);
    write_text_page(slot, "x");
    close();
    expect_qpdf_accepts();
    Written w = written(slot);
    EXPECT_NE(w.descriptor.find("\n/ItalicAngle -12\n"), std::string::npos) << w.descriptor;
    EXPECT_NE(w.descriptor.find("\n/Flags 96\n"), std::string::npos) << w.descriptor;
    EXPECT_EQ(w.descriptor.find("/FontFile"), std::string::npos);
    EXPECT_NE(w.dictionary.find("/FirstChar 0\n/LastChar 255\n"), std::string::npos);
    // A name is written with the characters a PDF name cannot hold as they are escaped.
    EXPECT_NE(w.dictionary.find("/BaseFont /Liberation#20Sans#20Italic\n"), std::string::npos)
        << w.dictionary;
    EXPECT_NE(w.descriptor.find("/FontName /Liberation#20Sans#20Italic\n"), std::string::npos);
    // The slot was never given the path, so closing the document leaves the file in place.
    EXPECT_TRUE(std::filesystem::exists(fontFile));
}

TEST_F(TrueTypeEmbedding, FreeingReleasesEverythingAndDeletesTheTemporaryProgram) {
    open();
    int slot = add_liberation_sans();
    PDF_begin_page(pdf, 200, 200);
    PDF_use_font(pdf, slot, 10);
    const std::uint16_t codes[] = {0x41, 0x42, 0x43};
    PDF_note_glyphs(pdf, codes, 3);
    // AFM data hangs off a slot the same way once metrics files are read.
    int helvetica = PDF_register_font(pdf, "Helvetica", "default", 0, 0);
    // Built by hand from the writer's allocator, since the slot takes ownership. The first of the
    // two metrics has a name and a ligature with two strings, so the release has to go down every
    // level; the second stays as allocated.
    auto* afm = static_cast<pdfwriter::AfmData*>(
        pdf_callocate(pdf, sizeof(pdfwriter::AfmData), "t1data_init"));
    afm->metricCount = 2;
    afm->metrics = static_cast<pdfwriter::AfmCharMetric*>(
        pdf_callocate(pdf, 2 * sizeof(pdfwriter::AfmCharMetric), "pdf_parse_afm"));
    afm->metrics[0].name = pdf_strdup(pdf, "f");
    auto* ligature = static_cast<pdfwriter::AfmLigature*>(
        pdf_callocate(pdf, sizeof(pdfwriter::AfmLigature), "parseCharMetrics"));
    ligature->successor = pdf_strdup(pdf, "i");
    ligature->ligature = pdf_strdup(pdf, "fi");
    afm->metrics[0].ligatures = ligature;
    PDF_get_font_slot(pdf, helvetica)->afm = afm;

    // Freeing has to work from any state: neither the page nor the document is finished, and the
    // slots still own their notes, strings and tables.
    PDF_free_handle(pdf);  // page still open, document not closed
    pdf = nullptr;
    EXPECT_FALSE(std::filesystem::exists(fontFile));
}

}  // namespace
}  // namespace pdftest
