// libFuzzer target: any bytes as a spool file. The reader must either decode every record or
// throw SpoolFormatError; it must never read outside the input, crash or loop.

#include <cstddef>
#include <cstdint>
#include <span>

#include "printconv/spool/control_records.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/font_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_header.h"

namespace sp = printconv::spool;

namespace {

// Touches every byte a decoded view points at, so a view reaching outside the input shows.
unsigned sum(std::span<const std::uint8_t> bytes) {
    unsigned s = 0;
    for (auto b : bytes)
        s += b;
    return s;
}

void decode(const sp::Record& r, unsigned& sink) {
    switch (r.type) {
        case sp::RECORD_TEXT: {
            const auto t = sp::parse_text_record(r);
            sink += sum(t.characters) + sum(t.advanceBytes) + t.faceName.size();
            if (t.hasWidths()) {
                for (std::size_t i = 0; i < t.charCount; ++i)
                    sink += t.advance(i);
            }
            break;
        }
        case sp::RECORD_GRAPHICS: {
            const auto o = sp::parse_output_record(r);
            for (std::size_t i = 0; i < o.pointCount; ++i)
                sink += o.point(i).x;
            break;
        }
        case sp::RECORD_BITMAP: {
            const auto b = sp::parse_bitmap_record(r);
            sink += sum(b.colourTable) + sum(b.header) + sum(b.pixelBits);
            break;
        }
        case sp::RECORD_PAGE_SETUP:
            sink += sp::parse_page_setup(r).fieldMask;
            break;
        case sp::RECORD_JOB_FIELDS:
            for (sp::JobFieldItems items(r); !items.atEnd();)
                sink += items.next().text.size();
            break;
        case sp::RECORD_FONT: {
            const auto f = sp::parse_font_record(r);
            sink += sum(f.program) + f.faceName.size();
            for (const auto& text : f.characters)
                sink += text.size();
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    unsigned sink = 0;
    try {
        const sp::SpoolHeader header = sp::parse_spool_header(file);
        const sp::SpoolNames names = sp::read_spool_names(file, header);
        sink += names.printerName.size() + names.documentName.size();
        sp::RecordCursor cursor(file, header.firstRecordOffset());
        while (!cursor.atEnd()) {
            const sp::Record r = cursor.next();
            // A damaged payload does not end the walk here, so the records behind it are fuzzed
            // too; a damaged framing does.
            try {
                decode(r, sink);
            } catch (const sp::SpoolFormatError&) {
            }
            if (r.type == sp::RECORD_END) break;
        }
    } catch (const sp::SpoolFormatError&) {
    }
    // Keeps the reads above from being optimised away.
    asm volatile("" : : "r"(sink));
    return 0;
}
