/*
 * Turns the JSON description of a print job into the bytes of a spool file. build_spool_file hands
 * the job to a JobBuilder, whose build() reads the header, encodes the two names, appends the
 * records through one SpoolWriter and finally truncates and patches the finished bytes. addRecord
 * chooses a method by record type and writes the BuiltRecord it returns; a page calls back into
 * addRecords for its contents. header_ has to be filled before the first record, because records
 * take defaults from it. Counts, sizes and offsets are derived unless the job states them, so a
 * file that contradicts itself can be described too.
 */
#include "job_description.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "bitmap_pixels.h"
#include "platform/codepage/codepage.h"
#include "printconv/spool/spool_writer.h"

namespace spoolgen {

namespace sp = printconv::spool;

namespace {

using Names = std::span<const std::pair<const char*, std::uint32_t>>;

constexpr std::pair<const char*, std::uint32_t> STYLE_NAMES[] = {
    {"STYLE_POLYBEZIER", sp::STYLE_POLYBEZIER},
    {"STYLE_ARC", sp::STYLE_ARC},
    {"STYLE_SCANLINES", sp::STYLE_SCANLINES},
    {"STYLE_RECTANGLE", sp::STYLE_RECTANGLE},
    {"STYLE_ELLIPSE", sp::STYLE_ELLIPSE},
    {"STYLE_POLYLINE", sp::STYLE_POLYLINE},
    {"STYLE_WINDPOLYGON", sp::STYLE_WINDPOLYGON},
    {"STYLE_ALTPOLYGON", sp::STYLE_ALTPOLYGON},
    {"STYLE_PIE", sp::STYLE_PIE},
    {"STYLE_CHORD", sp::STYLE_CHORD},
    {"STYLE_CIRCLE", sp::STYLE_CIRCLE},
    {"STYLE_BEGINSCAN", sp::STYLE_BEGINSCAN},
    {"STYLE_ENDSCAN", sp::STYLE_ENDSCAN},
};
constexpr std::pair<const char*, std::uint32_t> OUT_FLAG_NAMES[] = {
    {"OUT_HAS_PEN", sp::OUT_HAS_PEN},
    {"OUT_HAS_BRUSH", sp::OUT_HAS_BRUSH},
    {"OUT_HAS_CLIP", sp::OUT_HAS_CLIP},
    {"OUT_PATINVERT", sp::OUT_PATINVERT},
};
constexpr std::pair<const char*, std::uint32_t> TEXT_OPTION_NAMES[] = {
    {"ETO_OPAQUE", sp::ETO_OPAQUE},
    {"ETO_CLIPPED", sp::ETO_CLIPPED},
    {"TEXT_HAS_WIDTHS", sp::TEXT_HAS_WIDTHS},
};
constexpr std::pair<const char*, std::uint32_t> VERSION_NAMES[] = {
    {"1.0", sp::STREAM_VERSION_1_0},
    {"1.1", sp::STREAM_VERSION_1_1},
};

// Device-mode field bits: orientation, paper size, print quality.
constexpr std::uint32_t DEFAULT_FIELD_MASK = 0x00000001 | 0x00000002 | 0x00000400;

constexpr std::uint32_t WHITE = 0x00FFFFFF;

// The keys each object may hold, separated by blanks; anything else is a misspelling that would
// silently fall back to a default.
constexpr std::string_view JOB_KEYS =
    "magic version orientation paperSize pageWidth pageHeight printable resolution reserved "
    "fileSize printerName printerNameHex printerNameField printerNameLength documentName "
    "documentNameHex documentNameField documentNameLength records end truncate";
// A page has no "size" or "payload" of its own; a job that needs those on the page marks uses
// "pageBegin" and "pageEnd" records instead.
constexpr std::string_view PAGE_KEYS = "type records";
constexpr std::string_view BYTES_KEYS = "type hex";
// "size" is listed for these records although the methods that build them do not read it:
// addRecord does, after the payload is built.
constexpr std::string_view KIND_KEYS = "type size payload";
constexpr std::string_view RAW_KEYS = "type recordType size payload";
constexpr std::string_view JOB_FIELDS_KEYS = "type size items reserved itemCount firstItemOffset";
constexpr std::string_view ITEM_KEYS = "text textHex kind size";
constexpr std::string_view PAGE_SETUP_KEYS =
    "type size fieldMask orientation paperSize resolution pageWidth pageHeight printable";
constexpr std::string_view TEXT_KEYS =
    "type size x y clip opaque text textHex charCount advances options breakExtra charExtra "
    "backgroundColour textColour cellHeight averageWidth escapement orientation weight italic "
    "outPrecision clipPrecision faceName faceNameHex ascent internalLeading realizedItalic "
    "realizedWeight "
    "charSet breakChar pitchAndFamily";
constexpr std::string_view GRAPHICS_KEYS =
    "type size style points pointCount flags pen brush drawMode clip";
constexpr std::string_view PEN_KEYS = "colour style widthX widthY";
constexpr std::string_view BRUSH_KEYS = "colour style hatch";
constexpr std::string_view DRAW_MODE_KEYS = "rop2 backgroundMode backgroundColour";
constexpr std::string_view BITMAP_KEYS =
    "type size dest src clip pixelBitsOffset headerSize width height planes bitCount compression "
    "sizeImage xPelsPerMeter yPelsPerMeter coloursUsed coloursImportant palette paletteEntries "
    "colourTable bits rows fill picture legend";

// Lengths taken from the result, such as the default charCount, count bytes in the system code
// page and not UTF-8 bytes.
std::string system_text(const std::string& utf8) {
    return platform::utf8_to_system(utf8);
}

// The text of a string field (UTF-8, written in the system code page), or the bytes of its
// "...Hex" twin, as given.
std::string text_or_hex(const json& object, const std::string& key, const std::string& fallback) {
    // The hex twin wins when both keys are present, and its bytes skip the code page conversion:
    // "textHex" with C4 gives the byte C4 on every system.
    if (auto it = object.find(key + "Hex"); it != object.end()) {
        const auto bytes = hex_bytes(*it, key + "Hex");
        return {bytes.begin(), bytes.end()};
    }
    return system_text(get_string(object, key, fallback));
}

// The payload of one record plus what the record head should carry.
struct BuiltRecord {
    // The size is not kept here; addRecord reads an explicit one straight from the record's JSON.
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

// Builds one spool file from one job. The record methods are const and only return a BuiltRecord;
// writing is left to addRecord, so the order of the file is decided in one place.
class JobBuilder {
  public:
    explicit JobBuilder(const json& job) : job_(job) {}

    std::vector<std::uint8_t> build();

  private:
    sp::SpoolHeader readHeader() const;
    void addRecords(const json& records, sp::SpoolWriter& writer, bool insidePage);
    void addRecord(const json& record, sp::SpoolWriter& writer, bool insidePage);
    // Needs the position of the record in the stream, because the offset of the first item is
    // computed from it.
    BuiltRecord jobFields(const json& record, std::size_t recordOffset) const;
    BuiltRecord pageSetup(const json& record) const;
    BuiltRecord text(const json& record) const;
    BuiltRecord graphics(const json& record) const;
    BuiltRecord bitmap(const json& record) const;

    // A reference, not a copy: the job has to outlive the builder.
    const json& job_;
    // Set by build() before any record is built; supplies page defaults, the bitmap resolution and
    // the stream version.
    sp::SpoolHeader header_;
};

// The order of the reads matters: the page size defaults need the resolution, and the printable
// area needs the page size.
sp::SpoolHeader JobBuilder::readHeader() const {
    sp::SpoolHeader h;
    h.magic = get_int<std::uint32_t>(job_, "magic", sp::SPOOL_MAGIC);
    // Without the key the version stays at the default of SpoolHeader.
    if (auto it = job_.find("version"); it != job_.end()) {
        h.streamVersion = code_value(*it, "version", "", VERSION_NAMES);
    }
    h.orientation = get_int<std::int16_t>(job_, "orientation", 1);
    h.paperSize = get_int<std::int16_t>(job_, "paperSize", 9);
    h.resolution = get_int<std::int16_t>(job_, "resolution", 600);
    // A4 portrait at the resolution: 4960 x 7016 at 600 dpi, 2480 x 3508 at 300 dpi.
    h.pageWidth = get_int<std::uint32_t>(
        job_, "pageWidth", static_cast<std::uint32_t>(std::max(0, 4960 * h.resolution / 600)));
    // The division truncates: at 203 dpi the default page is 1678 x 2373. A negative resolution
    // would give a negative size, which max turns into 0 before the cast to unsigned.
    h.pageHeight = get_int<std::uint32_t>(
        job_, "pageHeight", static_cast<std::uint32_t>(std::max(0, 7016 * h.resolution / 600)));
    // By default the whole page is printable, following "pageWidth" and "pageHeight" when the job
    // gives them.
    h.printable = get_rect(
        job_, "printable",
        {0, 0, static_cast<std::int32_t>(h.pageWidth), static_cast<std::int32_t>(h.pageHeight)});
    h.reserved = get_int<std::uint32_t>(job_, "reserved", 0);
    return h;
}

// Runs in a fixed order: header, names, records, end, truncation, patches. Each step uses the
// result of the ones before it.
std::vector<std::uint8_t> JobBuilder::build() {
    check_keys(job_, JOB_KEYS, "job");
    header_ = readHeader();
    const std::string printer =
        sp::make_name_field(text_or_hex(job_, "printerName", "KORVAL Brevilo"),
                            get_int<std::uint16_t>(job_, "printerNameField", 0));
    const std::string document =
        sp::make_name_field(text_or_hex(job_, "documentName", "Dokument"),
                            get_int<std::uint16_t>(job_, "documentNameField", 0));
    // A field length below the text cuts the field there: a name without its NUL.
    const auto cut = [&](const std::string& field, const char* key) {
        // Without the key the field passes unchanged. substr stops at the end of the string, so a
        // length above the field's size cuts nothing.
        if (!job_.contains(key)) return field;
        return field.substr(0, get_int<std::uint16_t>(job_, key, 0));
    };
    sp::SpoolWriter writer(header_, cut(printer, "printerNameField"),
                           cut(document, "documentNameField"));

    if (auto it = job_.find("records"); it != job_.end()) addRecords(*it, writer, false);
    // A missing "end" counts as true, and false leaves the end record out. An "end" record in the
    // list does not change this, so a job that places its own normally sets "end" to false.
    const auto endIt = job_.find("end");
    if (endIt == job_.end() || (endIt->is_boolean() && endIt->get<bool>())) {
        writer.addEnd();
    } else if (!endIt->is_boolean()) {
        throw JobError("\"end\": expected true or false");
    }

    // finish() is called on the writer as an rvalue; the writer must not be used after this line.
    std::vector<std::uint8_t> bytes = std::move(writer).finish();
    // Can only shorten the file: a value at or above the current size has no effect.
    if (auto n = find_int<std::uint32_t>(job_, "truncate"); n && *n < bytes.size()) {
        bytes.resize(*n);
    }
    // Header fields that may contradict the file, patched in last so nothing recomputes them.
    const auto patch = [&](std::size_t at, std::uint32_t value, std::size_t width) {
        // Writes low byte first and stops at the end of the file. In a file truncated to 47 bytes,
        // a two-byte patch at 46 stores just its low byte.
        for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    // Comes after the truncation, so a file cut to 300 bytes states 300 unless "fileSize" says
    // otherwise. If the cut falls inside the header, the size field is left alone, even when
    // "fileSize" is given.
    if (bytes.size() >= sp::SPOOL_HEADER_SIZE) {
        patch(42,
              get_int<std::uint32_t>(job_, "fileSize", static_cast<std::uint32_t>(bytes.size())),
              4);
    }
    // Changes the stated length but not the name bytes, in contrast to "printerNameField". Without
    // the key the length already in the header stays.
    if (auto n = find_int<std::uint16_t>(job_, "printerNameLength")) patch(46, *n, 2);
    if (auto n = find_int<std::uint16_t>(job_, "documentNameLength")) patch(48, *n, 2);
    return bytes;
}

// Serves both the top level and the contents of a page; insidePage tells addRecord which.
void JobBuilder::addRecords(const json& records, sp::SpoolWriter& writer, bool insidePage) {
    if (!records.is_array()) throw JobError("\"records\": expected a list");
    for (std::size_t i = 0; i < records.size(); ++i) {
        try {
            addRecord(records[i], writer, insidePage);
        } catch (const JobError& e) {
            // The index counts from 0 within its own list. Errors inside a page collect one prefix
            // per level, such as "record 2: record 0: ...".
            throw JobError("record " + std::to_string(i) + ": " + e.what());
        }
    }
}

// Writes one entry of a "records" list. "page" and "bytes" write directly and return early; the
// other kinds fill built and share the size handling at the end.
void JobBuilder::addRecord(const json& record, sp::SpoolWriter& writer, bool insidePage) {
    if (!record.is_object() || !record.contains("type")) {
        throw JobError("a record is an object with a \"type\"");
    }
    const json& type = record["type"];
    // A type that is not a string, such as the number 7, selects the raw form.
    const std::string kind = type.is_string() ? type.get<std::string>() : "raw";

    if (kind == "page") {
        check_keys(record, PAGE_KEYS, "page");
        // Only "page" objects are checked for nesting; single "pageBegin" and "pageEnd" records
        // may stand anywhere.
        if (insidePage) throw JobError("pages do not nest");
        // Version 1.1 streams begin pages explicitly; 1.0 streams only end them.
        if (header_.streamVersion == sp::STREAM_VERSION_1_1) writer.addPageBegin();
        if (auto it = record.find("records"); it != record.end()) addRecords(*it, writer, true);
        writer.addPageEnd();
        return;
    }
    if (kind == "bytes") {
        check_keys(record, BYTES_KEYS, "bytes");
        // No record type goes with these bytes, and a "size" key is rejected by check_keys. A
        // missing "hex" counts as an empty string.
        writer.addBytes(hex_bytes(record.value("hex", json("")), "hex"));
        return;
    }

    BuiltRecord built;
    if (kind == "jobFields") {
        // The offset is read before this record is added, so it is the position where the record
        // will start.
        built = jobFields(record, writer.offset());
    } else if (kind == "pageSetup") {
        built = pageSetup(record);
    } else if (kind == "text") {
        built = text(record);
    } else if (kind == "graphics") {
        built = graphics(record);
    } else if (kind == "bitmap") {
        built = bitmap(record);
    } else if (kind == "pageBegin" || kind == "pageEnd" || kind == "end") {
        check_keys(record, KIND_KEYS, kind);
        // Written as asked in either stream version; the version test for "page" does not apply
        // here.
        built.type = kind == "pageBegin" ? sp::RECORD_PAGE_BEGIN
                     : kind == "pageEnd" ? sp::RECORD_PAGE_END
                                         : sp::RECORD_END;
        if (record.contains("payload")) built.payload = hex_bytes(record["payload"], "payload");
    } else if (kind == "raw") {
        check_keys(record, RAW_KEYS, "raw");
        // With the type "raw" the number comes from "recordType"; with a numeric type it is that
        // number itself.
        built.type = type.is_string() ? get_int<std::uint32_t>(record, "recordType", 0)
                                      : get_int<std::uint32_t>(record, "type", 0);
        if (record.contains("payload")) built.payload = hex_bytes(record["payload"], "payload");
    } else {
        throw JobError("unknown record type \"" + kind + "\"");
    }
    // A stated size is passed on without comparing it with the payload, which lets a job describe
    // a record whose size is wrong.
    if (auto size = find_int<std::uint32_t>(record, "size")) {
        writer.addRecord(built.type, built.payload, *size);
    } else {
        writer.addRecord(built.type, built.payload);
    }
}

// Encodes the items one after another, then puts the count and the offset of the first one in
// front.
BuiltRecord JobBuilder::jobFields(const json& record, std::size_t recordOffset) const {
    check_keys(record, JOB_FIELDS_KEYS, "jobFields");
    const json items = record.value("items", json::array());
    if (!items.is_array()) throw JobError("\"items\": expected a list");
    std::vector<std::uint8_t> itemBytes;
    for (const auto& item : items) {
        std::vector<std::uint8_t> bytes;
        // A plain string is the short form, with the encoder's defaults for kind and size; an
        // object can set both.
        if (item.is_string()) {
            bytes = sp::encode_job_field_item(system_text(item.get<std::string>()));
        } else {
            check_keys(item, ITEM_KEYS, "job field item");
            bytes = sp::encode_job_field_item(
                text_or_hex(item, "text", ""),
                get_int<std::uint32_t>(item, "kind", sp::JOB_FIELD_ITEM_KIND),
                find_int<std::uint32_t>(item, "size"));
        }
        itemBytes.insert(itemBytes.end(), bytes.begin(), bytes.end());
    }
    // Has to come before the cast to 16 bits below, which would turn 65536 items into a count of
    // 0.
    if (items.size() > 0xFFFF) throw JobError("more than 65535 job field items");
    sp::JobFieldRecord fields;
    fields.reserved = get_int<std::uint32_t>(record, "reserved", 0);
    fields.itemCount =
        get_int<std::uint16_t>(record, "itemCount", static_cast<std::uint16_t>(items.size()));
    // The offset counts from the same origin as writer.offset(), not from the start of this
    // record: a record at 200 gives 200 plus the head size.
    fields.firstItemOffset = get_int<std::uint32_t>(
        record, "firstItemOffset",
        static_cast<std::uint32_t>(recordOffset + sp::JOB_FIELD_RECORD_HEAD_SIZE));

    return {sp::RECORD_JOB_FIELDS, sp::encode_job_field_record(fields, itemBytes)};
}

// An empty record repeats the header's page. The values are taken over one by one and not
// rescaled: with a 600 dpi A4 header, setting just "resolution" to 300 keeps the width of 4960.
BuiltRecord JobBuilder::pageSetup(const json& record) const {
    check_keys(record, PAGE_SETUP_KEYS, "pageSetup");
    sp::PageSetupRecord p;
    // The default mask is 0x403 whichever keys the record holds; changing a field does not change
    // the mask.
    p.fieldMask = get_int<std::uint32_t>(record, "fieldMask", DEFAULT_FIELD_MASK);
    p.orientation = get_int<std::int16_t>(record, "orientation", header_.orientation);
    p.paperSize = get_int<std::int16_t>(record, "paperSize", header_.paperSize);
    p.resolution = get_int<std::int16_t>(record, "resolution", header_.resolution);
    p.pageWidth = get_int<std::uint32_t>(record, "pageWidth", header_.pageWidth);
    p.pageHeight = get_int<std::uint32_t>(record, "pageHeight", header_.pageHeight);
    p.printable = get_rect(record, "printable", header_.printable);
    return {sp::RECORD_PAGE_SETUP, sp::encode_page_setup(p)};
}

BuiltRecord JobBuilder::text(const json& record) const {
    check_keys(record, TEXT_KEYS, "text");
    sp::TextRecord t;
    const std::string characters = text_or_hex(record, "text", "");
    std::vector<std::int16_t> advances;
    if (auto it = record.find("advances"); it != record.end()) {
        if (!it->is_array()) throw JobError("\"advances\": expected a list of numbers");
        for (const auto& a : *it) {
            // get_int looks its number up by key, so each list element is wrapped in an object
            // with one key.
            const json one{{"advances", a}};
            advances.push_back(get_int<std::int16_t>(one, "advances", 0));
        }
    }
    const std::vector<std::uint8_t> advanceBytes = sp::pack_advances(advances);

    t.x = get_int<std::int16_t>(record, "x", 0);
    t.y = get_int<std::int16_t>(record, "y", 0);
    t.clip = get_rect(record, "clip", {});
    t.opaque = get_rect(record, "opaque", {});
    // Checked before the length is narrowed to 16 bits, where 65536 would become 0.
    if (characters.size() > 0xFFFF) throw JobError("\"text\": more than 65535 characters");
    t.charCount =
        get_int<std::uint16_t>(record, "charCount", static_cast<std::uint16_t>(characters.size()));
    // Just the presence of "advances" sets a flag by default, even for an empty list. "opaque" and
    // "clip" set none, so their flags have to be named in "options"; once "options" is given,
    // TEXT_HAS_WIDTHS has to be named there too.
    t.options = static_cast<std::uint16_t>(
        record.contains("options") ? flag_value(record["options"], "options", TEXT_OPTION_NAMES)
                                   : (record.contains("advances") ? sp::TEXT_HAS_WIDTHS : 0));
    t.breakExtra = get_int<std::int16_t>(record, "breakExtra", 0);
    t.charExtra = get_int<std::int16_t>(record, "charExtra", 0);
    t.backgroundColour = get_colour(record, "backgroundColour", WHITE);
    t.textColour = get_colour(record, "textColour", 0);
    t.cellHeight = get_int<std::int16_t>(record, "cellHeight", 100);
    t.averageWidth = get_int<std::int16_t>(record, "averageWidth", 0);
    t.escapement = get_int<std::int16_t>(record, "escapement", 0);
    // Follows the escapement read just above, so rotated text needs one key.
    t.orientation = get_int<std::int16_t>(record, "orientation", t.escapement);
    t.weight = get_int<std::int16_t>(record, "weight", 400);
    t.italic = get_int<std::uint8_t>(record, "italic", 0);
    t.outPrecision = get_int<std::uint8_t>(record, "outPrecision", 0);
    t.clipPrecision = get_int<std::uint8_t>(record, "clipPrecision", 0);
    const std::string face = text_or_hex(record, "faceName", "Arial");
    // The limit applies to the bytes after conversion; a name of exactly 32 bytes is accepted.
    if (face.size() > sp::TEXT_FACE_NAME_SIZE) throw JobError("\"faceName\": longer than 32 bytes");
    t.faceName = face;
    // Nine tenths of the cell height, truncated: 100 gives 90 and 75 gives 67.
    t.ascent =
        get_int<std::int16_t>(record, "ascent", static_cast<std::int16_t>(t.cellHeight * 9 / 10));
    t.internalLeading = get_int<std::int16_t>(record, "internalLeading", 0);
    // The realized font equals the requested one unless the job says otherwise; t.italic and
    // t.weight must be set by now.
    t.realizedItalic = get_int<std::uint8_t>(record, "realizedItalic", t.italic);
    t.realizedWeight = get_int<std::int16_t>(record, "realizedWeight", t.weight);
    t.charSet = get_int<std::uint8_t>(record, "charSet", 0);
    t.breakChar = get_int<std::uint8_t>(record, "breakChar", ' ');
    t.pitchAndFamily = get_int<std::uint8_t>(record, "pitchAndFamily", 0);
    t.characters = sp::bytes_of(characters);
    t.advanceBytes = advanceBytes;
    return {sp::RECORD_TEXT, sp::encode_text_record(t)};
}

BuiltRecord JobBuilder::graphics(const json& record) const {
    check_keys(record, GRAPHICS_KEYS, "graphics");
    sp::OutputRecord o;
    o.style = static_cast<std::uint16_t>(
        code_value(record.value("style", json(0)), "style", "STYLE_", STYLE_NAMES));
    std::vector<sp::Point> points;
    if (auto it = record.find("points"); it != record.end()) {
        if (!it->is_array()) throw JobError("\"points\": expected a list of [x, y]");
        for (const auto& p : *it) {
            if (!p.is_array() || p.size() != 2) throw JobError("\"points\": expected [x, y] pairs");
            // The pair becomes an object with x and y so that get_int can read both numbers by
            // key.
            const json xy{{"x", p[0]}, {"y", p[1]}};
            points.push_back(
                {get_int<std::int32_t>(xy, "x", 0), get_int<std::int32_t>(xy, "y", 0)});
        }
    }
    if (points.size() > 0xFFFF) throw JobError("\"points\": more than 65535 points");
    o.pointCount =
        get_int<std::uint16_t>(record, "pointCount", static_cast<std::uint16_t>(points.size()));
    // A missing object becomes an empty one, so each field below gets its default. Whether the
    // record claims to have a pen or brush is decided separately by the flags.
    const json pen = record.value("pen", json::object());
    const json brush = record.value("brush", json::object());
    const json mode = record.value("drawMode", json::object());
    check_keys(pen, PEN_KEYS, "pen");
    check_keys(brush, BRUSH_KEYS, "brush");
    check_keys(mode, DRAW_MODE_KEYS, "drawMode");
    o.pen = {get_colour(pen, "colour", 0), get_int<std::int16_t>(pen, "style", sp::PS_SOLID),
             get_int<std::int32_t>(pen, "widthX", 1), get_int<std::int32_t>(pen, "widthY", 0)};
    o.brush = {get_colour(brush, "colour", 0), get_int<std::int16_t>(brush, "style", sp::BS_SOLID),
               get_int<std::int16_t>(brush, "hatch", 0)};
    o.drawMode = {get_int<std::int16_t>(mode, "rop2", sp::R2_COPYPEN),
                  get_int<std::int16_t>(mode, "backgroundMode", sp::BK_TRANSPARENT),
                  get_colour(mode, "backgroundColour", WHITE)};
    o.clip = get_rect(record, "clip", {});
    // Presence of the key counts, not its contents: "pen": {} sets OUT_HAS_PEN and writes the
    // default pen. Explicit "flags" replace these bits entirely and are not merged with them.
    const std::uint32_t implied = (record.contains("pen") ? sp::OUT_HAS_PEN : 0) |
                                  (record.contains("brush") ? sp::OUT_HAS_BRUSH : 0) |
                                  (record.contains("clip") ? sp::OUT_HAS_CLIP : 0);
    const std::uint32_t flags =
        record.contains("flags") ? flag_value(record["flags"], "flags", OUT_FLAG_NAMES) : implied;
    // Without this test the cast would drop the high bits, and 0x10000 would silently become 0.
    if (flags > 0xFFFF) throw JobError("\"flags\": out of range");
    o.flags = static_cast<std::uint16_t>(flags);
    const std::vector<std::uint8_t> pointBytes = sp::pack_points(points);
    o.pointBytes = pointBytes;
    return {sp::RECORD_GRAPHICS, sp::encode_output_record(o)};
}

// Fills the info header first, since the table and pixel builders read it, then derives from their
// results the fields that depend on sizes.
BuiltRecord JobBuilder::bitmap(const json& record) const {
    check_keys(record, BITMAP_KEYS, "bitmap");
    sp::BitmapRecord b;
    auto& i = b.info;
    i.size = get_int<std::uint32_t>(record, "headerSize", sp::BITMAP_INFO_HEADER_SIZE);
    i.width = get_int<std::int32_t>(record, "width", 1);
    i.height = get_int<std::int32_t>(record, "height", 1);
    i.planes = get_int<std::uint16_t>(record, "planes", 1);
    i.bitCount = get_int<std::uint16_t>(record, "bitCount", 24);
    i.compression = get_int<std::uint32_t>(record, "compression", sp::BI_RGB);
    // The resolution in pixels per metre, rounded.
    const std::int32_t ppm = static_cast<std::int32_t>((header_.resolution * 10000 + 127) / 254);
    // 600 dpi gives 23622 on both axes. The resolution is the job header's; a "pageSetup" record
    // with another one does not change it.
    i.xPelsPerMeter = get_int<std::int32_t>(record, "xPelsPerMeter", ppm);
    i.yPelsPerMeter = get_int<std::int32_t>(record, "yPelsPerMeter", ppm);

    // The builders read width, height, bitCount and compression, which are set by now; coloursUsed
    // and sizeImage are still open because they depend on what is built.
    const std::vector<std::uint8_t> table = build_colour_table(record, i);
    const std::uint32_t tableEntries = static_cast<std::uint32_t>(table.size() / 4);
    // Tells palette entries from colour masks: a 16-bit BI_BITFIELDS bitmap has three table
    // entries, yet coloursUsed defaults to 0.
    const bool paletted = i.bitCount >= 1 && i.bitCount <= 8;
    // A full palette is announced by 0, a shorter one by its length.
    const std::uint32_t usedDefault =
        paletted && tableEntries != (1u << i.bitCount) ? tableEntries : 0;
    // With 4 bits, a table of 2 colours gives 2 and one of 16 gives 0.
    i.coloursUsed = get_int<std::uint32_t>(record, "coloursUsed", usedDefault);
    i.coloursImportant = get_int<std::uint32_t>(record, "coloursImportant", 0);

    const std::vector<std::uint8_t> bits = build_pixel_bits(record, i);
    // Defaults to the real byte count, padding included: 5 x 2 pixels of 24 bits make 32.
    i.sizeImage =
        get_int<std::uint32_t>(record, "sizeImage", static_cast<std::uint32_t>(bits.size()));

    const std::int32_t rows = i.height < 0 ? -i.height : i.height;
    // Borrows get_rect to read four numbers, but the last two are a width and a height here, not
    // edges. "dest" of 100, 200, 50, 40 is 50 wide, whereas "clip" holds true edges.
    const auto rect4 = [&](const char* key, std::array<std::int32_t, 4> fallback) {
        const sp::Rect r =
            get_rect(record, key, {fallback[0], fallback[1], fallback[2], fallback[3]});
        return std::array<std::int32_t, 4>{r.left, r.top, r.right, r.bottom};
    };
    const auto dest = rect4("dest", {0, 0, i.width, rows});
    const auto src = rect4("src", {0, 0, i.width, rows});
    b.destX = dest[0];
    b.destY = dest[1];
    b.destWidth = dest[2];
    b.destHeight = dest[3];
    b.srcX = src[0];
    b.srcY = src[1];
    b.srcWidth = src[2];
    b.srcHeight = src[3];
    b.clip = get_rect(record, "clip", {});
    // The default depends on the byte length of the table, so the table has to be built before
    // this.
    b.pixelBitsOffset = get_int<std::uint32_t>(record, "pixelBitsOffset",
                                               sp::pixel_bits_offset_after(table.size()));
    b.colourTable = table;
    b.pixelBits = bits;
    return {sp::RECORD_BITMAP, sp::encode_bitmap_record(b)};
}

}  // namespace

// The builder lives only for this call, so its reference to job stays valid. A faulty description
// leaves as a JobError, with no partial file returned.
std::vector<std::uint8_t> build_spool_file(const json& job) {
    return JobBuilder(job).build();
}

}  // namespace spoolgen
