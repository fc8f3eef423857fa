/*
 * Checks the names given to output files, from replacing characters in a document name, through
 * counting up past taken names, to the whole mail path, where both effects show together.
 */
#include "printconv/delivery/output_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace printconv {
namespace {

// The result is the length of the name, 25, not the 10 replacements. Spaces and existing
// underscores stay.
TEST(OutputNames, SanitizeReplacesTheTenCharacters) {
    std::string name = "a.b\\c/d:e*f?g\"h<i>j|k l_m";
    EXPECT_EQ(sanitize_file_name(name), 25u);
    EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j_k l_m");
}

TEST(OutputNames, UniqueNamesCountUp) {
    brevilo_test::TempDir dir;
    EXPECT_EQ(make_unique_name(dir.path(), "Brief", ".pdf"), "Brief.pdf");
    std::ofstream(dir.path() / "Brief.pdf").put('x');
    std::ofstream(dir.path() / "Brief (1).pdf").put('x');
    EXPECT_EQ(make_unique_name(dir.path(), "Brief", ".pdf"), "Brief (2).pdf");
    // A dangling link blocks its name too.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "Link.pdf");
    EXPECT_EQ(make_unique_name(dir.path(), "Link", ".pdf"), "Link (1).pdf");
    // Longer than a file name can be: no name.
    EXPECT_EQ(make_unique_name(dir.path(), std::string(252, 'n'), ".pdf"), std::nullopt);
    // With its extension this name is exactly 255 bytes, the longest allowed; the one before has
    // 256.
    EXPECT_EQ(make_unique_name(dir.path(), std::string(251, 'n'), ".pdf"),
              std::string(251, 'n') + ".pdf");
}

// The path is only worked out, not created, so the test makes the file itself before expecting
// "(1)". Dots and slashes are both replaced, so "../.." becomes five underscores and cannot lead
// out of the folder.
TEST(OutputNames, MailModePaths) {
    brevilo_test::TempDir dir;
    const auto& d = dir.path();
    EXPECT_EQ(mail_output_path(d, "Rechnung 12/2004.doc", ".pdf"), d / "Rechnung 12_2004_doc.pdf");
    std::ofstream(d / "Rechnung 12_2004_doc.pdf").put('x');
    EXPECT_EQ(mail_output_path(d, "Rechnung 12/2004.doc", ".pdf"),
              d / "Rechnung 12_2004_doc (1).pdf");
    EXPECT_EQ(mail_output_path(d, "", ".pdf"), d / "KORVAL.pdf");
    EXPECT_EQ(mail_output_path(d, "Brief", ".jpg", 2), d / "Brief Seite 2.jpg");
    // The document name is in the system code page; the file system gets UTF-8.
    EXPECT_EQ(mail_output_path(d,
                               "Gr\xFC\xDF"
                               "e ../..",
                               ".tif"),
              d / "Gr\xC3\xBC\xC3\x9F"
                  "e _____.tif");
}

}  // namespace
}  // namespace printconv
