// Whole jobs with text through the real programs: the sample invoice converted, its words found
// by poppler, TrueType subsets embedded by the setting, no temporary font copy left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "e2e_support.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

// Read from the source tree, so the working directory doesn't matter. If the file can't be opened,
// parse throws on the empty input and the test fails there.
json sample_invoice() {
    std::ifstream in(std::filesystem::path(BREVILO_SOURCE_DIR) / "samples" / "invoice.json");
    return json::parse(in);
}

// gtest builds a new fixture for each test, so settings and work files in box don't carry over to
// the next one.
class TextJob : public ::testing::Test {
  protected:
    // Converts the job and returns the delivered PDF.
    std::filesystem::path convert(const json& job) {
        // A converted job is expected to end with 1, unlike the poppler tools below, which report
        // success as 0. The check doesn't stop the test, so the path is returned even after a
        // failed run.
        const RunResult result = box.convert(box.spool(job));
        EXPECT_EQ(result.status, 1) << result.err;
        // The name is fixed; each test here converts just one job in its box.
        return box.workDir() / "qx000000.pdf";
    }
    RunResult tool(const std::string& name, const std::vector<std::string>& args) {
        return box.run(std::filesystem::path("/usr/bin") / name, args);
    }
    bool no_font_copies() const {
        const auto files = box.work_files();
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        return std::none_of(files.begin(), files.end(),
                            [](const std::string& name) { return name.rfind("~Qx", 0) == 0; });
    }

    Sandbox box;
};

TEST_F(TextJob, SampleInvoiceWordsArePlacedAsText) {
    const auto pdf = convert(sample_invoice());
    std::string report;
    EXPECT_TRUE(qpdf_check(pdf, &report)) << report;
    const RunResult text = tool("pdftotext", {"-layout", pdf.string(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The phrases contain blanks, so the words must also come out next to each other on one line;
    // ß, ü and € show that characters outside ASCII map back to Unicode.
    for (const char* word : {"KORVAL Musterfirma GmbH", "Musterstraße 12", "Rechnung Nr. 2024-0815",
                             "Beratung Netzwerkplanung", "760,00 €", "Herrn Max Müller"}) {
        EXPECT_NE(text.out.find(word), std::string::npos) << word << "\n" << text.out;
    }
    // Arial and Times New Roman stand for standard fonts: named, never embedded.
    const RunResult fonts = tool("pdffonts", {pdf.string()});
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    EXPECT_NE(fonts.out.find("Arial,Bold"), std::string::npos) << fonts.out;
    // The two columns are emb and sub; one match anywhere would mean an embedded subset.
    EXPECT_EQ(fonts.out.find(" yes yes "), std::string::npos) << fonts.out;
    EXPECT_TRUE(no_font_copies());
}

TEST_F(TextJob, EmbeddingSettingEmbedsSubsetsOfNonStandardFaces) {
    // Has to be stored before convert runs the job. The value 1 asks for embedding, 2 in the last
    // test for Times instead.
    box.set_number("TtfEmbeding", 1);
    // Two faces that are not standard, one of them bold, and Arial as the counterpart that must
    // stay out of the file even with embedding on.
    json job = simple_job({page({
        {{"type", "text"},
         {"x", 100},
         {"y", 100},
         {"text", "Liberation Grüße (1)"},
         {"faceName", "Liberation Sans"},
         {"cellHeight", 100},
         {"ascent", 80},
         {"internalLeading", 10}},
        {{"type", "text"},
         {"x", 100},
         {"y", 300},
         {"text", "DejaVu Serif"},
         {"faceName", "DejaVu Serif"},
         {"cellHeight", 100},
         {"ascent", 80},
         {"internalLeading", 10},
         {"weight", 700}},
        {{"type", "text"},
         {"x", 100},
         {"y", 500},
         {"text", "Arial bleibt Standard"},
         {"faceName", "Arial"},
         {"cellHeight", 100},
         {"ascent", 80},
         {"internalLeading", 10}},
    })});
    const auto pdf = convert(job);
    std::string report;
    EXPECT_TRUE(qpdf_check(pdf, &report)) << report;
    const RunResult fonts = tool("pdffonts", {pdf.string()});
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    // name type encoding emb sub uni ...: subsets carry a six-letter tag.
    bool liberation = false, dejavu = false, arial = false;
    std::istringstream lines(fonts.out);
    for (std::string line; std::getline(lines, line);) {
        // The plus sign ends the subset tag and the blank ends the name, so "ABCDEF+LiberationSans
        // " matches but a name with a style suffix doesn't. The flags start false: a font missing
        // from the list fails the test too.
        if (line.find("+LiberationSans ") != std::string::npos) {
            liberation = line.find("TrueType") != std::string::npos &&
                         line.find(" yes yes ") != std::string::npos;
        }
        // Weight 700 in the job shows up as ",Bold" in the name.
        if (line.find("+DejaVuSerif,Bold ") != std::string::npos) {
            dejavu = line.find(" yes yes ") != std::string::npos;
        }
        // Matched at the start of the line, so a tagged "ABCDEF+Arial" would not count.
        if (line.rfind("Arial ", 0) == 0) arial = line.find(" no ") != std::string::npos;
    }
    EXPECT_TRUE(liberation) << fonts.out;
    EXPECT_TRUE(dejavu) << fonts.out;
    EXPECT_TRUE(arial) << fonts.out;
    const RunResult text = tool("pdftotext", {pdf.string(), "-"});
    // Embedding must not cost the text: the codes shown with a subset still have to lead back to
    // the original characters.
    EXPECT_NE(text.out.find("Liberation Grüße (1)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("DejaVu Serif"), std::string::npos) << text.out;
    // The temporary copies of the font programs are gone once the document is written.
    EXPECT_TRUE(no_font_copies());
}

TEST_F(TextJob, ReplacementSettingSetsNonStandardFacesInTimes) {
    box.set_number("TtfEmbeding", 2);
    json job = simple_job({page({
        {{"type", "text"},
         {"x", 100},
         {"y", 100},
         {"text", "ersetzt"},
         {"faceName", "DejaVu Sans"},
         {"cellHeight", 100},
         {"ascent", 80},
         {"internalLeading", 10},
         {"weight", 700}},
    })});
    const auto pdf = convert(job);
    EXPECT_TRUE(qpdf_check(pdf));
    const RunResult fonts = tool("pdffonts", {pdf.string()});
    // Weight 700 has to survive the replacement, giving Times-Bold and not Times-Roman; the blank
    // after the name rules out Times-BoldItalic.
    EXPECT_NE(fonts.out.find("Times-Bold "), std::string::npos) << fonts.out;
    EXPECT_EQ(fonts.out.find("DejaVu"), std::string::npos) << fonts.out;
}

}  // namespace
}  // namespace brevilo_e2e
