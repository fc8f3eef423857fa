/*
 * Prints a spool file as readable text, from its header and names through each record up to the
 * end record. dump_spool_file drives the work: it walks the records with a RecordCursor and hands
 * each to dump_record, which picks the routine for its type. Those routines parse the record and
 * write its fields through Printer. Format errors travel as SpoolFormatError to dump_spool_file,
 * so what was printed before the damage stays in the output and the result becomes 1.
 */
#include "dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <string>
#include <string_view>

#include "printconv/spool/control_records.h"
#include "printconv/spool/drawing_records.h"
#include "printconv/spool/font_records.h"
#include "printconv/spool/record_cursor.h"
#include "printconv/spool/spool_error.h"
#include "printconv/spool/spool_format.h"
#include "printconv/spool/spool_header.h"

namespace spooldump {

namespace sp = printconv::spool;

namespace {

// Values per line for long lists (advances, points).
constexpr std::size_t LIST_WRAP = 8;
// Payload bytes shown for records of a type the format does not define.
constexpr std::size_t UNKNOWN_PREVIEW = 32;

// Writes lines to a stream that the caller owns: it neither opens nor closes it, so the stream
// must outlive this object.
class Printer {
  public:
    explicit Printer(std::FILE* out) : out_(out) {}

    // The attribute lets the compiler check arguments against the format. Its positions count the
    // hidden this pointer as 1, which makes the format number 2 here and number 3 in field.
    __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        std::vfprintf(out_, format, args);
        va_end(args);
        // The newline is added here and in field, so formats passed to them carry none.
        std::fputc('\n', out_);
    }

    // "  name  value" with the names in one column.
    __attribute__((format(printf, 3, 4))) void field(const char* name, const char* format, ...) {
        // The name is padded to 20 columns. An empty name leaves the column blank, which the
        // wrapped lists use for their continuation lines.
        std::fprintf(out_, "  %-20s ", name);
        std::va_list args;
        va_start(args, format);
        std::vfprintf(out_, format, args);
        va_end(args);
        std::fputc('\n', out_);
    }

    void rect(const char* name, const sp::Rect& r) {
        field(name, "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32, r.left, r.top, r.right,
              r.bottom);
    }

  private:
    std::FILE* out_;
};

// Bytes as a quoted string: printable ASCII as it is, everything else as \xNN, so the dump shows
// exactly what is stored whatever the code page.
std::string quoted(std::span<const std::uint8_t> bytes) {
    std::string s = "\"";
    for (std::uint8_t b : bytes) {
        // Quote and backslash are printable too, so they must be caught before the range test
        // below. Escaping them keeps the output unambiguous: the bytes 41 22 E9 become "A\"\xE9"
        // between the outer quotes.
        if (b == '"' || b == '\\') {
            s += '\\';
            s += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            s += static_cast<char>(b);
        } else {
            // Room for the backslash, the x, two digits and the NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        }
    }
    return s + "\"";
}

std::string quoted(std::string_view text) {
    // Views the same characters as unsigned bytes without copying them. The length comes from the
    // view, so a NUL inside the text is shown as \x00 and does not end it.
    return quoted(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size()));
}

// The name for a record's heading line. The types named here are those dump_record handles by
// case, so a new type needs an entry in both, otherwise it is shown as "unknown" with a raw
// payload.
const char* record_name(std::uint32_t type) {
    switch (type) {
        case sp::RECORD_TEXT:
            return "text";
        case sp::RECORD_GRAPHICS:
            return "graphics";
        case sp::RECORD_BITMAP:
            return "bitmap";
        case sp::RECORD_PAGE_END:
            return "pageEnd";
        case sp::RECORD_PAGE_SETUP:
            return "pageSetup";
        case sp::RECORD_END:
            return "end";
        case sp::RECORD_PAGE_BEGIN:
            return "pageBegin";
        case sp::RECORD_JOB_FIELDS:
            return "jobFields";
        case sp::RECORD_FONT:
            return "font";
        default:
            return "unknown";
    }
}

const char* style_name(std::uint16_t style) {
    switch (style) {
        case sp::STYLE_POLYBEZIER:
            return "STYLE_POLYBEZIER";
        case sp::STYLE_ARC:
            return "STYLE_ARC";
        case sp::STYLE_SCANLINES:
            return "STYLE_SCANLINES";
        case sp::STYLE_RECTANGLE:
            return "STYLE_RECTANGLE";
        case sp::STYLE_ELLIPSE:
            return "STYLE_ELLIPSE";
        case sp::STYLE_POLYLINE:
            return "STYLE_POLYLINE";
        case sp::STYLE_WINDPOLYGON:
            return "STYLE_WINDPOLYGON";
        case sp::STYLE_ALTPOLYGON:
            return "STYLE_ALTPOLYGON";
        case sp::STYLE_PIE:
            return "STYLE_PIE";
        case sp::STYLE_CHORD:
            return "STYLE_CHORD";
        case sp::STYLE_CIRCLE:
            return "STYLE_CIRCLE";
        case sp::STYLE_BEGINSCAN:
            return "STYLE_BEGINSCAN";
        case sp::STYLE_ENDSCAN:
            return "STYLE_ENDSCAN";
        default:
            return "draws nothing";
    }
}

// Names of the set bits of flags, e.g. "OUT_HAS_PEN|OUT_HAS_CLIP", or "none".
std::string flag_names(std::uint32_t flags,
                       std::initializer_list<std::pair<std::uint32_t, const char*>> names) {
    // Each named bit is cleared from flags once printed, so what remains at the end is exactly the
    // bits without a name. With names A for bit 1 and B for bit 2, flags 0x9 gives "A|0x8".
    std::string s;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        if (!s.empty()) s += '|';
        s += name;
        flags &= ~bit;
    }
    // Bits that have no name are shown in hex together, so unexpected flags are not lost from the
    // dump.
    if (flags != 0) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%" PRIX32, flags);
        if (!s.empty()) s += '|';
        s += rest;
    }
    return s.empty() ? "none" : s;
}

void dump_header(Printer& p, const sp::SpoolHeader& h) {
    // Any other version is labelled as read as 1.0. This agrees with dump_record, which treats
    // every version but 1.1 that way for page-begin records.
    const char* version = h.streamVersion == sp::STREAM_VERSION_1_1   ? "1.1"
                          : h.streamVersion == sp::STREAM_VERSION_1_0 ? "1.0"
                                                                      : "unknown, read as 1.0";
    p.line("header");
    p.field("magic", "0x%08" PRIX32, h.magic);
    p.field("streamVersion", "0x%08" PRIX32 " (%s)", h.streamVersion, version);
    p.field("orientation", "%d", h.orientation);
    p.field("paperSize", "%d", h.paperSize);
    p.field("pageWidth", "%" PRIu32, h.pageWidth);
    p.field("pageHeight", "%" PRIu32, h.pageHeight);
    p.rect("printable", h.printable);
    p.field("resolution", "%d", h.resolution);
    p.field("reserved", "0x%08" PRIX32, h.reserved);
    p.field("fileSize", "%" PRIu32, h.fileSize);
    p.field("printerNameLength", "%u", h.printerNameLength);
    p.field("documentNameLength", "%u", h.documentNameLength);
}

void dump_job_fields(Printer& p, const sp::Record& record, bool first) {
    const sp::JobFieldRecord fields = sp::parse_job_field_record(record);
    // Only the very first record of the stream counts as job fields, hence the flag passed down
    // from dump_spool_file. Later ones are still dumped in full, with this note.
    if (!first) p.field("note", "not the first record: ignored by the converter");
    p.field("reserved", "0x%08" PRIX32, fields.reserved);
    p.field("itemCount", "%u", fields.itemCount);
    p.field("firstItemOffset", "%" PRIu32, fields.firstItemOffset);
    // The fixed fields are printed before the items are walked, so they remain visible if reading
    // an item throws.
    sp::JobFieldItems items(record, fields);
    while (!items.atEnd()) {
        const sp::JobFieldItem item = items.next();
        p.line("  item @%zu kind %" PRIu32 " size %" PRIu32 " %s", item.offset, item.kind,
               item.size, quoted(item.text).c_str());
    }
}

void dump_page_setup(Printer& p, const sp::Record& record) {
    const sp::PageSetupRecord s = sp::parse_page_setup(record);
    p.field("fieldMask", "0x%08" PRIX32, s.fieldMask);
    p.field("orientation", "%d", s.orientation);
    p.field("paperSize", "%d", s.paperSize);
    p.field("resolution", "%d", s.resolution);
    p.field("pageWidth", "%" PRIu32, s.pageWidth);
    p.field("pageHeight", "%" PRIu32, s.pageHeight);
    p.rect("printable", s.printable);
}

void dump_text(Printer& p, const sp::Record& record) {
    const sp::TextRecord t = sp::parse_text_record(record);
    p.field("x", "%d", t.x);
    p.field("y", "%d", t.y);
    p.rect("clip", t.clip);
    p.rect("opaque", t.opaque);
    // The raw number stands beside the names, so the stored value can be checked even where the
    // names are incomplete.
    p.field("options", "0x%04X %s", t.options,
            flag_names(t.options, {{sp::ETO_OPAQUE, "ETO_OPAQUE"},
                                   {sp::ETO_CLIPPED, "ETO_CLIPPED"},
                                   {sp::TEXT_HAS_WIDTHS, "TEXT_HAS_WIDTHS"}})
                .c_str());
    p.field("breakExtra", "%d", t.breakExtra);
    p.field("charExtra", "%d", t.charExtra);
    p.field("backgroundColour", "0x%08" PRIX32, t.backgroundColour);
    p.field("textColour", "0x%08" PRIX32, t.textColour);
    p.field("cellHeight", "%d", t.cellHeight);
    p.field("averageWidth", "%d", t.averageWidth);
    p.field("escapement", "%d", t.escapement);
    p.field("orientation", "%d", t.orientation);
    p.field("weight", "%d", t.weight);
    p.field("italic", "%u", t.italic);
    p.field("outPrecision", "%u", t.outPrecision);
    p.field("clipPrecision", "%u", t.clipPrecision);
    p.field("faceName", "%s", quoted(t.faceName).c_str());
    p.field("ascent", "%d", t.ascent);
    p.field("internalLeading", "%d", t.internalLeading);
    p.field("realizedItalic", "%u", t.realizedItalic);
    p.field("realizedWeight", "%d", t.realizedWeight);
    p.field("charSet", "%u", t.charSet);
    p.field("breakChar", "%u", t.breakChar);
    p.field("pitchAndFamily", "0x%02X", t.pitchAndFamily);
    p.field("charCount", "%u", t.charCount);
    p.field("characters", "%s", quoted(t.characters).c_str());
    // The advances exist only when the record says so. Without this return, t.advance would be
    // asked for values that the record does not hold.
    if (!t.hasWidths()) return;
    std::string line;
    for (std::size_t i = 0; i < t.charCount; ++i) {
        if (!line.empty()) line += ' ';
        line += std::to_string(t.advance(i));
        // A line is written after every eighth value and after the last. Ten advances give a line
        // of eight at i = 7 and one of two at i = 9. A count of 0 prints no line.
        if ((i + 1) % LIST_WRAP == 0 || i + 1 == t.charCount) {
            // Only the first line has i below LIST_WRAP when it is written, so it alone gets the
            // label.
            p.field(i < LIST_WRAP ? "advances" : "", "%s", line.c_str());
            line.clear();
        }
    }
}

void dump_graphics(Printer& p, const sp::Record& record) {
    const sp::OutputRecord o = sp::parse_output_record(record);
    p.field("style", "%u %s", o.style, style_name(o.style));
    p.field("flags", "0x%04X %s", o.flags,
            flag_names(o.flags, {{sp::OUT_HAS_PEN, "OUT_HAS_PEN"},
                                 {sp::OUT_HAS_BRUSH, "OUT_HAS_BRUSH"},
                                 {sp::OUT_HAS_CLIP, "OUT_HAS_CLIP"},
                                 {sp::OUT_PATINVERT, "OUT_PATINVERT"}})
                .c_str());
    // Pen, brush and clip are printed whether or not the flags declare them, so stored but unused
    // values can be seen as well.
    p.field("pen", "colour 0x%08" PRIX32 " style %d widthX %" PRId32 " widthY %" PRId32,
            o.pen.colour, o.pen.style, o.pen.widthX, o.pen.widthY);
    p.field("brush", "colour 0x%08" PRIX32 " style %d hatch %d", o.brush.colour, o.brush.style,
            o.brush.hatch);
    p.field("drawMode", "rop2 %d backgroundMode %d backgroundColour 0x%08" PRIX32, o.drawMode.rop2,
            o.drawMode.backgroundMode, o.drawMode.backgroundColour);
    p.rect("clip", o.clip);
    p.field("pointCount", "%u", o.pointCount);
    std::string line;
    for (std::size_t i = 0; i < o.pointCount; ++i) {
        const sp::Point pt = o.point(i);
        // Two spaces separate the points, and a comma joins the coordinates of one point.
        line += (line.empty() ? "" : "  ") + std::to_string(pt.x) + "," + std::to_string(pt.y);
        // Same wrapping as for the advances: nine points make a labelled line of eight and an
        // unlabelled line of one.
        if ((i + 1) % LIST_WRAP == 0 || i + 1 == o.pointCount) {
            p.field(i < LIST_WRAP ? "points" : "", "%s", line.c_str());
            line.clear();
        }
    }
}

void dump_bitmap(Printer& p, const sp::Record& record) {
    const sp::BitmapRecord b = sp::parse_bitmap_record(record);
    const auto& i = b.info;
    p.field("dest", "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32, b.destX, b.destY, b.destWidth,
            b.destHeight);
    p.field("src", "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32, b.srcX, b.srcY, b.srcWidth,
            b.srcHeight);
    p.field("pixelBitsOffset", "%" PRIu32, b.pixelBitsOffset);
    p.rect("clip", b.clip);
    p.field("headerSize", "%" PRIu32, i.size);
    p.field("width", "%" PRId32, i.width);
    // A negative height marks rows stored from the top down, as in a Windows bitmap header. The
    // sign is kept in the output.
    p.field("height", "%" PRId32 "%s", i.height, i.height < 0 ? " (top-down)" : "");
    p.field("planes", "%u", i.planes);
    p.field("bitCount", "%u", i.bitCount);
    p.field("compression", "%" PRIu32, i.compression);
    p.field("sizeImage", "%" PRIu32, i.sizeImage);
    p.field("xPelsPerMeter", "%" PRId32, i.xPelsPerMeter);
    p.field("yPelsPerMeter", "%" PRId32, i.yPelsPerMeter);
    p.field("coloursUsed", "%" PRIu32, i.coloursUsed);
    p.field("coloursImportant", "%" PRIu32, i.coloursImportant);
    // An entry takes four bytes, so a 1024-byte table is reported as 256 entries.
    p.field("colourTable", "%zu entries", b.colourTable.size() / 4);
    // What the header's rows need, next to what the record holds, so a short bitmap shows.
    const auto width = static_cast<std::uint64_t>(i.width < 0 ? -std::int64_t{i.width} : i.width);
    const auto rows = static_cast<std::uint64_t>(i.height < 0 ? -std::int64_t{i.height} : i.height);
    // Rows are padded to whole 32-bit units. A width of 10 at 24 bits is 240 bits: (240 + 31) / 32
    // gives 8 units, or 32 bytes, and 5 such rows need 160.
    const std::uint64_t rowBytes = (width * i.bitCount + 31) / 32 * 4;
    p.field("pixelBits", "%zu bytes (rows of %" PRIu64 " bytes: %" PRIu64 " needed)",
            b.pixelBits.size(), rowBytes, rowBytes * rows);
}

void dump_unknown(Printer& p, const sp::Record& record) {
    std::string hex;
    // Limits the preview to 32 bytes, or fewer if the payload is shorter. The dots added below
    // tell the reader that more bytes follow.
    const std::size_t shown = std::min(record.payload.size(), UNKNOWN_PREVIEW);
    for (std::size_t i = 0; i < shown; ++i) {
        // Room for the separating space, two digits and the NUL. The first byte gets no space.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", record.payload[i]);
        hex += byte;
    }
    if (shown < record.payload.size()) hex += " ...";
    // An empty payload is spelled out, since a blank field could look like a fault in the dump.
    p.field("payload", "%s", hex.empty() ? "(none)" : hex.c_str());
}

void dump_font(Printer& p, const sp::Record& record) {
    const sp::FontRecord font = sp::parse_font_record(record);
    p.field("faceName", "%s", font.faceName.c_str());
    p.field("format", "%" PRIu32, font.format);
    // Only the size of the font program is shown, as its bytes would swamp the dump.
    p.field("program", "%zu bytes", font.program.size());
    // Counts the codes that have text assigned. Empty strings in the list are codes without a
    // character and are left out.
    std::size_t known = 0;
    for (const std::u16string& text : font.characters)
        known += text.empty() ? 0 : 1;
    p.field("characters", "%zu codes", known);
}

void dump_record(Printer& p, const sp::Record& record, const sp::SpoolHeader& header, bool first) {
    // The heading is written before the record is parsed, so when parsing throws, the last heading
    // in the output names the damaged record and its offset.
    p.line("@%zu %s (type %" PRIu32 ") size %" PRIu32, record.offset, record_name(record.type),
           record.type, record.size);
    switch (record.type) {
        case sp::RECORD_TEXT:
            dump_text(p, record);
            break;
        case sp::RECORD_GRAPHICS:
            dump_graphics(p, record);
            break;
        case sp::RECORD_BITMAP:
            dump_bitmap(p, record);
            break;
        case sp::RECORD_PAGE_SETUP:
            dump_page_setup(p, record);
            break;
        case sp::RECORD_JOB_FIELDS:
            dump_job_fields(p, record, first);
            break;
        case sp::RECORD_PAGE_BEGIN:
            // The record is still listed, but the note tells that it has no effect unless the
            // stream is version 1.1.
            if (header.streamVersion != sp::STREAM_VERSION_1_1) {
                p.field("note", "ignored in a version 1.0 stream");
            }
            break;
        case sp::RECORD_FONT:
            dump_font(p, record);
            break;
        // These need no more than the heading. Listing them here keeps them out of the default
        // case, which would dump them as unknown.
        case sp::RECORD_PAGE_END:
        case sp::RECORD_END:
            break;
        default:
            dump_unknown(p, record);
            break;
    }
}

}  // namespace

// Returns 0 when the whole stream was read without a format error and 1 otherwise. Errors are
// printed to the same stream as the dump, at the point where they occurred.
int dump_spool_file(std::span<const std::uint8_t> file, std::FILE* out) {
    Printer p(out);
    p.line("spool file of %zu bytes", file.size());
    int status = 0;
    try {
        // If the header itself cannot be parsed, control goes straight to the outer handler,
        // because nothing after it can be located.
        const sp::SpoolHeader header = sp::parse_spool_header(file);
        dump_header(p, header);
        // This inner handler lets the dump go on after a failed check, while the outer one ends
        // it. The header is printed before the check so that the rejected values can be seen.
        try {
            sp::check_spool_header(header, file.size());
        } catch (const sp::SpoolFormatError& e) {
            // The converter would reject the file here; the rest may still tell why.
            p.line("error at offset %zu: %s", e.offset(), e.reason().c_str());
            // Stays set to the end, so a file with a rejected header gives 1 even if all its
            // records read well.
            status = 1;
        }
        const sp::SpoolNames names = sp::read_spool_names(file, header);
        p.line("printerName  %s", quoted(names.printerName).c_str());
        p.line("documentName %s", quoted(names.documentName).c_str());

        p.line("records from offset %zu", header.firstRecordOffset());
        sp::RecordCursor cursor(file, header.firstRecordOffset());
        std::size_t count = 0;
        for (;;) {
            // Tested before next() so that running out of records is reported as a missing end
            // record. The throw lands in the outer handler below and shares its message format.
            if (cursor.atEnd()) {
                throw sp::SpoolFormatError(cursor.offset(), "stream ends without an end record");
            }
            const sp::Record record = cursor.next();
            // The count is still 0 for the first record, which is how dump_job_fields learns that
            // its record takes effect.
            dump_record(p, record, header, count == 0);
            ++count;
            // Leaving only after the dump and the count means the end record is shown and included
            // in the total.
            if (record.type == sp::RECORD_END) break;
        }
        p.line("%zu records", count);
        // Bytes after the end record are mentioned but are not an error, so the status does not
        // change.
        if (cursor.offset() < file.size()) {
            p.line("%zu bytes behind the end record, not read", file.size() - cursor.offset());
        }
    } catch (const sp::SpoolFormatError& e) {
        // Only format errors are handled here; any other exception passes on to the caller. The
        // record total is not printed on this path.
        p.line("error at offset %zu: %s", e.offset(), e.reason().c_str());
        status = 1;
    }
    return status;
}

}  // namespace spooldump
