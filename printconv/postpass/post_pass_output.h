#pragma once
// The post-pass's output file: one buffered, append-only stream that knows its position, so the
// new cross-reference table can be built from the positions at which objects were written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/file/file.h"

namespace printconv {

class PdfOutput {
  public:
    explicit PdfOutput(platform::File file);
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;

    // Appends bytes. After the first failed write nothing more reaches the file; the position
    // still counts what was handed over, so callers need not check every call.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);
    // Appends printf-formatted text (integers and strings only: the C locale's formatting of
    // those is the only one there is).
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Bytes handed over so far: the offset at which the next byte lands in the file.
    long position() const { return position_; }
    // Whether a write has failed (at the file, not in the buffer).
    bool failed() const { return failed_; }
    // Writes out the buffer; false when the file did not take everything so far.
    bool flush();

  private:
    void write_through(std::span<const std::uint8_t> bytes);

    platform::File file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    long position_ = 0;
    bool failed_ = false;
};

}  // namespace printconv
