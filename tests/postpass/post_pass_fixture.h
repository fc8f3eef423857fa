#pragma once
// Shared set-up of the post-pass tests: a private directory, a run of finish_pdf over a built
// temporary file, and the checks every produced PDF must pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pdf_check.h"
#include "printconv/postpass/post_pass.h"
#include "temp_pdf_builder.h"

namespace postpass_test {

struct Outcome {
    bool result = false;
    bool produced = false;
    std::string temp;
    std::string out;
    printconv::PostPassInput input;
    std::vector<long> newOffsets;  // from the output's cross-reference table
};

// A stream object as it stands in the output.
struct OutputStream {
    std::string dictionary;  // from "<<" through ">>\n"
    std::string data;
};

class PostPassTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    // Writes the builder's document, runs finish_pdf and, when an output appeared, checks it with
    // qpdf and reads its cross-reference table (which must have exactly count entries of 20
    // bytes).
    Outcome run(TempPdfBuilder& builder, int farb = 0, int swartz = 0);
    // adjust changes the input (paths included) after the temporary file is written.
    Outcome run_input(const std::string& temp, printconv::PostPassInput input,
                      const std::function<void(printconv::PostPassInput&)>& adjust = {});

    // Objects of the temporary file in file order.
    static std::vector<long> file_order(const printconv::PostPassInput& input);

    // Every object not in rewritten (nor the length object after one) is byte-identical in the
    // output, as are the header and everything between objects.
    static void expect_copied_except(const Outcome& outcome, const std::set<long>& rewritten);

    // The stream object number in the output, with its length taken from the object after it in
    // file order; fails the test when it is not framed as the writer frames streams.
    static OutputStream output_stream(const Outcome& outcome, long number);
    // The data of a stream object of the temporary file.
    static std::string temp_stream_data(const Outcome& outcome, long number);

  private:
    std::filesystem::path dir_;
};

}  // namespace postpass_test
