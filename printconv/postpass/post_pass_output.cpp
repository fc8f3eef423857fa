/*
 * Gathers output in a 64 KiB buffer and passes it on to the file when the next run does not fit.
 * Formatted text and strings end up in the byte form of write, which alone advances the position,
 * and file writes go through write_through, where the first failure stops later ones. What still
 * sits in the buffer reaches the file only through flush, so flush must follow the last write.
 */
#include "printconv/postpass/post_pass_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace printconv {
namespace {

// Large enough that copying a temporary file costs few system calls, small enough to stay cheap.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;

}  // namespace

PdfOutput::PdfOutput(platform::File file)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(BUFFER_SIZE)) {}

void PdfOutput::write_through(std::span<const std::uint8_t> bytes) {
    if (failed_ || bytes.empty()) return;
    if (!file_.write_all(std::as_bytes(bytes))) failed_ = true;
}

void PdfOutput::write(std::span<const std::uint8_t> bytes) {
    position_ += static_cast<long>(bytes.size());
    if (bytes.size() <= BUFFER_SIZE - used_) {
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    // Earlier bytes must go out first to keep file order. With 65000 bytes buffered, 536 are free:
    // a run of 1000 sends the 65000 out and then starts the empty buffer.
    flush();
    if (bytes.size() >= BUFFER_SIZE) {
        // Big runs (copied objects, image data) go straight from the mapping to the file.
        write_through(bytes);
        return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void PdfOutput::write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PdfOutput::print(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof text) {
        write(std::string_view(text, static_cast<std::size_t>(n)));
    } else if (n >= 0) {
        // n leaves out the terminating NUL: 300 characters need 301 bytes.
        std::vector<char> longer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
        write(std::string_view(longer.data(), static_cast<std::size_t>(n)));
    } else {
        failed_ = true;
    }
    va_end(again);
}

bool PdfOutput::flush() {
    write_through(std::span(buffer_.get(), used_));
    used_ = 0;
    return !failed_;
}

}  // namespace printconv
