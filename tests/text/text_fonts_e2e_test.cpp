// Fonts as readers see them, end to end: text in other system code pages drawn and extracted
// right, embedded and not; bold standard faces drawn bold by a reader that has no font data for
// them; the Times fallback of a symbol face measured by the AFM file that the writer's resource
// file names; and glyphs placed at the application's advances when the text is scaled.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

json text_at(const std::string& text, const std::string& face, int y, json extra = json::object()) {
    json record = {
        {"type", "text"},   {"x", 200},          {"y", y},        {"text", text},
        {"faceName", face}, {"cellHeight", 200}, {"ascent", 180}, {"internalLeading", 20}};
    for (auto& [key, value] : extra.items())
        record[key] = value;
    return record;
}

class FontJob : public ::testing::Test {
  protected:
    std::filesystem::path convert(const json& records) {
        const RunResult result = box.convert(box.spool(simple_job({page(records)})));
        EXPECT_EQ(result.status, 1) << result.err;
        const auto pdf = box.workDir() / "qx000000.pdf";
        std::string report;
        EXPECT_TRUE(qpdf_check(pdf, &report)) << report;
        return pdf;
    }
    std::string tool(const std::string& name, const std::vector<std::string>& args) {
        const RunResult result = box.run(std::filesystem::path("/usr/bin") / name, args);
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        return result.out;
    }
    // The PDF with its streams uncompressed, as text.
    std::string uncompressed(const std::filesystem::path& pdf) {
        const auto plain = box.dir() / "plain.pdf";
        tool("qpdf", {"--qdf", "--object-streams=disable", pdf.string(), plain.string()});
        return read_file(plain);
    }

    Sandbox box;
};

// Dark pixels in the rows top..bottom (rendered pixels) right of x 0.
int ink(const PageImage& image, int top, int bottom) {
    int count = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width; ++x)
            count += image.dark(x, y);
    return count;
}

// The dark runs along one row: their left edges and mean length.
struct Runs {
    std::vector<int> starts;
    double meanLength = 0;
};
Runs runs_on_row(const PageImage& image, int y) {
    Runs runs;
    int total = 0;
    for (int x = 0; x < image.width; ++x) {
        if (!image.dark(x, y)) continue;
        const int start = x;
        while (x < image.width && image.dark(x, y))
            ++x;
        runs.starts.push_back(start);
        total += x - start;
    }
    if (!runs.starts.empty()) runs.meanLength = static_cast<double>(total) / runs.starts.size();
    return runs;
}

// ---- Code pages ------------------------------------------------------------------------------

TEST_F(FontJob, TextInOtherCodePagesIsDrawnAndExtracted) {
    struct Case {
        const char* codePage;
        const char* text;
    };
    const Case cases[] = {
        {"WINDOWS-1251", "Съешь ещё этих булок, Ёжик"},
        {"WINDOWS-1250", "Příliš žluťoučký kůň, Łódź Świętokrzyskie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        box.admin({"profile", "set", "System", "CodePage", c.codePage});
        box.set_number("TtfEmbeding", 1);
        // A standard face (named, not embedded) and another face (embedded as a subset).
        const auto pdf =
            convert({text_at(c.text, "Arial", 300), text_at(c.text, "DejaVu Sans", 900)});
        const std::string fonts = tool("pdffonts", {pdf.string()});
        EXPECT_NE(fonts.find("+DejaVuSans "), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("Arial "), std::string::npos) << fonts;

        const std::string text = tool("pdftotext", {"-enc", "UTF-8", pdf.string(), "-"});
        std::istringstream lines(text);
        int found = 0;
        for (std::string line; std::getline(lines, line);)
            found += line == c.text;
        EXPECT_EQ(found, 2) << text;

        // Both lines are drawn: about as much ink in each (the faces differ a little).
        const PageImage image = render_page(pdf, box.dir(), 100);
        ASSERT_GT(image.width, 0);
        const int named = ink(image, 50, 84);
        const int embedded = ink(image, 150, 184);
        EXPECT_GT(named, 1000);
        EXPECT_GT(embedded, 1000);
        EXPECT_LT(std::abs(named - embedded), std::max(named, embedded) / 3)
            << named << " " << embedded;
        std::filesystem::remove_all(box.workDir());
    }
}

// ---- Bold and italic standard faces ----------------------------------------------------------

TEST_F(FontJob, BoldStandardFaceIsDrawnBoldWithoutItsData) {
    box.set_number("TtfEmbeding", 1);
    const std::string stems = "IIIIIIIIIIII";
    // Arial is named only; Liberation Sans (what the reader puts in Arial's place) is embedded,
    // in bold and regular, as the measure.
    const auto pdf = convert({
        text_at(stems, "Arial", 200, {{"weight", 700}}),
        text_at(stems, "Liberation Sans", 600, {{"weight", 700}}),
        text_at(stems, "Liberation Sans", 1000),
        text_at("Kursiv", "Arial", 1400, {{"italic", 1}}),
        text_at("Kursiv", "Arial", 1800, {{"italic", 1}, {"weight", 700}}),
    });
    const std::string fonts = tool("pdffonts", {pdf.string()});
    for (const char* name : {"Arial,Bold ", "Arial,Italic ", "Arial,BoldItalic "})
        EXPECT_NE(fonts.find(name), std::string::npos) << name << "\n" << fonts;
    const std::string plain = uncompressed(pdf);
    EXPECT_NE(plain.find("/BaseFont /Arial,Bold\n"), std::string::npos);
    // The descriptor of the bold face says bold: force-bold flag and the bold stem width.
    const std::size_t descriptor = plain.find("/FontName /Arial,Bold\n");
    ASSERT_NE(descriptor, std::string::npos);
    const std::size_t start = plain.rfind("<<", descriptor);
    const std::string body = plain.substr(start, plain.find(">>", descriptor) - start);
    EXPECT_NE(body.find("/Flags 262176"), std::string::npos) << body;
    EXPECT_NE(body.find("/StemV 162"), std::string::npos) << body;

    // Stems through the middle of the capitals (cap height about 0.7 em above the baseline).
    const PageImage image = render_page(pdf, box.dir(), 300);
    ASSERT_GT(image.width, 0);
    auto row = [](int top) { return (top + 180 - 63) / 2; };
    const Runs named = runs_on_row(image, row(200));
    const Runs bold = runs_on_row(image, row(600));
    const Runs regular = runs_on_row(image, row(1000));
    ASSERT_EQ(named.starts.size(), stems.size());
    ASSERT_EQ(bold.starts.size(), stems.size());
    ASSERT_EQ(regular.starts.size(), stems.size());
    EXPECT_NEAR(named.meanLength, bold.meanLength, 1.0);
    EXPECT_GT(bold.meanLength - regular.meanLength, 3.0)
        << bold.meanLength << " " << regular.meanLength;
}

// ---- The resource file and AFM metrics -------------------------------------------------------

TEST_F(FontJob, SymbolFaceInTimesTakesTheWidthsOfTheAfmFile) {
    // Metrics of a Times-Roman made for the test: A and B narrower than the standard font's.
    const auto afm = box.dir() / "metrics" / "tir.afm";
    std::filesystem::create_directories(afm.parent_path());
    std::ofstream(afm) << "StartFontMetrics 4.1\nFontName Times-Roman\nWeight Roman\n"
                          "EncodingScheme AdobeStandardEncoding\nStartCharMetrics 3\n"
                          "C 32 ; WX 250 ; N space ;\nC 65 ; WX 640 ; N A ;\n"
                          "C 66 ; WX 610 ; N B ;\nEndCharMetrics\nEndFontMetrics\n";
    const auto resources = box.dir() / "fonts.upr";
    std::ofstream(resources) << "PS-Resources-1.0\n.\n/" << box.dir().string() << "/metrics\n"
                             << "FontAFM\nTimes-Roman=tir.afm\n.\n";
    box.add_environment("PAPYRARESOURCE=" + resources.string());
    box.set_number("TtfEmbeding", 2);

    // Size 100 (one device pixel is 10/1000 em): A wants 700 and has 640, so the 60 left over
    // in its cell go before B.
    const auto pdf = convert({{{"type", "text"},
                               {"x", 200},
                               {"y", 200},
                               {"text", "AB"},
                               {"advances", {70, 70}},
                               {"faceName", "ZapfDingbats"},
                               {"cellHeight", 100},
                               {"ascent", 80}}});
    const std::string plain = uncompressed(pdf);
    EXPECT_NE(plain.find("[(A) -60 (B)] TJ"), std::string::npos) << plain;
    // The font of the text (F1; F0 is the page's default) is the standard font's name with its
    // built-in encoding: no /Encoding, no widths of its own.
    EXPECT_NE(plain.find("/F1 100 Tf"), std::string::npos) << plain;
    const std::size_t name = plain.find("/Name /F1\n");
    ASSERT_NE(name, std::string::npos);
    const std::size_t start = plain.rfind("<<", name);
    const std::string dictionary = plain.substr(start, plain.find(">>", name) + 2 - start);
    EXPECT_EQ(dictionary,
              "<<\n  /BaseFont /Times-Roman\n  /Name /F1\n  /Subtype /Type1\n  /Type /Font\n>>");
    const std::string fonts = tool("pdffonts", {pdf.string()});
    EXPECT_NE(fonts.find("Times-Roman "), std::string::npos) << fonts;
}

// ---- Horizontal scaling ----------------------------------------------------------------------

TEST_F(FontJob, ScaledTextKeepsTheApplicationsAdvances) {
    // Advances of 120 device pixels (20 rendered pixels at 100 dpi) for glyphs scaled wider and
    // narrower than natural: every stem starts one advance after the one before.
    const std::string stems = "IIIIIIII";
    json advances = json::array();
    for (std::size_t i = 0; i < stems.size(); ++i)
        advances.push_back(120);
    json records = json::array();
    // Liberation Sans at this cell height averages 104 pixels: scales of 1, 1.154 and 0.798.
    const int averageWidths[] = {0, 120, 83};
    for (int i = 0; i < 3; ++i) {
        records.push_back(text_at(stems, "Liberation Sans", 200 + 400 * i,
                                  {{"advances", advances}, {"averageWidth", averageWidths[i]}}));
    }
    const auto pdf = convert(records);
    const PageImage image = render_page(pdf, box.dir(), 100);
    ASSERT_GT(image.width, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(averageWidths[i]);
        const Runs runs = runs_on_row(image, (200 + 400 * i + 120) / 6);
        ASSERT_EQ(runs.starts.size(), stems.size());
        for (std::size_t k = 1; k < runs.starts.size(); ++k)
            EXPECT_NEAR(runs.starts[k] - runs.starts[k - 1], 20, 1) << k;
        EXPECT_NEAR(runs.starts.back() - runs.starts.front(), 20 * (stems.size() - 1), 1);
    }
}

}  // namespace
}  // namespace brevilo_e2e
