#pragma once
// Bitmap records for tests: the record bytes written by the spool writer and decoded by the spool
// reader, kept alive by the builder so the decoded views stay valid.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "printconv/spool/drawing_records.h"
#include "printconv/spool/spool_format.h"
#include "printconv/spool/spool_writer.h"

namespace brevilo_test {

struct BitmapDesc {
    std::uint16_t bitCount = 8;
    std::int32_t width = 4;
    std::int32_t height = 60;  // negative: top-down rows
    std::uint32_t compression = 0;
    std::array<std::int32_t, 4> dest{0, 0, 4, 60};  // x, y, width, height
    std::array<std::int32_t, 4> src{0, 0, 4, 60};
    printconv::spool::Rect clip{};
    std::vector<std::uint8_t> colourTable;  // BGRX quads as stored
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint8_t> bits;
};

class BitmapRecords {
  public:
    // The spool record (head and payload) of a description.
    const printconv::spool::Record& record(const BitmapDesc& desc) {
        printconv::spool::BitmapRecord b;
        b.destX = desc.dest[0];
        b.destY = desc.dest[1];
        b.destWidth = desc.dest[2];
        b.destHeight = desc.dest[3];
        b.srcX = desc.src[0];
        b.srcY = desc.src[1];
        b.srcWidth = desc.src[2];
        b.srcHeight = desc.src[3];
        b.clip = desc.clip;
        b.info.width = desc.width;
        b.info.height = desc.height;
        b.info.bitCount = desc.bitCount;
        b.info.compression = desc.compression;
        b.info.coloursUsed = desc.coloursUsed;
        b.colourTable = desc.colourTable;
        b.pixelBits = desc.bits;
        b.pixelBitsOffset = printconv::spool::pixel_bits_offset_after(desc.colourTable.size());
        const std::vector<std::uint8_t> payload = printconv::spool::encode_bitmap_record(b);
        std::vector<std::uint8_t>& bytes = store_.emplace_back();
        append_u32(bytes, printconv::spool::RECORD_BITMAP);
        append_u32(bytes, static_cast<std::uint32_t>(payload.size() + 8));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        printconv::spool::Record& r = records_.emplace_back();
        r.type = printconv::spool::RECORD_BITMAP;
        r.size = static_cast<std::uint32_t>(bytes.size());
        r.bytes = bytes;
        r.payload = std::span<const std::uint8_t>(bytes).subspan(8);
        return r;
    }
    printconv::spool::BitmapRecord view(const BitmapDesc& desc) {
        return printconv::spool::parse_bitmap_record(record(desc));
    }

  private:
    static void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::deque<std::vector<std::uint8_t>> store_;
    std::deque<printconv::spool::Record> records_;
};

// A grey ramp of 2^bits BGRX entries.
inline std::vector<std::uint8_t> grey_table(int bits) {
    std::vector<std::uint8_t> table;
    const int entries = 1 << bits;
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
        table.insert(table.end(), {v, v, v, 0});
    }
    return table;
}

}  // namespace brevilo_test
