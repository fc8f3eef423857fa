// Writes the seed corpora of the fuzz targets from our own writers, so every seed has a source:
//
//   make_fuzz_seeds OUTDIR
//
// creates OUTDIR/<target>/<seed> for every target except the spool reader's, whose seeds are
// spool files that spoolgen writes (scripts/fuzz-seeds). The seeds are small on purpose: libFuzzer
// mutates them, and short inputs run fast. The AFM seeds are written from the PDF writer's own
// core-font metrics, the resource files in the layout the writer reads, the mail helper's request
// blocks by its own block writer.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bmp_builder.h"
#include "mailhelper/send_request.h"
#include "pdfwriter/encodings.h"
#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "platform/emf/metafile_dc.h"
#include "platform/gdi/font_match_cache.h"
#include "printconv/pagexlate/truetype/subset_font.h"
#include "printconv/pagexlate/truetype/truetype_font.h"
#include "printconv/spool/spool_writer.h"
#include "tools/brevilo-admin/setting_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Set once by main before the first seed is written; write_seed puts every target's directory
// below it.
fs::path g_out;

// Creates the target's directory when needed. A seed that already exists under that name is
// replaced, so the tool can be run again into the same OUTDIR.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_out / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file. One that cannot be opened gives an empty result rather than an error.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Appends the lowest bytes of value, low byte first, whatever the machine's own byte order: 24 in
// two bytes is 18 00. bytes may be at most 8, the width of value.
void put_le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A job field record at offset 0 of its own "file": head, the 10 fixed bytes, the items.
void job_field_seeds() {
    namespace sp = printconv::spool;
    // Lists of four, seven and five items, from a single character up to whole addresses, so that
    // item count and item length both vary.
    const std::vector<std::vector<std::string>> jobs = {
        {"aakunde@example.com", "edIhre Rechnung", "abx.pdf", "aby.pdf"},
        {"-aaKunde", "saZeile 1", "saZeile 2", "zzDurchgereicht", "q", "ae1", "ta2"},
        {"ao/tmp/x.pdf", "edBetreff", "da", "ma", "pb"},
    };
    int n = 0;
    for (const auto& texts : jobs) {
        Bytes items;
        for (const auto& text : texts) {
            const Bytes item = sp::encode_job_field_item(text);
            items.insert(items.end(), item.begin(), item.end());
        }
        // The last value is where the items begin. As the record starts at offset 0, that is the
        // head plus the ten fixed bytes, counted from the start of the seed.
        const sp::JobFieldRecord fields{0, static_cast<std::uint16_t>(texts.size()),
                                        sp::RECORD_HEAD_SIZE + 10};
        const Bytes payload = sp::encode_job_field_record(fields, items);
        Bytes record;
        put_le(record, sp::RECORD_JOB_FIELDS, 4);
        // The size in the head covers the head itself, which the encoded payload does not contain.
        put_le(record, sp::RECORD_HEAD_SIZE + payload.size(), 4);
        record.insert(record.end(), payload.begin(), payload.end());
        write_seed("job_fields_fuzzer", "fields" + std::to_string(n++), record);
    }
}

// The overlay list as brevilo-admin stores it, behind the 8 bytes of a bitmap's size.
void setting_list_seeds() {
    // Width and height are signed so that a seed can carry a negative size.
    struct Seed {
        std::int32_t width, height;
        std::vector<brevilo_admin::OverlayItem> items;
    };
    // An ordinary list, one with a negative width and an item partly at negative coordinates, and
    // an empty list, whose seed still has the size in front.
    const std::vector<Seed> seeds = {
        {400, 200, {{"/srv/logo.bmp", {10, 10, 50, 25, 0}}}},
        {-3, 7, {{"a.bmp", {0, 0, 210, 297, 1}}, {"b.bmp", {-5, 300, 1, 0, 1}}}},
        {1, 1, {}},
    };
    int n = 0;
    for (const auto& seed : seeds) {
        Bytes bytes;
        // The cast keeps the two's complement pattern, so a width of -3 is stored as FD FF FF FF.
        put_le(bytes, static_cast<std::uint32_t>(seed.width), 4);
        put_le(bytes, static_cast<std::uint32_t>(seed.height), 4);
        // The admin tool's own encoder makes the list, so the seeds follow its storage format
        // without a second copy of the layout here.
        const auto stored = brevilo_admin::encode_overlay_list(seed.items);
        bytes.insert(bytes.end(), stored.data.begin(), stored.data.end());
        write_seed("setting_list_fuzzer", "list" + std::to_string(n++), bytes);
    }
}

// Subsets of an installed font, as our subsetter embeds them.
void truetype_seeds() {
    const std::vector<fs::path> fonts = {
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    };
    // Thirteen characters, with n and 1 occurring twice, so the subsetter is also given repeated
    // codes.
    const std::u16string_view text = u"Rechnung 4711";
    const std::vector<std::uint16_t> codes(text.begin(), text.end());
    int n = 0;
    for (const auto& path : fonts) {
        const Bytes file = read_file(path);
        const auto font = printconv::parse_truetype(file);
        Bytes subset;
        // The order matters: font may be dereferenced only once parsing has succeeded. A font that
        // is missing or cannot be subset is reported and skipped, and the other seeds are still
        // written.
        if (!font || !printconv::write_subset_font(*font, codes, subset)) {
            std::fprintf(stderr, "make_fuzz_seeds: no subset of %s\n", path.c_str());
            continue;
        }
        write_seed("truetype_fuzzer", "subset" + std::to_string(n++), subset);
    }
}

void bmp_seeds() {
    using brevilo_test::BmpDesc;
    // Each row lists just the bytes its pixels need: 3 pixels of 24 bits take 9 bytes, 9 pixels of
    // 1 bit take 2, and 3 pixels of 4 bits take 2, where 01 20 holds the indices 0, 1 and 2. The
    // negative height marks rows stored from the top down.
    const std::vector<std::pair<std::string, BmpDesc>> seeds = {
        {"rgb24", {3, 2, 24, 0, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}}},
        {"mono_topdown", {9, -2, 1, 0, {0xFFFFFF, 0x000000}, {{0xA5, 0x80}, {0x5A, 0x00}}}},
        {"pal4", {3, 1, 4, 0, {0xFF0000, 0x00FF00, 0x0000FF}, {{0x01, 0x20}}}},
        {"pal8", {2, 2, 8, 0, {0x102030, 0x405060}, {{0, 1}, {1, 0}}}},
    };
    for (const auto& [name, desc] : seeds)
        write_seed("bmp_fuzzer", name, brevilo_test::build_bmp(desc));
}

// A page metafile with every record kind the reader decodes.
void emf_seeds() {
    using namespace platform::emf;
    MetafileSetup setup;
    // An A4 sheet as pixels and millimetres: 2480 pixels over 210 mm is 300 dpi.
    setup.reference = {{2480, 3508}, {210, 297}};
    setup.description = "KORVAL Brevilo";
    auto dc = MetafileDC::create_in_memory(setup);
    GdiObject pen = dc->create_pen(LogPen{PS_SOLID, {3, 0}, 0x0000FF});
    dc->select_object(pen);
    GdiObject brush = dc->create_brush_indirect(LogBrush{BS_SOLID, 0x00FF00, 0});
    dc->select_object(brush);
    LogFont font;
    // In GDI a negative height asks for the character height without internal leading; a positive
    // one would mean the cell height.
    font.height = -40;
    font.weight = 400;
    font.faceName = "Arial";
    dc->select_object(dc->create_font_indirect(font));
    // Origin, clip, background mode and text colour set from here on are undone by restore_dc(-1)
    // below. Pen, brush and font were selected before and stay in force.
    dc->save_dc();
    dc->set_viewport_org({10, 20});
    dc->intersect_clip_rect({0, 0, 500, 500});
    dc->set_bk_mode(1);
    dc->set_text_color(0x112233);
    dc->rectangle({10, 10, 100, 60});
    dc->ellipse({20, 20, 80, 50});
    dc->arc({0, 0, 40, 40}, {40, 20}, {0, 20});
    const std::vector<Point> points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    dc->polygon(points);
    // 70000 does not fit in 16 bits, so this line needs a record with 32-bit coordinates, while
    // the polygon's points would fit the 16-bit form.
    dc->polyline(std::vector<Point>{{0, 0}, {70000, 5}});
    // A Bezier list needs 3n + 1 points. The four corners make one curve: start, two control
    // points, end.
    dc->poly_bezier(points);
    // line_to draws from the current position, which this sets.
    dc->move_to({1, 1});
    dc->line_to({5, 9});
    // One advance for each character of the text below; the count must change with the text.
    const std::vector<std::int32_t> dx = {20, 20, 20};
    dc->ext_text_out_w({50, 50}, ETO_CLIPPED, Rect{0, 0, 200, 80}, u"Abc", dx);
    dc->restore_dc(-1);
    // A bitmap info header built by hand: three 4-byte fields, two 2-byte fields and six more
    // 4-byte fields make the 40 bytes that its first field states. It describes 2 x 2 pixels in
    // one plane with 24 bits each.
    Bytes info;
    for (std::uint64_t v : {40u, 2u, 2u})
        put_le(info, v, 4);
    put_le(info, 1, 2);
    put_le(info, 24, 2);
    // The remaining fields are zero, which includes the compression field: the bits are
    // uncompressed.
    for (int i = 0; i < 6; ++i)
        put_le(info, 0, 4);
    // Two 24-bit pixels take 6 bytes, and a bitmap row is padded to a multiple of four, so two
    // rows of 8 bytes make 16.
    const Bytes bits(16, 0x7F);
    dc->stretch_dibits({{0, 0}, {30, 30}, {0, 0}, {2, 2}, info, bits});
    dc->pat_blt(0, 0, 10, 10, 0x00F00021);
    dc->select_clip_rect(Rect{5, 5, 50, 50});
    // The metafile has to be complete before its bytes are taken.
    dc->close();
    write_seed("emf_reader_fuzzer", "page", dc->take_bytes());
}

// The stream objects of a temporary PDF of our writer, each behind the four bytes that tell the
// fuzz target where the length object is and the two objects' numbers.
void post_pass_seeds() {
    // The process number keeps runs that go on at the same time from sharing a temporary file.
    const fs::path temp =
        fs::temp_directory_path() / ("fuzzseed" + std::to_string(::getpid()) + ".pdf");
    PdfWriter* pdf = PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (PDF_create_file(pdf, temp.c_str()) != 1) {
        PDF_free_handle(pdf);
        return;
    }
    PDF_begin_page(pdf, 200, 100);
    PDF_setrgbcolor_fill(pdf, 0.2f, 0.4f, 0.8f);
    PDF_path_rect(pdf, 10, 10, 80, 20);
    PDF_fill(pdf);
    // 2 x 2 pixels of three 8-bit components: 12 bytes, matching the size and depth passed below.
    const Bytes photo = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    int image = PDF_open_image(pdf, "raw", "memory", reinterpret_cast<const char*>(photo.data()),
                               static_cast<long>(photo.size()), 2, 2, 3, 8, "");
    PDF_place_imageStretch(pdf, image, 20, 40, 10, 10);
    PDF_close_image(pdf, image);
    // 8 x 2 pixels of one bit: one byte per row. The bits index the table below, where 0 is white
    // and 1 is black.
    const Bytes scan = {0xA5, 0x5A};
    const unsigned char twoColours[] = {255, 255, 255, 0, 0, 0};
    image = PDF_open_image_indexed(pdf, "raw", "memory", reinterpret_cast<const char*>(scan.data()),
                                   2, 8, 2, 1, 1, "", 2, twoColours);
    PDF_place_imageStretch(pdf, image, 100, 40, 10, 10);
    PDF_close_image(pdf, image);
    PDF_end_page(pdf);
    // The page's stream numbers are copied while the document is still open, so the list does not
    // depend on the writer's own array after PDF_close. The image objects are added below.
    std::vector<long> streams(PDF_get_page_contents(pdf),
                              PDF_get_page_contents(pdf) + PDF_get_page_contents_count(pdf));
    PDF_close(pdf);
    for (int i = 0; i < PDF_get_xobject_count(pdf); ++i)
        streams.push_back(PDF_get_xobject_object(pdf, i));
    // Indexed by object number. The array belongs to the writer, so the handle is freed only after
    // the loop.
    const long* offsets = PDF_get_object_offsets(pdf);
    // Read after PDF_close, when the file is complete and the offsets can be applied to it.
    const Bytes file = read_file(temp);
    int n = 0;
    for (long number : streams) {
        const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        const long start = offsets[number];
        // The stream's length object: "/Length L 0 R" in its dictionary.
        const std::size_t key = text.find("/Length ", static_cast<std::size_t>(start));
        if (key == std::string_view::npos) continue;
        // Skips the 8 characters of the key and stops at the first non-digit: "/Length 12 0 R"
        // gives object 12.
        const long lengthNumber = std::strtol(text.data() + key + 8, nullptr, 10);
        // Checked before the number is used as an index into offsets.
        if (lengthNumber <= 0 || lengthNumber > PDF_get_object_count(pdf)) continue;
        const long length = offsets[lengthNumber];
        const std::size_t end = text.find("endobj\n", static_cast<std::size_t>(length));
        // The seed's prefix has two bytes for the distance and one for each object number, so a
        // stream that does not fit is left out. The length object must also lie behind the stream
        // object, since the seed is one continuous piece of the file.
        if (number > 255 || lengthNumber > 255 || length <= start || length - start > 0xFFFF ||
            end == std::string_view::npos) {
            continue;
        }
        Bytes seed;
        // With the stream object at 15 and the length object at 320 the distance is 305, written
        // as 31 01.
        put_le(seed, static_cast<std::uint64_t>(length - start), 2);
        seed.push_back(static_cast<std::uint8_t>(number));
        seed.push_back(static_cast<std::uint8_t>(lengthNumber));
        // Copies from the start of the stream object through the 7 characters of the length
        // object's "endobj\n", including whatever lies between the two.
        seed.insert(seed.end(), file.begin() + start, file.begin() + static_cast<long>(end) + 7);
        write_seed("post_pass_parse_fuzzer", "stream" + std::to_string(n++), seed);
    }
    PDF_free_handle(pdf);
    fs::remove(temp);
}

// AFM files written from the writer's built-in metrics of a core font: the header values, the
// character metrics of the codes from..to of WinAnsiEncoding (with a ligature and an unencoded
// glyph), and the sections a reader passes over.
void afm_seeds() {
    struct Seed {
        const char* font;
        // Both ends are included.
        int from, to;
        const char* extra;  // header lines beyond the metrics
    };
    // The second seed's "Characters 7" is its six codes 65 to 70 plus the Euro line added below,
    // so it has to change with the range. Each extra text ends in a newline because
    // StartCharMetrics follows it directly.
    const Seed seeds[] = {
        {"Times-Roman", 32, 126, "Notice made from the writer's core metrics\n"},
        {"Helvetica-Bold", 65, 70, "CharWidth 600 0\nVersion 1.0\nCharacters 7\n"},
    };
    // Fonts are registered into an open document; the file itself is not kept.
    const fs::path temp =
        fs::temp_directory_path() / ("afmseed" + std::to_string(::getpid()) + ".pdf");
    PdfWriter* pdf = PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (PDF_create_file(pdf, temp.c_str()) != 1) {
        PDF_free_handle(pdf);
        return;
    }
    int n = 0;
    for (const Seed& seed : seeds) {
        // A font that cannot be registered is skipped without using up a seed number.
        const int font = PDF_register_font(pdf, seed.font, "winansi", 0, 0);
        if (font < 0) continue;
        const pdfwriter::FontSlot& slot = *PDF_get_font_slot(pdf, font);
        std::vector<std::string> metrics;
        for (int code = seed.from; code <= seed.to; ++code) {
            const char* glyph = pdfwriter::encoding_glyph_name(pdfwriter::ENCODING_WINANSI, code);
            // Codes without a glyph name get no line, which is why the count written later is
            // taken from the list and not from the range.
            if (glyph == nullptr) continue;
            // The box is made up from the glyph's width and the font's descender and cap height.
            // It is well formed but does not describe the outline.
            std::string line = "C " + std::to_string(code) + " ; WX " +
                               std::to_string(slot.widths[code]) + " ; N " + glyph + " ; B 0 " +
                               std::to_string(slot.metrics.descender) + " " +
                               std::to_string(slot.widths[code]) + " " +
                               std::to_string(slot.metrics.capHeight) + " ;";
            // Only the first seed gets the ligatures: the second ends at code 70, before the small
            // letters.
            if (std::string_view(glyph) == "f") line += " L i fi ; L l fl ;";
            metrics.push_back(line);
        }
        // Code -1 marks a glyph outside the encoding. Its width is taken from code 128, where
        // WinAnsiEncoding has the Euro sign.
        metrics.push_back("C -1 ; WX " + std::to_string(slot.widths[128]) + " ; N Euro ;");
        const auto& m = slot.metrics;
        std::string text = "StartFontMetrics 4.1\nComment written by make_fuzz_seeds\n";
        text += "FontName " + std::string(seed.font) + "\nFullName " + seed.font +
                " Seed\nFamilyName Seed\nWeight " +
                (std::string_view(seed.font).ends_with("Bold") ? "Bold" : "Roman") +
                "\nItalicAngle " + std::to_string(m.italicAngle) +
                "\nIsFixedPitch false\nFontBBox " + std::to_string(m.bbox[0]) + " " +
                std::to_string(m.bbox[1]) + " " + std::to_string(m.bbox[2]) + " " +
                std::to_string(m.bbox[3]) + "\nUnderlinePosition " +
                std::to_string(m.underlinePosition) + "\nUnderlineThickness " +
                std::to_string(m.underlineThickness) + "\nEncodingScheme AdobeStandardEncoding" +
                "\nCapHeight " + std::to_string(m.capHeight) + "\nXHeight " +
                std::to_string(m.xHeight) + "\nAscender " + std::to_string(m.ascender) +
                "\nDescender " + std::to_string(m.descender) + "\nStdHW " +
                std::to_string(m.stdHW) + "\nStdVW " + std::to_string(m.stdVW) + "\n" + seed.extra;
        // Includes the Euro line, so the count always matches the lines that follow.
        text += "StartCharMetrics " + std::to_string(metrics.size()) + "\n";
        for (const std::string& line : metrics)
            text += line + "\n";
        // The counts in these sections are written out by hand: two kerning pairs, one track and
        // one composite. A line added or removed needs its count changed too.
        text +=
            "EndCharMetrics\nStartKernData\nStartKernPairs 2\nKPX A V -80\nKPX T o -70\n"
            "EndKernPairs\nStartTrackKern 1\nTrackKern -1 7 0 12 -0.5\nEndTrackKern\n"
            "EndKernData\nStartComposites 1\nCC Aacute 2 ; PCC A 0 0 ; PCC acute 194 214 ;\n"
            "EndComposites\nEndFontMetrics\n";
        write_seed("afm_fuzzer", "core" + std::to_string(n++), Bytes(text.begin(), text.end()));
    }
    PDF_free_handle(pdf);
    fs::remove(temp);
}

// Resource files in the layout the writer reads: lines skipped up to the first ".", prefix
// lines, categories with entries, "==", escapes, comments and continued lines.
void resource_file_seeds() {
    // After C++ unescaping, the second text holds a backslash before = and % where they belong to
    // a name, and one at the end of a line, which joins "part" and "one.pfm". It also has a line
    // without = and one with nothing in front of it.
    const std::vector<std::string> seeds = {
        "PS-Resources-1.0\nFontAFM\nFontOutline\n.\n//usr/share/fonts/afm\nFontAFM\n"
        "Times-Roman=Times-Roman.afm\nSymbol==/opt/fonts/Symbol.afm\n.\n",
        "% skipped\n.\n/./fonts\nFontOutline\nTimes-Roman=tir.pfb % a comment\n"
        "Odd\\=Key=odd\\%.pfb\n.\n/\nFontPFM\nLong=part\\\none.pfm\n.\nFontTT\n"
        "Arial=./arial.ttf\nNoSplit\n=first\n.\n",
    };
    int n = 0;
    for (const std::string& text : seeds)
        write_seed("resource_file_fuzzer", "upr" + std::to_string(n++),
                   Bytes(text.begin(), text.end()));
}

// Request blocks as the mail helper's own block writer lays them out.
void send_request_seeds() {
    mailhelper::SendRequest mapi;
    mapi.kind = mailhelper::REQUEST_MAPI;
    mapi.recipients = "Anna; Bernd";
    // One byte per umlaut, as in Latin-1, not UTF-8. A hex escape takes in every hex digit that
    // follows; both end here only because r is not one.
    mapi.subject = "Rechnung f\xFCr M\xE4rz";
    mapi.text = "Zeile 1\r\nZeile 2";
    mapi.showClient = 1;
    mapi.attachments = {"/tmp/a.pdf", "/tmp/b c.pdf"};
    // Names just one of the two attachments, so the two lists differ in length and content.
    mapi.cleanupFiles = {"/tmp/a.pdf"};
    mailhelper::SendRequest notes;
    notes.kind = mailhelper::REQUEST_NOTES;
    notes.recipients = "kunde@example.com";
    // Only kind and recipients are set; the other fields keep their defaults, in contrast to the
    // full request above.
    Bytes padded = mailhelper::write_send_request(notes);
    padded.resize(padded.size() + 16, 0);  // a block is usually larger than its request
    write_seed("send_request_fuzzer", "mapi", mailhelper::write_send_request(mapi));
    write_seed("send_request_fuzzer", "notes_padded", padded);
}

// Kept font answers as the font lookup writes them: stamps present and absent, an unset and a
// set environment variable, matched and unmatched requests, names needing escapes.
void font_matches_seeds() {
    platform::FontMatches matches;
    matches.fontconfigVersion = "21400";
    // nullopt records a variable that was not set, which is different from one set to an empty
    // text.
    matches.environment = {{"FONTCONFIG_FILE", std::nullopt}, {"LANG", "de_DE.UTF-8"}};
    // The last number needs more than 32 bits, so the seed also covers wide values.
    matches.stamps = {{"/etc/fonts/fonts.conf", true, 1234, 2780, 1700000000123456789},
                      {"/home/user/.fonts.conf", false, 0, 0, 0}};
    matches.choices[{"Arial", 400, false}] = {
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0, "Liberation Sans"};
    // The empty path stands for a request that found no font.
    matches.choices[{"Times New Roman", 700, true}] = {"", 0, ""};
    // The name contains a real backslash and a real tab, and the path a space.
    matches.choices[{"Odd\\Name\twith tab", 300, false}] = {"/fonts/odd name.ttc", 2, "Odd"};
    // The three entries cover each state of the optional answer: true, false and no value.
    matches.trueTypeFaces["Arial"] = true;
    matches.trueTypeFaces["Courier"] = false;
    matches.trueTypeFaces["Missing"] = std::nullopt;
    const std::string text = platform::format_font_matches(matches);
    write_seed("font_matches_fuzzer", "answers", Bytes(text.begin(), text.end()));
    // A default-constructed object gives the shortest text the formatter writes, a small starting
    // point for mutation.
    const std::string empty = platform::format_font_matches(platform::FontMatches{});
    write_seed("font_matches_fuzzer", "empty", Bytes(empty.begin(), empty.end()));
}

}  // namespace

int main(int argc, char** argv) {
    // Asking for help ends with 0 and a wrong number of arguments with 2. Inside this branch argc
    // is 2 only when help was asked for.
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::printf("usage: make_fuzz_seeds OUTDIR\n");
        return argc == 2 ? 0 : 2;
    }
    // Must come before the calls below, which all write through it. Their own order is free, since
    // each fills a different target's directory.
    g_out = argv[1];
    job_field_seeds();
    setting_list_seeds();
    truetype_seeds();
    bmp_seeds();
    emf_seeds();
    post_pass_seeds();
    afm_seeds();
    resource_file_seeds();
    send_request_seeds();
    font_matches_seeds();
    return 0;
}
