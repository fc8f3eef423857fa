// Scanned-page benchmark: printconv converts and delivers N pages (PDF, delivery mode), each a
// 1-bit A4 scan at 300 dpi sent in bands of 50 lines, as scanner drivers print it, plus a 24-bit
// photo of 600 × 400 pixels. The bands are glued into images of 200 lines and more; the
// post-pass codes the scan as CCITT and the photo as JPEG. Reports pages per second and the
// converter's peak memory, which must not grow with the page count.
//
//     scan_bench [PAGES...]      (default: 100)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "job_run.h"
#include "printconv/spool/spool_writer.h"

namespace {

namespace spool = printconv::spool;

constexpr const char* PRINTER = "KORVAL Brevilo";
constexpr int DPI = 300;
constexpr int PAGE_WIDTH = 2480;
constexpr int PAGE_HEIGHT = 3508;
constexpr int BAND_LINES = 50;
constexpr int PHOTO_WIDTH = 600;
constexpr int PHOTO_HEIGHT = 400;

std::size_t row_length(int bitCount, int width) {
    return ((static_cast<std::size_t>(bitCount) * width + 7) / 8 + 3) / 4 * 4;
}

// A page of a scanned letter, as far as a coder can tell: white with lines of "text" (short
// black runs) every 40 lines and a black frame. Rows bottom-up, 1 = white.
std::vector<std::uint8_t> scan_rows() {
    const std::size_t stride = row_length(1, PAGE_WIDTH);
    std::vector<std::uint8_t> bits(stride * PAGE_HEIGHT, 0xFF);
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
        std::uint8_t* row = bits.data() + (PAGE_HEIGHT - 1 - y) * stride;
        const bool frame = y < 8 || y >= PAGE_HEIGHT - 8;
        const bool text = y > 200 && y % 40 < 24;
        for (int x = 0; x < PAGE_WIDTH; ++x) {
            bool black = frame || x < 8 || x >= PAGE_WIDTH - 8;
            if (text && x > 200 && x < PAGE_WIDTH - 200) black = ((x * 7 + y * 3) / 11) % 5 < 2;
            if (black) row[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        }
    }
    return bits;
}

std::vector<std::uint8_t> photo_rows() {
    const std::size_t stride = row_length(24, PHOTO_WIDTH);
    std::vector<std::uint8_t> bits(stride * PHOTO_HEIGHT, 0);
    for (int y = 0; y < PHOTO_HEIGHT; ++y) {
        for (int x = 0; x < PHOTO_WIDTH; ++x) {
            std::uint8_t* p = bits.data() + y * stride + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 255 / PHOTO_WIDTH);
            p[1] = static_cast<std::uint8_t>(y * 255 / PHOTO_HEIGHT);
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    return bits;
}

spool::BitmapRecord bitmap(int bitCount, int width, int rows, std::span<const std::uint8_t> table,
                           std::span<const std::uint8_t> bits) {
    spool::BitmapRecord b;
    b.srcWidth = b.destWidth = b.info.width = width;
    b.srcHeight = b.destHeight = b.info.height = rows;
    b.info.bitCount = static_cast<std::uint16_t>(bitCount);
    b.info.sizeImage = static_cast<std::uint32_t>(bits.size());
    b.colourTable = table;
    b.pixelBits = bits;
    b.pixelBitsOffset = spool::pixel_bits_offset_after(table.size());
    return b;
}

std::filesystem::path write_spool(const std::filesystem::path& dir, int pages) {
    spool::SpoolHeader header;
    header.resolution = DPI;
    header.pageWidth = PAGE_WIDTH;
    header.pageHeight = PAGE_HEIGHT;
    header.printable = {0, 0, PAGE_WIDTH, PAGE_HEIGHT};
    spool::SpoolWriter writer(header, spool::make_name_field(PRINTER),
                              spool::make_name_field("Scan benchmark"));
    const std::string_view fields[] = {"aakunde@example.com", "edScan"};
    writer.addJobFields(fields);

    const std::vector<std::uint8_t> scan = scan_rows();
    const std::vector<std::uint8_t> photo = photo_rows();
    const std::vector<std::uint8_t> blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::size_t scanStride = row_length(1, PAGE_WIDTH);
    for (int i = 0; i < pages; ++i) {
        writer.addPageBegin();
        // Bands from the top of the page down; each a bottom-up bitmap of its own lines.
        for (int top = 0; top < PAGE_HEIGHT; top += BAND_LINES) {
            const int lines = std::min(BAND_LINES, PAGE_HEIGHT - top);
            const std::size_t firstRow = PAGE_HEIGHT - top - lines;  // bottom line of the band
            const std::span<const std::uint8_t> bits(scan.data() + firstRow * scanStride,
                                                     lines * scanStride);
            spool::BitmapRecord band = bitmap(1, PAGE_WIDTH, lines, blackWhite, bits);
            band.destY = top;
            writer.addBitmap(band);
        }
        spool::BitmapRecord picture = bitmap(24, PHOTO_WIDTH, PHOTO_HEIGHT, {}, photo);
        picture.destX = 1400;
        picture.destY = 300;
        writer.addBitmap(picture);
        writer.addPageEnd();
    }
    writer.addEnd();
    const std::vector<std::uint8_t> bytes = std::move(writer).finish();
    const auto path = dir / ("scan-" + std::to_string(pages) + ".spl");
    if (!bench::write_spool_file(path, bytes)) return {};
    return path;
}

using bench::Measurement;
using bench::run_printconv;

std::uintmax_t delivered_pdf_size(const std::filesystem::path& dir) {
    std::error_code error;
    std::uintmax_t size = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir / "archiv" / "ZOvorivi", error)) {
        if (entry.path().extension() == ".pdf") size += entry.file_size(error);
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> pageCounts;
    for (int i = 1; i < argc; ++i)
        pageCounts.push_back(std::atoi(argv[i]));
    if (pageCounts.empty()) pageCounts = {100};

    std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-scanbench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    if (!bench::set_up_root(dir, PRINTER)) {
        std::fprintf(stderr, "cannot set up the platform root\n");
        return 1;
    }
    std::printf("%-36s %6s %10s %9s %10s %10s\n", "workload", "pages", "seconds", "pages/s",
                "peak KiB", "PDF KiB");
    int failures = 0;
    for (int pages : pageCounts) {
        const std::filesystem::path spoolFile = write_spool(dir, pages);
        const Measurement m = run_printconv(spoolFile);
        if (m.status != 1) ++failures;
        std::printf("%-36s %6d %10.3f %9.1f %10ld %10ju\n", "A4 scan in 50-line bands + photo",
                    pages, m.seconds, m.seconds > 0 ? pages / m.seconds : 0.0, m.peakKiB,
                    delivered_pdf_size(dir) / 1024);
        std::error_code ignored;
        std::filesystem::remove_all(dir / "archiv" / "ZOvorivi", ignored);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures == 0 ? 0 : 1;
}
