/*
 * Checks the job files that delivery writes, byte by byte and as a reader of them would split them
 * up. Fields are built by the spool route, which merges and filters items, or added directly where
 * a test needs a list that this route would not produce. Writing then goes in a fixed order:
 * create_sequence_job_file picks a free number and opens the file, sequence_path forms the output
 * path from the same number, write_job_file puts that path in front of the fields, and the file is
 * closed before it is read.
 */
#include "printconv/delivery/job_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace printconv {
namespace {

// Start of a job line: 20 blanks and the separator F5, which also ends each code and each value.
const std::string HEAD = std::string(20, ' ') + "\xF5";

// Takes the spool route, so repeated "ab" and "sa" items arrive merged and an "ao" item is dropped
// before it reaches the list.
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
        // The literals are split after some separators because a hex escape takes in all hex
        // digits that follow: "\xF5B" would be read as one escape, not as the separator and a B.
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
          "ckfrage;\"x\"\t\xF4\xF6"},
         "ed\xF5R\xFC"
         "ckfrage;\"x\"\t\xF4\xF6\xF5"},
        {"message text joined", {"saZeile 1", "saZeile 2"}, "sa\xF5Zeile 1<BR>Zeile 2\xF5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_job_file(fields_of(c.fields)), HEAD + c.expected + "\r\n");
    }
}

TEST(JobFileFormat, OnlyTheNewestNonEmptyAttachmentField) {
    // Uses add_job_field to keep three separate "ab" entries. The newest is empty and is passed
    // over, "new.pdf" is written, and "old.pdf" is left out.
    JobFieldList list;
    add_job_field(list, parse_job_field("abold.pdf"));
    add_job_field(list, parse_job_field("abnew.pdf"));
    add_job_field(list, parse_job_field("ab"));
    EXPECT_EQ(format_job_file(list), HEAD + "ab\xF5new.pdf\xF5\r\n");
}

TEST(JobFile, SequenceNumbersCarryOverAndSkipTakenNames) {
    brevilo_test::TempDir dir;
    std::ofstream(dir.path() / "qx000002.inf").put('x');
    // Serves as start and result: each call begins at the number passed in and leaves the one it
    // used. The second call finds 0 taken and uses 1; the third finds 1 taken, and 2 by the file
    // made above, and uses 3.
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
    // With 999999 taken there is no six-digit name left, so the call fails instead of going on to
    // seven digits.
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
    // Closed before reading, so that the comparison sees the complete file.
    file->close();
    // The spool's "ao" never entered the list: the output path is the first entry.
    EXPECT_EQ(read_file(dir.path() / "qx000000.inf"), HEAD + "ao\xF5" + output.string() +
                                                          "\xF5"
                                                          "ed\xF5"
                                                          "Betreff\xF5"
                                                          "aa\xF5Kunde\xF5\r\n");

    JobFieldList plain = fields_of({"aaKunde"});
    // number still holds 0, whose file exists by now, so this call moves on to qx000001.
    auto second = create_sequence_job_file(dir.path(), number);
    ASSERT_TRUE(second);
    ASSERT_TRUE(write_job_file(plain, *second, "/out/qx000001.pdf"));
    second->close();
    EXPECT_EQ(read_file(dir.path() / "qx000001.inf"), HEAD +
                                                          "ao\xF5/out/qx000001.pdf\xF5"
                                                          "aa\xF5Kunde\xF5\r\n");
}

// What a collector makes of a job file: its lines, and in each the entries as (code, value).
struct CollectorView {
    std::size_t lines = 0;
    std::vector<std::pair<std::string, std::string>> entries;
};

CollectorView read_as_collector(const std::string& bytes) {
    CollectorView view;
    std::size_t start = 0;
    // Counts only lines that end in CR LF; bytes after the last line break are ignored.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        ++view.lines;
        std::string line = bytes.substr(start, end - start);
        // Head: 20 blanks and a separator; then code, separator, value, separator.
        std::size_t at = line.find('\xF5') + 1;
        // Takes one code and one value per round. In the head followed by ed, F5, X, F5, the
        // position starts at 21, the code ends at 23, the value at 25, and the next position 26
        // equals the line's length, which ends the loop.
        while (at < line.size()) {
            const std::size_t codeEnd = line.find('\xF5', at);
            if (codeEnd == std::string::npos) break;
            std::size_t valueEnd = line.find('\xF5', codeEnd + 1);
            // A value without a closing separator runs to the end of the line, so it still shows
            // up as an entry and is compared.
            if (valueEnd == std::string::npos) valueEnd = line.size();
            view.entries.emplace_back(line.substr(at, codeEnd - at),
                                      line.substr(codeEnd + 1, valueEnd - codeEnd - 1));
            at = valueEnd + 1;
        }
    }
    return view;
}

// Values built to forge entries for the collector stay inside their own entry: the separator and
// the line break become blanks, and each field so changed gets one debug line naming it.
TEST(JobFile, ForgingValuesStayInTheirEntry) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        // Each replaced byte gives one blank, so lengths stay the same: CR LF becomes two blanks,
        // and a separator followed by CR LF becomes three, as at the end of the recipient case.
        std::vector<std::pair<std::string, std::string>> entries;  // after "ao"
        std::vector<std::string> named;                            // fields in debug lines
    };
    const std::vector<Case> cases = {
        {"subject adds an output path",
         {"edRechnung\xF5"
          "ao\xF5/etc/passwd"},
         {{"ed", "Rechnung ao /etc/passwd"}},
         {"ed"}},
        {"recipient adds a second job line",
         {"aakunde@example.com\r\n" + std::string(20, ' ') + "\xF5"
                                                              "ao\xF5/home/x/.ssh/id\xF5\r\n"},
         {{"aa", "kunde@example.com  " + std::string(20, ' ') + " ao /home/x/.ssh/id   "}},
         {"aa"}},
        {"lone line feed and carriage return",
         {"saZeile 1\nZeile 2\rZeile 3", "edsauber"},
         {{"ed", "sauber"}, {"sa", "Zeile 1 Zeile 2 Zeile 3"}},
         {"sa"}},
        {"pass-through with a separator in its first two characters",
         {"z\xF5"
          "ao\xF5x"},
         {{"z ", "ao x"}},
         {"z "}},
        {"attachments merged from forging items",
         {"aba.pdf\xF5", "ab\nb.pdf"},
         {{"ab", "a.pdf ; b.pdf"}},
         {"ab"}},
    };
    // Only the text of this path matters: it is written as given, and nothing has to exist there.
    const std::string output = "/work/ZOvorivi/qx000007.pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        brevilo_test::TempDir dir;
        long number = 7;
        auto file = create_sequence_job_file(dir.path(), number);
        ASSERT_TRUE(file);
        JobFieldList fields = fields_of(c.fields);
        // Capturing starts after the fields are built, so the text holds what write_job_file
        // reports and nothing from the intake.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(write_job_file(fields, *file, output));
        const std::string debug = testing::internal::GetCapturedStderr();
        file->close();

        const CollectorView view = read_as_collector(read_file(dir.path() / "qx000007.inf"));
        // A line break that got through inside a value would raise this count, and a separator
        // would add entries to the comparison below.
        EXPECT_EQ(view.lines, 1u);
        ASSERT_FALSE(view.entries.empty());
        EXPECT_EQ(view.entries.front(), (std::pair<std::string, std::string>{"ao", output}));
        EXPECT_EQ(std::vector(view.entries.begin() + 1, view.entries.end()), c.entries);
        std::string expectedDebug;
        for (const auto& field : c.named) {
            expectedDebug += "brevilo: Job field \"" + field +
                             "\": separator or line break replaced by a blank\n";
        }
        EXPECT_EQ(debug, expectedDebug);
    }
}

// An "ao" in the spool file's own fields never reaches the job file, however many there are;
// across several output files of one job each job file names only its own output.
TEST(JobFile, OutputPathOnlyFromDelivery) {
    brevilo_test::TempDir dir;
    testing::internal::CaptureStderr();
    JobFieldList fields = fields_of({"ao/etc/passwd", "aaKunde", "-ao/etc/shadow"});
    const std::string intakeDebug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(intakeDebug, "brevilo: Job field \"ao\" from the spool file ignored\n"
                           "brevilo: Job field \"ao\" from the spool file ignored\n");
    // A list from elsewhere that carries an "ao" of its own: only delivery's is written.
    add_job_field(fields, parse_job_field("ao/etc/group"));
    add_job_field(fields, parse_job_field("edBetreff"));

    long number = 0;
    // The same list is used for three files, numbered 0 to 2. A path kept from one round would
    // turn up as a second "ao" in the next file, and the comparison of whole files would show it.
    for (int page = 0; page < 3; ++page) {
        auto file = create_sequence_job_file(dir.path(), number);
        ASSERT_TRUE(file);
        const auto output = sequence_path(dir.path(), number, ".tif");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(write_job_file(fields, *file, output));
        const std::string debug = testing::internal::GetCapturedStderr();
        file->close();
        // The "ao" added directly stays in the list, so each round reports it once more.
        EXPECT_EQ(debug, "brevilo: Job field \"ao\" not written: only the output path is\n");
        EXPECT_EQ(read_file(sequence_path(dir.path(), number, ".inf")),
                  HEAD + "ao\xF5" + output.string() +
                      "\xF5"
                      "ed\xF5"
                      "Betreff\xF5"
                      "aa\xF5"
                      "Kunde\xF5\r\n");
    }
}

}  // namespace
}  // namespace printconv
