/*
 * Gives the tests two kinds of judgement on a PDF. One runs qpdf and pdftoppm through the shell on
 * a file on disk; the other reads bytes already in memory. The in-memory readers signal failure by
 * an empty result instead of throwing, so a test can report the reason itself. Views handed back
 * point into the caller's bytes and live no longer than those.
 */
#include "pdf_check.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace postpass_test {
namespace {

std::string quoted(const std::filesystem::path& path) {
    // Test paths come from the test's own temporary directory; quoting keeps blanks harmless.
    return "'" + path.string() + "'";
}

}  // namespace

// Standard error is merged into the pipe, so report holds qpdf's complaints too. The result is -1
// when no pipe opens or the command does not exit normally; a shell that cannot find qpdf gives
// 127.
int qpdf_check(const std::filesystem::path& pdf, std::string& report) {
    std::string command = "qpdf --check " + quoted(pdf) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char block[4096];
    report.clear();
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0)
        report.append(block, n);
    // pclose returns a wait status, not the exit code, hence the macros below.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<Pixmap> render_page(const std::filesystem::path& pdf, int page) {
    std::filesystem::path prefix = pdf;
    // For "out.pdf" and page 2 the prefix becomes "out-p2" and pdftoppm adds ".ppm", so renderings
    // of different pages or files do not overwrite each other.
    prefix.replace_extension("");
    prefix += "-p" + std::to_string(page);
    std::string command = "pdftoppm -q -r 72 -aa no -aaVector no -f " + std::to_string(page) +
                          " -l " + std::to_string(page) + " -singlefile " + quoted(pdf) + " " +
                          quoted(prefix);
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream file(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Pixmap map;
    file >> magic >> map.width >> map.height >> maxValue;
    // A maximum of 255 means one byte per channel, which the size computed below relies on.
    if (!file || magic != "P6" || maxValue != 255) return std::nullopt;
    file.get();  // the single blank after the header
    map.rgb.resize(static_cast<std::size_t>(map.width) * map.height * 3);
    file.read(reinterpret_cast<char*>(map.rgb.data()),
              static_cast<std::streamsize>(map.rgb.size()));
    if (!file) return std::nullopt;
    return map;
}

int max_difference(const Pixmap& a, const Pixmap& b) {
    // Pixmaps from render_page with equal dimensions have equally long rgb, so the loop may index
    // both by a's size.
    if (a.width != b.width || a.height != b.height) return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    }
    return worst;
}

std::optional<std::vector<long>> read_xref(std::string_view pdf, long count, std::string& why) {
    constexpr std::string_view END = "%%EOF\n";
    if (pdf.size() < END.size() || pdf.substr(pdf.size() - END.size()) != END) {
        why = "no end marker";
        return std::nullopt;
    }
    std::size_t start = pdf.rfind("startxref\n");
    if (start == std::string_view::npos) {
        why = "no startxref";
        return std::nullopt;
    }
    long xref = std::strtol(std::string(pdf.substr(start + 10)).c_str(), nullptr, 10);
    std::string head = "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
    // The range test must come first, because substr throws when its start lies past the end.
    if (xref < 0 || static_cast<std::size_t>(xref) > pdf.size() ||
        pdf.substr(static_cast<std::size_t>(xref), head.size()) != head) {
        why = "the table does not start as expected at startxref";
        return std::nullopt;
    }
    std::vector<long> offsets(static_cast<std::size_t>(count) + 1, 0);
    std::size_t pos = static_cast<std::size_t>(xref) + head.size();
    for (long n = 1; n <= count; ++n, pos += 20) {
        // Each earlier entry was a full 20 bytes, so pos is at most pdf.size() here and a cut
        // table gives a short entry, not an exception.
        std::string_view entry = pdf.substr(pos, 20);
        if (entry.size() != 20 || entry.substr(10) != " 00000 n \n") {
            why = "entry " + std::to_string(n) + " is not 20 bytes in the expected form";
            return std::nullopt;
        }
        // Only digits may reach std::stol, which would throw on text without a number.
        for (char c : entry.substr(0, 10)) {
            if (c < '0' || c > '9') {
                why = "entry " + std::to_string(n) + " has a bad offset";
                return std::nullopt;
            }
        }
        offsets[static_cast<std::size_t>(n)] = std::stol(std::string(entry.substr(0, 10)));
    }
    std::string trailer = "trailer\n<</Size " + std::to_string(count + 1) + "\n";
    if (pdf.substr(pos, trailer.size()) != trailer) {
        why = "the trailer does not follow the last entry";
        return std::nullopt;
    }
    return offsets;
}

std::optional<std::string> inflate(std::string_view data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string result;
    char block[4096];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        // The leading :: selects zlib's function instead of this one.
        rc = ::inflate(&z, Z_NO_FLUSH);
        // Appended before rc is examined, since the call that returns Z_STREAM_END can also
        // deliver bytes. Truncated input ends the loop with an error code.
        result.append(block, sizeof block - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return result;
}

std::string_view object_at(std::string_view pdf, long offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= pdf.size()) return {};
    std::size_t end = pdf.find("endobj\n", static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) return {};
    return pdf.substr(static_cast<std::size_t>(offset), end + 7 - static_cast<std::size_t>(offset));
}

}  // namespace postpass_test
