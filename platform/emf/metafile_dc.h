#pragma once
// Recording an enhanced metafile: a device context whose drawing calls become EMF records in a
// file or in memory, in the form other EMF readers (and our own player) understand.
//
// The calls mirror the graphics engine's (CreatePen -> create_pen, SelectObject -> select_object,
// ExtTextOutW -> ext_text_out_w, ...) so the page translators read like the GDI code they stand
// for. Coordinates are logical units; the only mapping is the viewport origin (device = logical +
// viewport origin, one logical unit per device pixel). Colours are 0x00BBGGRR.
//
// Objects. create_* records the object at once and gives it the lowest free index of the
// metafile's handle table (index 0 is the metafile itself); delete_object records the deletion
// and frees the index for the next object. A GdiObject carries a serial number, so a handle kept
// after its object was deleted is refused instead of reaching the object that reused its index.
// Stock objects (GdiObject::stock) need no creation; deleting one does nothing. A context starts
// with the black pen, the white brush and the system font selected, as the engine's do.
//
// Failures are return values, as in the engine: false or an empty GdiObject, and nothing is
// recorded. A write error on the file makes every later call fail, and close() reports it.
//
// The header's bounds accumulate the device-pixel box of every drawing call (invisible ones too,
// unclipped, widened by half the pen width); text is estimated from its advances and the font
// height. An empty picture has the bounds (0, 0, -1, -1).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emf/emf_format.h"

namespace platform::emf {

namespace detail {
class RecordOutput;
}

// A pen, brush or font of one recording context, or a stock object. Default: no object.
class GdiObject {
  public:
    GdiObject() = default;
    static GdiObject stock(StockObject object) {
        return GdiObject(STOCK_OBJECT_FLAG | static_cast<std::uint32_t>(object), 0);
    }

    explicit operator bool() const { return index_ != 0; }
    bool is_stock() const { return (index_ & STOCK_OBJECT_FLAG) != 0; }
    // The number the records use for this object: its handle-table index, or 0x80000000 | n.
    std::uint32_t record_index() const { return index_; }
    friend bool operator==(const GdiObject&, const GdiObject&) = default;

  private:
    friend class MetafileDC;
    GdiObject(std::uint32_t index, std::uint32_t serial) : index_(index), serial_(serial) {}
    std::uint32_t index_ = 0;
    std::uint32_t serial_ = 0;
};

// The reference device a metafile is recorded for: HORZRES x VERTRES pixels covering HORZSIZE x
// VERTSIZE millimetres. It goes into the header (szlDevice, szlMillimeters).
struct ReferenceDevice {
    Size pixels;
    Size millimeters;
};

struct MetafileSetup {
    ReferenceDevice reference;
    // The picture frame in 0.01 mm, inclusive; nullopt: worked out from the bounds at close.
    std::optional<Rect> frame;
    // UTF-8; "application\0picture" by convention, or one plain name. The file holds it in
    // UTF-16 followed by two NULs. Empty: no description.
    std::string description;
};

// Gives the advances (device pixels, one per UTF-16 unit) of a text drawn with a font, for
// ext_text_out_w calls that bring none: the recorder has no fonts of its own. A stock font comes
// as an all-zero LogFont. A result of another length is ignored.
using TextMeasurer = std::function<std::vector<std::int32_t>(const LogFont&, std::u16string_view)>;

class MetafileDC {
  public:
    // Records into a file, which is created or truncated; nullptr when it cannot be opened.
    static std::unique_ptr<MetafileDC> create(const std::filesystem::path& file,
                                              const MetafileSetup& setup);
    // Records into a file already open for writing, whose descriptor the context takes over
    // (closed by close(), or when recording fails); the file is emptied first.
    static std::unique_ptr<MetafileDC> create_on_descriptor(int fd, const MetafileSetup& setup);
    // Records into memory; take_bytes() hands over the metafile after close().
    static std::unique_ptr<MetafileDC> create_in_memory(const MetafileSetup& setup);

    MetafileDC(const MetafileDC&) = delete;
    MetafileDC& operator=(const MetafileDC&) = delete;
    // Closes the metafile if close() was not called, so a file left behind is always complete.
    ~MetafileDC();

    // CloseEnhMetaFile: writes EMR_EOF (with an empty palette), completes the header (bounds,
    // frame, size, record and handle counts) and closes the file. False when anything failed to
    // be written; later calls on the context fail. A second close() returns the first result.
    bool close();
    // The same with the header naming another reference device than the one recorded for (the
    // device as it stands when the page ends): only its device and size fields differ, as if
    // they were stamped into the finished file, without opening the file a second time.
    bool close(const ReferenceDevice& headerDevice);
    // The finished metafile of a memory context (empty for a file context or before close()).
    std::vector<std::uint8_t> take_bytes();
    // False once a write has failed.
    bool good() const { return good_; }
    bool is_closed() const { return closed_; }

    // Objects.
    GdiObject create_pen(const LogPen& pen);
    GdiObject create_brush_indirect(const LogBrush& brush);
    GdiObject create_font_indirect(const LogFont& font);
    // Selects a pen, brush or font and returns the object of its kind that was selected before;
    // an empty object when the object is unknown, deleted or a stock object of no selectable kind.
    GdiObject select_object(GdiObject object);
    // True when the object was deleted (stock objects: nothing to delete, true). An object that
    // is selected at the moment cannot be deleted (false, nothing recorded); select another first.
    bool delete_object(GdiObject object);
    GdiObject selected_pen() const { return state_.pen; }
    GdiObject selected_brush() const { return state_.brush; }
    GdiObject selected_font() const { return state_.font; }

    // Mapping and state. save_dc returns the new save depth (1, 2, ...), 0 on failure;
    // restore_dc takes a negative depth relative to the current one (-1: the last save).
    bool set_viewport_org(Point origin);
    Point viewport_org() const { return state_.viewportOrg; }
    Point lp_to_dp(Point logical) const;
    Rect lp_to_dp(const Rect& logical) const;
    int save_dc();
    bool restore_dc(int relative = -1);

    // Clipping. intersect_clip_rect takes logical coordinates (right and bottom exclusive);
    // select_clip_rect replaces the clip region with one device rectangle (corners put in order,
    // right and bottom exclusive), or removes the clip when given nullopt.
    bool intersect_clip_rect(const Rect& logical);
    bool select_clip_rect(const std::optional<Rect>& device);

    // Modes and colours.
    bool set_rop2(std::uint32_t mode);
    bool set_bk_mode(std::uint32_t mode);
    bool set_bk_color(ColorRef color);
    bool set_text_color(ColorRef color);
    bool set_text_align(std::uint32_t align);
    bool set_poly_fill_mode(std::uint32_t mode);
    bool set_stretch_blt_mode(std::uint32_t mode);

    // Shapes, in logical coordinates with GDI's meaning. Point lists that fit in 16 bits are
    // recorded in the compact 16-bit records. polyline and polygon need at least 2 points,
    // poly_bezier 1 + 3n points (n >= 1).
    bool rectangle(const Rect& box);
    bool ellipse(const Rect& box);
    bool arc(const Rect& box, Point start, Point end);
    bool pie(const Rect& box, Point start, Point end);
    bool chord(const Rect& box, Point start, Point end);
    bool polyline(std::span<const Point> points);
    bool polygon(std::span<const Point> points);
    bool poly_bezier(std::span<const Point> points);
    bool move_to(Point point);
    bool line_to(Point point);

    // PatBlt: a raster operation of the selected brush over (x, y, width, height); recorded as
    // EMR_BITBLT without a source.
    bool pat_blt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 std::uint32_t rop);

    // StretchDIBits: bitmapInfo holds the BITMAPINFOHEADER and its colour table (a longer span is
    // cut to what the header says), bits the pixel rows (at least what the header's geometry
    // needs; the rest is not copied). Refused when the header is unusable or the bits are short.
    struct StretchDIBitsArgs {
        Point dest;
        Size destSize;
        Point src;
        Size srcSize;
        std::span<const std::uint8_t> bitmapInfo;
        std::span<const std::uint8_t> bits;
        std::uint32_t usage = DIB_RGB_COLORS;
        std::uint32_t rop = SRCCOPY;
    };
    bool stretch_dibits(const StretchDIBitsArgs& args);

    // ExtTextOutW at a reference point, with options (ETO_OPAQUE, ETO_CLIPPED, ...), the opaque or
    // clip rectangle, the text and its advances (device pixels from each character cell to the
    // next; empty or one per UTF-16 unit). Without advances the measurer, when one is set, supplies
    // them from the selected font; otherwise the record carries none (offDx 0) and a player
    // measures the text itself.
    bool ext_text_out_w(Point reference, std::uint32_t options, const std::optional<Rect>& rect,
                        std::u16string_view text, std::span<const std::int32_t> dx = {});
    void set_text_measurer(TextMeasurer measurer) { measurer_ = std::move(measurer); }

    // The device-pixel bounds so far (inclusive), or nullopt while nothing was drawn.
    std::optional<Rect> bounds() const { return bounds_; }

  private:
    struct ObjectSlot;

    // What a save keeps and a restore brings back, as far as the recorder needs to know it.
    struct State {
        Point viewportOrg;
        GdiObject pen;
        GdiObject brush;
        GdiObject font;
        Point currentPos;
        std::int32_t penWidth = 1;  // 0 with the null pen
        std::uint32_t textAlign = TA_LEFT | TA_TOP;
        LogFont fontDesc;
    };

    MetafileDC(std::unique_ptr<detail::RecordOutput> output, const MetafileSetup& setup);

    bool usable() const { return good_ && !closed_; }
    GdiObject add_object(std::uint32_t kind, const LogPen* pen, const LogBrush* brush,
                         const LogFont* font);
    const ObjectSlot* find_object(GdiObject object) const;
    bool write_record(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail = {});
    bool write_value(RecordType type, std::uint32_t value);
    bool write_box(RecordType type, const Rect& box);
    bool write_arc(RecordType type, const Rect& box, Point start, Point end);
    bool write_points(RecordType type32, RecordType type16, std::span<const Point> points);
    void include_logical(const Rect& inclusive, bool stroked);
    void include_device(const Rect& inclusive);
    std::vector<std::uint8_t> header_bytes() const;

    std::unique_ptr<detail::RecordOutput> output_;
    MetafileSetup setup_;
    std::optional<ReferenceDevice> headerDevice_;  // for the header only, set at close
    std::vector<ObjectSlot> objects_;              // index 0 unused
    std::uint32_t nextSerial_ = 1;
    std::uint32_t peakHandles_ = 1;
    State state_;
    std::vector<State> saved_;
    std::optional<Rect> bounds_;
    std::uint32_t recordCount_ = 0;
    std::uint64_t byteCount_ = 0;
    std::size_t headerSize_ = 0;
    TextMeasurer measurer_;
    std::vector<std::uint8_t> scratch_;  // the record being built
    bool good_ = true;
    bool closed_ = false;
    bool closeResult_ = false;
    std::vector<std::uint8_t> finished_;
};

}  // namespace platform::emf
