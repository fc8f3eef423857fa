#include "printconv/delivery/job_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_dir.h"

namespace printconv {
namespace {

const std::string HEAD = std::string(20, ' ') + "\xF5";

JobFieldList fields_of(const std::vector<std::string>& texts) {
    JobFieldList list;
    for (const auto& text : texts)
        add_spool_job_field(list, {8, text});
    return list;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JobFileFormat, ByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;  // in spool order (oldest first)
        std::string expected;             // after the head, before CR LF
    };
    const std::vector<Case> cases = {
        {"empty list", {}, ""},
        {"newest first",
         {"aaA", "edB"},
         "ed\xF5"
         "B\xF5"
         "aa\xF5"
         "A\xF5"},
        {"empty values skipped", {"aa", "edX", "sa"}, "ed\xF5X\xF5"},
        {"not editable written plain", {"-aaKunde"}, "aa\xF5Kunde\xF5"},
        {"merged attachments", {"abx.pdf", "aby.pdf"}, "ab\xF5x.pdf;y.pdf\xF5"},
        {"pass-through split after two", {"zzText"}, "zz\xF5Text\xF5"},
        {"pass-through of two", {"zz"}, "zz\xF5\xF5"},
        {"pass-through of one", {"x"}, "x\xF5\xF5"},
        {"bytes kept as they are",
         {"edR\xFC"
          "ckfrage;\"x\"\r\n"},
         "ed\xF5R\xFC"
         "ckfrage;\"x\"\r\n\xF5"},
        {"message text joined", {"saZeile 1", "saZeile 2"}, "sa\xF5Zeile 1<BR>Zeile 2\xF5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_job_file(fields_of(c.fields)), HEAD + c.expected + "\r\n");
    }
}

TEST(JobFileFormat, OnlyTheNewestNonEmptyAttachmentField) {
    JobFieldList list;
    add_job_field(list, parse_job_field("abold.pdf"));
    add_job_field(list, parse_job_field("abnew.pdf"));
    add_job_field(list, parse_job_field("ab"));
    EXPECT_EQ(format_job_file(list), HEAD + "ab\xF5new.pdf\xF5\r\n");
}

TEST(JobFile, SequenceNumbersCarryOverAndSkipTakenNames) {
    brevilo_test::TempDir dir;
    std::ofstream(dir.path() / "qx000002.inf").put('x');
    long number = 0;
    std::vector<long> used;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(create_sequence_job_file(dir.path(), number));
        used.push_back(number);
    }
    EXPECT_EQ(used, (std::vector<long>{0, 1, 3}));
    EXPECT_EQ(sequence_path(dir.path(), 42, ".pdf"), dir.path() / "qx000042.pdf");

    // The last number is 999999; past it nothing more is created.
    number = 999998;
    ASSERT_TRUE(create_sequence_job_file(dir.path(), number));
    ASSERT_TRUE(create_sequence_job_file(dir.path(), number));
    EXPECT_EQ(number, 999999);
    EXPECT_FALSE(create_sequence_job_file(dir.path(), number));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "qx1000000.inf"));
}

TEST(JobFile, WriteSetsTheOutputPathFirst) {
    brevilo_test::TempDir dir;
    JobFieldList fields = fields_of({"aaKunde", "aoC:\\alt.pdf", "edBetreff"});
    long number = 0;
    auto file = create_sequence_job_file(dir.path(), number);
    ASSERT_TRUE(file);
    const auto output = sequence_path(dir.path(), number, ".pdf");
    ASSERT_TRUE(write_job_file(fields, *file, output));
    file->close();
    // The spool's "ao" field is the newest "ao" and takes the path; the order stays.
    EXPECT_EQ(read_file(dir.path() / "qx000000.inf"), HEAD +
                                                          "ed\xF5"
                                                          "Betreff\xF5"
                                                          "ao\xF5" +
                                                          output.string() +
                                                          "\xF5"
                                                          "aa\xF5Kunde\xF5\r\n");

    JobFieldList plain = fields_of({"aaKunde"});
    auto second = create_sequence_job_file(dir.path(), number);
    ASSERT_TRUE(second);
    ASSERT_TRUE(write_job_file(plain, *second, "/out/qx000001.pdf"));
    second->close();
    EXPECT_EQ(read_file(dir.path() / "qx000001.inf"), HEAD +
                                                          "ao\xF5/out/qx000001.pdf\xF5"
                                                          "aa\xF5Kunde\xF5\r\n");
}

}  // namespace
}  // namespace printconv
