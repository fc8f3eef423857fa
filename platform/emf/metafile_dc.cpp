// The recording device context: objects, state, shapes, bitmaps and text as EMF records.

#include "platform/emf/metafile_dc.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/emf/dib_layout.h"
#include "platform/emf/record_builder.h"
#include "platform/emf/record_output.h"
#include "platform/emf/rect_math.h"
#include "platform/emf/text_encoding.h"

namespace platform::emf {

using detail::append_utf16;
using detail::clamp32;
using detail::inclusive_box;
using detail::MAX_METAFILE_BYTES;
using detail::ordered;
using detail::RecordBuilder;

namespace {

// The kind of a handle-table slot. KIND_FREE also serves as the answer for anything that cannot be
// selected, so select_object needs one test for unknown handles, deleted ones and unsuitable stock
// objects.
enum ObjectKind : std::uint32_t { KIND_FREE = 0, KIND_PEN, KIND_BRUSH, KIND_FONT };

// nHandles is a 16-bit count that includes index 0.
constexpr std::uint32_t MAX_HANDLES = 0xFFFF;
// Type, size, palette count, palette offset and the repeated size: five 32-bit fields.
constexpr std::uint32_t EOF_RECORD_SIZE = 20;

// Sorts a stock number into the state field it would replace. Numbers that match no case, and the
// palette, come out as KIND_FREE and are refused by select_object.
std::uint32_t stock_kind(std::uint32_t number) {
    switch (static_cast<StockObject>(number)) {
        case StockObject::WHITE_BRUSH:
        case StockObject::LTGRAY_BRUSH:
        case StockObject::GRAY_BRUSH:
        case StockObject::DKGRAY_BRUSH:
        case StockObject::BLACK_BRUSH:
        case StockObject::NULL_BRUSH:
        case StockObject::DC_BRUSH:
            return KIND_BRUSH;
        case StockObject::WHITE_PEN:
        case StockObject::BLACK_PEN:
        case StockObject::NULL_PEN:
        case StockObject::DC_PEN:
            return KIND_PEN;
        case StockObject::OEM_FIXED_FONT:
        case StockObject::ANSI_FIXED_FONT:
        case StockObject::ANSI_VAR_FONT:
        case StockObject::SYSTEM_FONT:
        case StockObject::DEVICE_DEFAULT_FONT:
        case StockObject::SYSTEM_FIXED_FONT:
        case StockObject::DEFAULT_GUI_FONT:
            return KIND_FONT;
        case StockObject::DEFAULT_PALETTE:
            break;
    }
    return KIND_FREE;
}

// The width that widens the bounds. A pen of width 0 still draws a line one pixel wide, so it
// counts as 1; only the null pen counts as 0.
std::int32_t pen_width_for_bounds(const LogPen& pen) {
    if (pen.style == PS_NULL) return 0;
    return std::max<std::int32_t>(1, pen.width.x);
}

// The face name as the file holds it: at most 31 UTF-16 units, not ending in half a pair.
std::u16string face_units(const std::string& faceName) {
    std::u16string face = detail::utf16_from_utf8(faceName);
    if (face.size() > LF_FACESIZE - 1) {
        // One of the LF_FACESIZE units is kept for the closing NUL. If the cut leaves the first
        // half of a surrogate pair as unit 31, that half goes too and 30 units remain.
        face.resize(LF_FACESIZE - 1);
        if (face.back() >= 0xD800 && face.back() <= 0xDBFF) face.pop_back();
    }
    return face;
}

}  // namespace

// What the recorder remembers of a created object: enough to recognise its handle and to restore
// the pen width or font description on selection. Brush contents are not kept, since only the
// records need them.
struct MetafileDC::ObjectSlot {
    std::uint32_t kind = KIND_FREE;
    std::uint32_t serial = 0;
    std::int32_t penWidth = 0;
    LogFont font;  // fonts only
};

std::unique_ptr<MetafileDC> MetafileDC::create(const std::filesystem::path& file,
                                               const MetafileSetup& setup) {
    auto output = detail::RecordOutput::to_file(file);
    if (!output) return nullptr;
    std::unique_ptr<MetafileDC> dc(new MetafileDC(std::move(output), setup));
    // The constructor has already tried to write the header's place, so a target that opens but
    // cannot be written is reported here rather than at the first drawing call.
    if (!dc->good_) return nullptr;
    return dc;
}

std::unique_ptr<MetafileDC> MetafileDC::create_on_descriptor(int fd, const MetafileSetup& setup) {
    auto output = detail::RecordOutput::to_descriptor(fd);
    if (!output) return nullptr;
    std::unique_ptr<MetafileDC> dc(new MetafileDC(std::move(output), setup));
    if (!dc->good_) return nullptr;
    return dc;
}

std::unique_ptr<MetafileDC> MetafileDC::create_in_memory(const MetafileSetup& setup) {
    return std::unique_ptr<MetafileDC>(new MetafileDC(detail::RecordOutput::to_memory(), setup));
}

MetafileDC::MetafileDC(std::unique_ptr<detail::RecordOutput> output, const MetafileSetup& setup)
    : output_(std::move(output)), setup_(setup), objects_(1) {
    // A player starts with these objects selected, so they are set without select records.
    state_.pen = GdiObject::stock(StockObject::BLACK_PEN);
    state_.brush = GdiObject::stock(StockObject::WHITE_BRUSH);
    state_.font = GdiObject::stock(StockObject::SYSTEM_FONT);
    // The header's place is taken now and its contents written at close.
    const auto header = header_bytes();
    // The length is fixed from here on: close writes the final header over this one, and a
    // different length would not fit in front of the records that follow.
    headerSize_ = header.size();
    good_ = output_->append(header);
    byteCount_ = headerSize_;
    recordCount_ = 1;
}

MetafileDC::~MetafileDC() {
    // Does nothing more when close already ran. The result is lost here, so a caller who needs to
    // know of write errors must call close itself.
    close();
}

std::vector<std::uint8_t> MetafileDC::header_bytes() const {
    const std::u16string description = detail::utf16_from_utf8(setup_.description);
    // The description ends in two NULs: one for its last string, one for the list.
    const std::uint32_t descriptionChars =
        description.empty() ? 0 : static_cast<std::uint32_t>(description.size() + 2);

    // Right and bottom are inclusive, so an empty box needs them below left and top; (0, 0, 0, 0)
    // would mean one pixel.
    const Rect bounds = bounds_.value_or(Rect{0, 0, -1, -1});
    Rect frame{0, 0, -1, -1};
    // A frame given in the setup wins, even over an empty picture. Without one, the frame follows
    // the bounds, and with no bounds either it stays empty.
    if (setup_.frame) {
        frame = *setup_.frame;
    } else if (bounds_) {
        // Device pixels to 0.01 mm through the reference device's size.
        const auto& ref = setup_.reference;
        auto to_frame = [](std::int32_t v, std::int32_t mm, std::int32_t px) {
            // With 1200 pixels covering 300 mm, pixel 960 gives 960 * 300 * 100 / 1200 = 24000,
            // which is 240 mm. A device without pixels gives 0 instead of a division by zero.
            return px > 0 ? clamp32(static_cast<std::int64_t>(v) * mm * 100 / px) : 0;
        };
        frame = {to_frame(bounds.left, ref.millimeters.cx, ref.pixels.cx),
                 to_frame(bounds.top, ref.millimeters.cy, ref.pixels.cy),
                 to_frame(bounds.right, ref.millimeters.cx, ref.pixels.cx),
                 to_frame(bounds.bottom, ref.millimeters.cy, ref.pixels.cy)};
    }

    // Built in its own storage and not in scratch_, because this method is const and its result
    // outlives the next record.
    std::vector<std::uint8_t> storage;
    RecordBuilder record(storage, EMR_HEADER);
    record.rect(bounds).rect(frame);
    record.u32(ENHMETA_SIGNATURE).u32(ENHMETA_VERSION);
    // Both counts are still 0 when the constructor calls this. The call from close has the final
    // values, with the end record included.
    record.u32(static_cast<std::uint32_t>(byteCount_)).u32(recordCount_);
    record.u16(static_cast<std::uint16_t>(peakHandles_)).u16(0);
    // The description directly follows the full header, so its offset is the header's size;
    // without a description both fields are 0.
    record.u32(descriptionChars).u32(descriptionChars ? HEADER_FULL_SIZE : 0);
    record.u32(0);  // palette entries
    // Only the device fields take the size named at close. The frame above stays worked out from
    // the reference device, on which the drawing coordinates are based.
    const auto& ref = headerDevice_ ? *headerDevice_ : setup_.reference;
    record.i32(ref.pixels.cx).i32(ref.pixels.cy);
    record.i32(ref.millimeters.cx).i32(ref.millimeters.cy);
    record.u32(0).u32(0).u32(0);  // no pixel format, not OpenGL
    record.i32(clamp32(static_cast<std::int64_t>(ref.millimeters.cx) * 1000));
    record.i32(clamp32(static_cast<std::int64_t>(ref.millimeters.cy) * 1000));
    if (descriptionChars) {
        append_utf16(record, description);
        record.u16(0).u16(0);
    }
    record.pad();
    // Cut to the exact record length, since the constructor and close take the size of this vector
    // as the header's size.
    storage.resize(record.finish().size());
    return storage;
}

bool MetafileDC::close(const ReferenceDevice& headerDevice) {
    // After closing, the header is already written, so a later device is ignored and the first
    // result is returned.
    if (!closed_) headerDevice_ = headerDevice;
    return close();
}

bool MetafileDC::close() {
    if (closed_) return closeResult_;
    // Set before any work, so that write_record refuses calls from now on. The end record below
    // therefore goes to the output directly.
    closed_ = true;
    bool ok = good_ && byteCount_ + EOF_RECORD_SIZE <= MAX_METAFILE_BYTES;
    if (ok) {
        RecordBuilder eof(scratch_, EMR_EOF);
        eof.u32(0).u32(16).u32(EOF_RECORD_SIZE);  // no palette; where it would start; own size
        ok = output_->append(eof.finish());
        // Counted before header_bytes is called, because the header must state the size and record
        // count of the whole metafile.
        byteCount_ += EOF_RECORD_SIZE;
        ++recordCount_;
    }
    const auto header = header_bytes();
    // The order matters: finish comes first in the condition, so it runs even when an earlier step
    // failed. The header must also have kept the length reserved for it.
    ok = output_->finish(header) && ok && header.size() == headerSize_;
    // The bytes have to be taken before the output is destroyed below.
    if (ok) finished_ = std::move(output_->bytes());
    good_ = ok;
    closeResult_ = ok;
    output_.reset();
    return ok;
}

std::vector<std::uint8_t> MetafileDC::take_bytes() {
    // The bytes are moved out, so a second call returns an empty vector.
    return std::move(finished_);
}

// The common way out for records between header and end record. The tail lets large data go out
// without being copied behind the head, and callers change their tracked state only after this
// returned true.
bool MetafileDC::write_record(std::span<const std::uint8_t> head,
                              std::span<const std::uint8_t> tail) {
    if (!usable()) return false;
    // Records end on 32-bit boundaries: a head of 80 bytes and a tail of 5 make 88, with 3 zero
    // bytes as padding after the tail.
    const std::uint64_t size = (head.size() + tail.size() + 3) / 4 * 4;
    // Keeps room for the end record, so that a full metafile can still be closed. A refusal here
    // leaves the context usable, and a smaller record may still fit.
    if (size > MAX_METAFILE_BYTES - EOF_RECORD_SIZE - byteCount_) return false;
    static constexpr std::uint8_t ZEROS[3] = {0, 0, 0};
    const std::size_t padding = static_cast<std::size_t>(size - head.size() - tail.size());
    if (!output_->append(head, tail, std::span(ZEROS, padding))) {
        // Part of the record may have been written, so nothing valid could follow it; every later
        // record is refused.
        good_ = false;
        return false;
    }
    byteCount_ += size;
    ++recordCount_;
    return true;
}

bool MetafileDC::write_value(RecordType type, std::uint32_t value) {
    RecordBuilder record(scratch_, type);
    record.u32(value);
    return write_record(record.finish());
}

bool MetafileDC::write_box(RecordType type, const Rect& box) {
    RecordBuilder record(scratch_, type);
    record.rect(box);
    return write_record(record.finish());
}

bool MetafileDC::write_arc(RecordType type, const Rect& box, Point start, Point end) {
    RecordBuilder record(scratch_, type);
    record.rect(box).point(start).point(end);
    if (!write_record(record.finish())) return false;
    // The whole box counts, not just the part the arc sweeps, so the bounds may be larger than the
    // visible figure.
    include_logical(inclusive_box(box), true);
    return true;
}

void MetafileDC::include_device(const Rect& r) {
    if (!bounds_) {
        bounds_ = r;
        return;
    }
    bounds_->left = std::min(bounds_->left, r.left);
    bounds_->top = std::min(bounds_->top, r.top);
    bounds_->right = std::max(bounds_->right, r.right);
    bounds_->bottom = std::max(bounds_->bottom, r.bottom);
}

void MetafileDC::include_logical(const Rect& inclusive, bool stroked) {
    // Integer division: a pen of width 1 adds nothing, and one of width 5 adds 2 on each side.
    const std::int64_t grow = stroked ? state_.penWidth / 2 : 0;
    const Point org = state_.viewportOrg;
    // With viewport origin 100 and a pen of width 4, logical 10 to 20 becomes device 108 to 122.
    // The sums are made in 64 bits and then clamped, so extreme coordinates cannot wrap around.
    include_device({clamp32(std::int64_t{inclusive.left} + org.x - grow),
                    clamp32(std::int64_t{inclusive.top} + org.y - grow),
                    clamp32(std::int64_t{inclusive.right} + org.x + grow),
                    clamp32(std::int64_t{inclusive.bottom} + org.y + grow)});
}

Point MetafileDC::lp_to_dp(Point logical) const {
    return {clamp32(std::int64_t{logical.x} + state_.viewportOrg.x),
            clamp32(std::int64_t{logical.y} + state_.viewportOrg.y)};
}

Rect MetafileDC::lp_to_dp(const Rect& logical) const {
    const Point a = lp_to_dp(Point{logical.left, logical.top});
    const Point b = lp_to_dp(Point{logical.right, logical.bottom});
    return {a.x, a.y, b.x, b.y};
}

// ---- objects -------------------------------------------------------------------------------

GdiObject MetafileDC::add_object(std::uint32_t kind, const LogPen* pen, const LogBrush* brush,
                                 const LogFont* font) {
    if (!usable()) return {};
    // The lowest free index, as the engine hands them out.
    std::uint32_t index = 1;
    // The search starts at 1 because slot 0 stands for the metafile itself, though its kind reads
    // as free.
    while (index < objects_.size() && objects_[index].kind != KIND_FREE)
        ++index;
    // The highest index given out is 0xFFFE, which makes a handle count of 0xFFFF, the most the
    // header's 16-bit field can hold.
    if (index >= MAX_HANDLES) return {};

    // Callers pass exactly one of the three pointers; the font is the case left when pen and brush
    // are both null.
    const RecordType type = pen     ? EMR_CREATEPEN
                            : brush ? EMR_CREATEBRUSHINDIRECT
                                    : EMR_EXTCREATEFONTINDIRECTW;
    RecordBuilder record(scratch_, type);
    record.u32(index);
    if (pen) {
        record.u32(pen->style).point(pen->width).u32(pen->color);
    } else if (brush) {
        record.u32(brush->style).u32(brush->color).u32(brush->hatch);
    } else {
        record.i32(font->height).i32(font->width).i32(font->escapement).i32(font->orientation);
        record.i32(font->weight).u8(font->italic).u8(font->underline).u8(font->strikeOut);
        record.u8(font->charSet).u8(font->outPrecision).u8(font->clipPrecision);
        record.u8(font->quality).u8(font->pitchAndFamily);
        const std::u16string face = face_units(font->faceName);
        append_utf16(record, face);
        // The name field has a fixed length of LF_FACESIZE units. As face_units returns one less
        // at most, there is at least one closing NUL.
        for (std::size_t i = face.size(); i < LF_FACESIZE; ++i)
            record.u16(0);
        // Full name, style, version, style size, match, reserved, vendor, culture and PANOSE
        // are left empty: the engine matches fonts by the LOGFONTW part.
        while (record.size() < 12 + LOGFONT_PANOSE_SIZE)
            record.u8(0);
    }
    // The table is touched only after the record is out, so a failed write uses up neither an
    // index nor a serial number.
    if (!write_record(record.finish())) return {};

    // The search stopped one past the end, so there was no gap to reuse and the table grows by one
    // slot.
    if (index == objects_.size()) objects_.emplace_back();
    ObjectSlot& slot = objects_[index];
    slot.kind = kind;
    // Never taken from the slot's former object. If a pen with index 1 and serial 1 is deleted and
    // a brush takes index 1 with serial 2, the old pen handle no longer matches.
    slot.serial = nextSerial_++;
    slot.penWidth = pen ? pen_width_for_bounds(*pen) : 0;
    slot.font = font ? *font : LogFont{};
    // The largest table size needed at any time, with index 0 counted. Deleting does not lower it,
    // because a player needs room for the peak.
    peakHandles_ = std::max(peakHandles_, index + 1);
    return GdiObject(index, slot.serial);
}

GdiObject MetafileDC::create_pen(const LogPen& pen) {
    return add_object(KIND_PEN, &pen, nullptr, nullptr);
}

GdiObject MetafileDC::create_brush_indirect(const LogBrush& brush) {
    return add_object(KIND_BRUSH, nullptr, &brush, nullptr);
}

GdiObject MetafileDC::create_font_indirect(const LogFont& font) {
    return add_object(KIND_FONT, nullptr, nullptr, &font);
}

// Turns a handle into its live slot, or nullptr for stock objects, unknown indexes, free slots and
// stale serials. The pointer is good only until add_object grows the table.
const MetafileDC::ObjectSlot* MetafileDC::find_object(GdiObject object) const {
    if (object.is_stock() || object.index_ >= objects_.size()) return nullptr;
    const ObjectSlot& slot = objects_[object.index_];
    if (slot.kind == KIND_FREE || slot.serial != object.serial_) return nullptr;
    return &slot;
}

GdiObject MetafileDC::select_object(GdiObject object) {
    if (!usable() || !object) return {};
    std::uint32_t kind = KIND_FREE;
    std::int32_t penWidth = 0;
    LogFont font;
    if (object.is_stock()) {
        const std::uint32_t number = object.index_ & ~STOCK_OBJECT_FLAG;
        if (number > STOCK_OBJECT_LAST) return {};
        kind = stock_kind(number);
        // Worked out for every stock object but used only for pens: the null pen has no width, the
        // others are one pixel wide.
        penWidth = static_cast<StockObject>(number) == StockObject::NULL_PEN ? 0 : 1;
    } else if (const ObjectSlot* slot = find_object(object)) {
        kind = slot->kind;
        penWidth = slot->penWidth;
        font = slot->font;
    }
    if (kind == KIND_FREE) return {};

    RecordBuilder record(scratch_, EMR_SELECTOBJECT);
    record.u32(object.index_);
    if (!write_record(record.finish())) return {};

    // The record is written by now, so the tracked selection changes together with the one a
    // player will have.
    GdiObject previous;
    if (kind == KIND_PEN) {
        previous = std::exchange(state_.pen, object);
        state_.penWidth = penWidth;
    } else if (kind == KIND_BRUSH) {
        previous = std::exchange(state_.brush, object);
    } else {
        previous = std::exchange(state_.font, object);
        state_.fontDesc = font;
    }
    return previous;
}

bool MetafileDC::delete_object(GdiObject object) {
    if (!usable()) return false;
    if (object.is_stock()) return true;
    if (!find_object(object)) return false;
    if (object == state_.pen || object == state_.brush || object == state_.font) return false;
    RecordBuilder record(scratch_, EMR_DELETEOBJECT);
    record.u32(object.index_);
    if (!write_record(record.finish())) return false;
    // Marking the slot free is enough: find_object refuses the old handle at once, and the next
    // object created may take the index.
    objects_[object.index_].kind = KIND_FREE;
    return true;
}

// ---- mapping, state, clipping, modes -------------------------------------------------------

bool MetafileDC::set_viewport_org(Point origin) {
    RecordBuilder record(scratch_, EMR_SETVIEWPORTORGEX);
    record.point(origin);
    if (!write_record(record.finish())) return false;
    state_.viewportOrg = origin;
    return true;
}

int MetafileDC::save_dc() {
    // The depth is returned as an int, so the stack may not grow beyond what that type can count.
    if (saved_.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
    RecordBuilder record(scratch_, EMR_SAVEDC);
    if (!write_record(record.finish())) return 0;
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool MetafileDC::restore_dc(int relative) {
    // Only negative depths that reach an existing save are accepted. Widening before the negation
    // keeps the smallest int from overflowing.
    if (relative >= 0 ||
        static_cast<std::size_t>(-static_cast<std::int64_t>(relative)) > saved_.size())
        return false;
    RecordBuilder record(scratch_, EMR_RESTOREDC);
    record.i32(relative);
    if (!write_record(record.finish())) return false;
    const std::size_t keep =
        saved_.size() - static_cast<std::size_t>(-static_cast<std::int64_t>(relative));
    // With three saves and a relative depth of -2, keep is 1: the state of the second save comes
    // back, and that save and the third are dropped.
    state_ = saved_[keep];
    saved_.resize(keep);
    return true;
}

bool MetafileDC::intersect_clip_rect(const Rect& logical) {
    return write_box(EMR_INTERSECTCLIPRECT, logical);
}

bool MetafileDC::select_clip_rect(const std::optional<Rect>& device) {
    RecordBuilder record(scratch_, EMR_EXTSELECTCLIPRGN);
    if (!device) {
        // No region: the clip is removed.
        record.u32(0).u32(RGN_COPY);
        return write_record(record.finish());
    }
    const Rect r = ordered(*device);
    // A rectangle without area becomes a region of no rectangles, which clips everything away.
    // That is the opposite of nullopt above, which lifts the clip.
    const bool empty = r.left == r.right || r.top == r.bottom;
    const std::uint32_t count = empty ? 0 : 1;
    // The byte count of the region data: 32 for its header plus 16 for each rectangle, so 48 or
    // 32.
    record.u32(32 + 16 * count).u32(RGN_COPY);
    // RGNDATAHEADER: size, type, rectangle count, bytes of rectangles, bounding box.
    record.u32(32).u32(RDH_RECTANGLES).u32(count).u32(16 * count);
    record.rect(empty ? Rect{} : r);
    if (!empty) record.rect(r);
    return write_record(record.finish());
}

bool MetafileDC::set_rop2(std::uint32_t mode) {
    return write_value(EMR_SETROP2, mode);
}
bool MetafileDC::set_bk_mode(std::uint32_t mode) {
    return write_value(EMR_SETBKMODE, mode);
}
bool MetafileDC::set_bk_color(ColorRef color) {
    return write_value(EMR_SETBKCOLOR, color);
}
bool MetafileDC::set_text_color(ColorRef color) {
    return write_value(EMR_SETTEXTCOLOR, color);
}
bool MetafileDC::set_poly_fill_mode(std::uint32_t mode) {
    return write_value(EMR_SETPOLYFILLMODE, mode);
}
bool MetafileDC::set_stretch_blt_mode(std::uint32_t mode) {
    return write_value(EMR_SETSTRETCHBLTMODE, mode);
}
bool MetafileDC::set_text_align(std::uint32_t align) {
    if (!write_value(EMR_SETTEXTALIGN, align)) return false;
    // Kept in the state as well as recorded, so that save_dc and restore_dc carry it along.
    state_.textAlign = align;
    return true;
}

// ---- shapes --------------------------------------------------------------------------------

bool MetafileDC::rectangle(const Rect& box) {
    if (!write_box(EMR_RECTANGLE, box)) return false;
    include_logical(inclusive_box(box), true);
    return true;
}

bool MetafileDC::ellipse(const Rect& box) {
    if (!write_box(EMR_ELLIPSE, box)) return false;
    include_logical(inclusive_box(box), true);
    return true;
}

bool MetafileDC::arc(const Rect& box, Point start, Point end) {
    return write_arc(EMR_ARC, box, start, end);
}
bool MetafileDC::pie(const Rect& box, Point start, Point end) {
    return write_arc(EMR_PIE, box, start, end);
}
bool MetafileDC::chord(const Rect& box, Point start, Point end) {
    return write_arc(EMR_CHORD, box, start, end);
}

// Shared by the polylines, polygons and Bézier curves. It finds the extent first, because that
// decides between the two record types and gives the bounds.
bool MetafileDC::write_points(RecordType type32, RecordType type16, std::span<const Point> points) {
    if (!usable() || points.empty()) return false;
    // 28 bytes are type, size, bounds and count, and 8 is the size of a wide point. Checking here
    // stops a list that is too long before its record is built.
    if (points.size() > (MAX_METAFILE_BYTES - 28) / 8) return false;
    Rect extent{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        extent.left = std::min(extent.left, p.x);
        extent.top = std::min(extent.top, p.y);
        extent.right = std::max(extent.right, p.x);
        extent.bottom = std::max(extent.bottom, p.y);
    }
    constexpr std::int32_t MIN16 = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t MAX16 = std::numeric_limits<std::int16_t>::max();
    // One coordinate out of range, such as 40000, makes the whole record 32-bit. The test uses
    // logical values, since those are what gets stored; the viewport origin has no part in it.
    const bool compact = extent.left >= MIN16 && extent.top >= MIN16 && extent.right <= MAX16 &&
                         extent.bottom <= MAX16;
    const auto count = static_cast<std::uint32_t>(points.size());
    RecordBuilder record(scratch_, compact ? type16 : type32);
    // The record's bounds are in device pixels, like the header's.
    const Point org = state_.viewportOrg;
    // The points themselves stay logical and only this box is shifted. It leaves out the pen
    // width, which include_logical adds for the header's bounds.
    record.rect({clamp32(std::int64_t{extent.left} + org.x),
                 clamp32(std::int64_t{extent.top} + org.y),
                 clamp32(std::int64_t{extent.right} + org.x),
                 clamp32(std::int64_t{extent.bottom} + org.y)});
    record.u32(count);
    for (const Point& p : points) {
        if (compact) {
            record.i16(static_cast<std::int16_t>(p.x)).i16(static_cast<std::int16_t>(p.y));
        } else {
            record.point(p);
        }
    }
    record.pad();
    if (!write_record(record.finish())) return false;
    // For Bézier curves the extent includes the control points, so the bounds may reach beyond the
    // curve.
    include_logical(extent, true);
    return true;
}

bool MetafileDC::polyline(std::span<const Point> points) {
    if (points.size() < 2) return false;
    return write_points(EMR_POLYLINE, EMR_POLYLINE16, points);
}

bool MetafileDC::polygon(std::span<const Point> points) {
    if (points.size() < 2) return false;
    return write_points(EMR_POLYGON, EMR_POLYGON16, points);
}

bool MetafileDC::poly_bezier(std::span<const Point> points) {
    // A start point and three more for each curve: 4, 7 or 10 points pass, 6 do not.
    if (points.size() < 4 || points.size() % 3 != 1) return false;
    return write_points(EMR_POLYBEZIER, EMR_POLYBEZIER16, points);
}

bool MetafileDC::move_to(Point point) {
    RecordBuilder record(scratch_, EMR_MOVETOEX);
    record.point(point);
    if (!write_record(record.finish())) return false;
    // Remembered for the bounds of the next line_to. Moving draws nothing, so the bounds stay as
    // they are.
    state_.currentPos = point;
    return true;
}

bool MetafileDC::line_to(Point point) {
    RecordBuilder record(scratch_, EMR_LINETO);
    record.point(point);
    if (!write_record(record.finish())) return false;
    const Point from = state_.currentPos;
    // A line may run in any direction, so its ends are put in order to form a box. This must
    // happen before the current position moves on to the new point.
    include_logical(ordered({from.x, from.y, point.x, point.y}), true);
    state_.currentPos = point;
    return true;
}

// ---- blits ---------------------------------------------------------------------------------

bool MetafileDC::pat_blt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t rop) {
    // Sizes may be negative: x 10 with width -4 covers 6 to 10 once ordered. The record below
    // keeps the signed values as given.
    const Rect dest =
        ordered({x, y, clamp32(std::int64_t{x} + width), clamp32(std::int64_t{y} + height)});
    const Rect box = inclusive_box(dest);
    RecordBuilder record(scratch_, EMR_BITBLT);
    record.rect(lp_to_dp(box));
    record.i32(x).i32(y).i32(width).i32(height).u32(rop);
    record.i32(0).i32(0);                                           // source origin
    record.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0);               // source transform: identity
    record.u32(0).u32(DIB_RGB_COLORS).u32(0).u32(0).u32(0).u32(0);  // no source bitmap
    if (!write_record(record.finish())) return false;
    // A blit without width or height is still recorded but covers no pixels, so it must not
    // enlarge the bounds.
    if (width != 0 && height != 0) include_logical(box, false);
    return true;
}

bool MetafileDC::stretch_dibits(const StretchDIBitsArgs& a) {
    if (!usable()) return false;
    const auto dib = dib_layout(a.bitmapInfo, a.usage);
    // The bits must cover the whole image the header describes, since exactly that many bytes are
    // written below.
    if (!dib || dib->imageBytes == 0 || a.bits.size() < dib->imageBytes) return false;
    const auto info = a.bitmapInfo.first(dib->info_bytes());
    const auto bits = a.bits.first(dib->imageBytes);

    const Rect dest = ordered({a.dest.x, a.dest.y, clamp32(std::int64_t{a.dest.x} + a.destSize.cx),
                               clamp32(std::int64_t{a.dest.y} + a.destSize.cy)});
    const Rect box = inclusive_box(dest);
    // The bytes before the bitmap header: 8 for type and size, 16 for bounds, 24 for positions and
    // source size, 16 for the offsets and lengths, and 16 for usage, raster operation and target
    // size. A field added here must change this number.
    constexpr std::uint32_t FIXED = 80;
    const std::uint32_t infoPadded = static_cast<std::uint32_t>((info.size() + 3) / 4 * 4);
    RecordBuilder record(scratch_, EMR_STRETCHDIBITS);
    record.rect(lp_to_dp(box));
    record.point(a.dest).point(a.src).i32(a.srcSize.cx).i32(a.srcSize.cy);
    record.u32(FIXED).u32(static_cast<std::uint32_t>(info.size()));
    // The bits begin after the padded header, while the length field above holds the unpadded one:
    // 42 bytes of header put the bits at 80 + 44 = 124.
    record.u32(FIXED + infoPadded).u32(static_cast<std::uint32_t>(bits.size()));
    record.u32(a.usage).u32(a.rop).i32(a.destSize.cx).i32(a.destSize.cy);
    record.bytes(info).pad();
    // The pixels go out as the tail, straight from the caller's memory, and finish is told their
    // length because they are not in scratch_.
    if (!write_record(record.finish(bits.size()), bits)) return false;
    if (a.destSize.cx != 0 && a.destSize.cy != 0) include_logical(box, false);
    return true;
}

}  // namespace platform::emf
