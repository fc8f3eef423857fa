#pragma once
// Outside judges and readers for the post-pass tests: qpdf, pdftoppm, and a strict reader of the
// cross-reference table the post-pass writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace postpass_test {

// Runs "qpdf --check"; returns its exit status and fills report with what it printed.
int qpdf_check(const std::filesystem::path& pdf, std::string& report);

struct Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// Renders one page at 72 dpi without antialiasing through pdftoppm.
std::optional<Pixmap> render_page(const std::filesystem::path& pdf, int page);

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int max_difference(const Pixmap& a, const Pixmap& b);

// Reads the one-subsection cross-reference table at the end of pdf, checking its exact form
// (header "0 count+1", 20-byte entries, trailer, startxref pointing at it). Returns the offsets
// by object number (entry 0 unused), or nothing with the reason in why.
std::optional<std::vector<long>> read_xref(std::string_view pdf, long count, std::string& why);

// zlib inflate; nothing when the data are not a complete zlib stream.
std::optional<std::string> inflate(std::string_view data);

// The bytes of object number at offset: from its "N 0 obj" line through its "endobj\n".
std::string_view object_at(std::string_view pdf, long offset);

}  // namespace postpass_test
