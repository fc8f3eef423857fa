/*
 * Runs finish_pdf inside a directory private to the test and compares the file before and after. A
 * run collects both files' bytes, the input as finally used and the offsets read from the new
 * table into an Outcome, and the comparison helpers work from that alone. They find objects by
 * number through the old and new offsets. They take the object that follows a stream in file order
 * to be its length object, so they suit only streams laid out that way.
 */
#include "post_pass_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

#include <unistd.h>

namespace postpass_test {
namespace {

// Returns -1 when the object line is not at offset. For number 6 the line "6 0 obj\n" takes 8
// bytes, and the value is parsed from the 24 bytes after it, copied so that strtol finds a
// terminator.
long value_of_length_object(std::string_view pdf, long offset, long number) {
    std::string head = std::to_string(number) + " 0 obj\n";
    if (pdf.substr(static_cast<std::size_t>(offset), head.size()) != head) return -1;
    return std::strtol(std::string(pdf.substr(offset + head.size(), 24)).c_str(), nullptr, 10);
}

}  // namespace

void PostPassTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would otherwise turn into nested
    // directories.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() /
           ("brevilo-postpass-" + std::to_string(::getpid()) + "-" + name);
    // A directory left by an earlier process with the same id must not leak files into this test.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void PostPassTest::TearDown() {
    // A failed test keeps its files so that they can be examined.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
}

Outcome PostPassTest::run(TempPdfBuilder& builder, int farb, int swartz) {
    printconv::PostPassInput input;
    std::string temp = builder.finish(input);
    // Set after finish, which fills in the rest of input.
    input.farb = farb;
    input.swartz = swartz;
    return run_input(temp, input);
}

Outcome PostPassTest::run_input(const std::string& temp, printconv::PostPassInput input,
                                const std::function<void(printconv::PostPassInput&)>& adjust) {
    Outcome outcome;
    outcome.temp = temp;
    input.temporaryPath = path("temp.pdf");
    input.outputPath = path("out.pdf");
    // Removing an older output makes produced speak for this run only, even when a test runs
    // several documents.
    std::filesystem::remove(input.outputPath);
    write_file(input.temporaryPath, temp);
    if (adjust) adjust(input);
    outcome.result = printconv::finish_pdf(input);
    // Stored after adjust, so later checks see the offsets and paths finish_pdf was really given.
    outcome.input = input;
    outcome.produced = std::filesystem::exists(input.outputPath);
    // Without an output newOffsets stays empty, which expect_copied_except treats as a failure.
    if (!outcome.produced) return outcome;
    outcome.out = read_file(input.outputPath);
    std::string report;
    EXPECT_EQ(qpdf_check(input.outputPath, report), 0) << report;
    std::string why;
    std::optional<std::vector<long>> offsets = read_xref(outcome.out, input.objectCount, why);
    EXPECT_TRUE(offsets) << why;
    if (offsets) outcome.newOffsets = *offsets;
    return outcome;
}

// Sorts object numbers by offset: with objects 1, 2 and 3 at 900, 15 and 400 the result is 2, 3,
// 1. Entry 0 of the offsets is not used.
std::vector<long> PostPassTest::file_order(const printconv::PostPassInput& input) {
    std::vector<long> order(static_cast<std::size_t>(input.objectCount));
    std::iota(order.begin(), order.end(), 1L);
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        return input.objectOffsets[static_cast<std::size_t>(a)] <
               input.objectOffsets[static_cast<std::size_t>(b)];
    });
    return order;
}

void PostPassTest::expect_copied_except(const Outcome& outcome, const std::set<long>& rewritten) {
    ASSERT_FALSE(outcome.newOffsets.empty());
    const printconv::PostPassInput& input = outcome.input;
    std::vector<long> order = file_order(input);
    long first = input.objectOffsets[static_cast<std::size_t>(order.front())];
    EXPECT_EQ(outcome.out.substr(0, static_cast<std::size_t>(first)),
              outcome.temp.substr(0, static_cast<std::size_t>(first)));
    for (std::size_t i = 0; i < order.size(); ++i) {
        long number = order[i];
        if (rewritten.count(number) != 0) {
            // Together with the loop's own increment this skips two objects.
            ++i;  // its length object is rewritten with it
            continue;
        }
        long from = input.objectOffsets[static_cast<std::size_t>(number)];
        // The span runs to the next object's start, or to the old table for the last one, so bytes
        // between objects are compared as well.
        long to = i + 1 < order.size() ? input.objectOffsets[static_cast<std::size_t>(order[i + 1])]
                                       : input.xrefOffset;
        long at = outcome.newOffsets[static_cast<std::size_t>(number)];
        EXPECT_EQ(
            outcome.out.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(to - from)),
            outcome.temp.substr(static_cast<std::size_t>(from),
                                static_cast<std::size_t>(to - from)))
            << "object " << number;
    }
}

OutputStream PostPassTest::output_stream(const Outcome& outcome, long number) {
    OutputStream stream;
    std::vector<long> order = file_order(outcome.input);
    auto it = std::find(order.begin(), order.end(), number);
    // The first test guards the second, as it + 1 is not valid on the end iterator.
    if (it == order.end() || it + 1 == order.end()) {
        ADD_FAILURE() << "object " << number << " has no length object after it";
        return stream;
    }
    long lengthNumber = *(it + 1);
    std::string_view pdf = outcome.out;
    long at = outcome.newOffsets[static_cast<std::size_t>(number)];
    long lengthAt = outcome.newOffsets[static_cast<std::size_t>(lengthNumber)];
    std::string head = std::to_string(number) + " 0 obj\n";
    std::size_t pos = static_cast<std::size_t>(at);
    if (pdf.substr(pos, head.size()) != head) {
        ADD_FAILURE() << "object " << number << " does not start with its object line";
        return stream;
    }
    pos += head.size();
    std::size_t dictEnd = pdf.find(">>\nstream\n", pos);
    if (dictEnd == std::string_view::npos) {
        ADD_FAILURE() << "object " << number << " has no stream";
        return stream;
    }
    // The 3 keeps ">>\n" in the dictionary; the 10 used for dataStart is the whole of
    // ">>\nstream\n".
    stream.dictionary = pdf.substr(pos, dictEnd + 3 - pos);
    long length = value_of_length_object(pdf, lengthAt, lengthNumber);
    std::size_t dataStart = dictEnd + 10;
    EXPECT_GE(length, 0);
    // A length of -1 would turn into a huge size_t and take in the rest of the file, so it is
    // clamped to 0 after being reported.
    stream.data = pdf.substr(dataStart, static_cast<std::size_t>(std::max(length, 0L)));
    EXPECT_EQ(pdf.substr(dataStart + stream.data.size(), 17), "endstream\nendobj\n");
    // The 17 bytes are "endstream\n" and "endobj\n". With data starting at 100 and 50 bytes long,
    // the length object must stand at 167.
    EXPECT_EQ(static_cast<long>(dataStart + stream.data.size() + 17), lengthAt)
        << "the length object follows its stream directly";
    return stream;
}

// Makes no checks of its own: number must be a stream object of the temporary file with its length
// object after it, as in documents the builder made.
std::string PostPassTest::temp_stream_data(const Outcome& outcome, long number) {
    std::vector<long> order = file_order(outcome.input);
    auto it = std::find(order.begin(), order.end(), number);
    std::string_view pdf = outcome.temp;
    long at = outcome.input.objectOffsets[static_cast<std::size_t>(number)];
    long lengthNumber = *(it + 1);
    long length = value_of_length_object(
        pdf, outcome.input.objectOffsets[static_cast<std::size_t>(lengthNumber)], lengthNumber);
    std::size_t dataStart = pdf.find(">>\nstream\n", static_cast<std::size_t>(at)) + 10;
    return std::string(pdf.substr(dataStart, static_cast<std::size_t>(length)));
}

}  // namespace postpass_test
