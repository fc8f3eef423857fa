// ExtTextOutW into the recording context, with the estimate of the text's box for the bounds.

#include <cstdlib>

#include "platform/emf/metafile_dc.h"
#include "platform/emf/record_builder.h"
#include "platform/emf/record_output.h"
#include "platform/emf/rect_math.h"

namespace platform::emf {

using detail::append_utf16;
using detail::clamp32;
using detail::inclusive_box;
using detail::MAX_METAFILE_BYTES;
using detail::RecordBuilder;

namespace {

// Text drawn with a font whose height is unknown (a stock font) is assumed this tall for the
// bounds.
constexpr std::int32_t DEFAULT_FONT_HEIGHT = 16;

}  // namespace

bool MetafileDC::ext_text_out_w(Point reference, std::uint32_t options,
                                const std::optional<Rect>& rect, std::u16string_view text,
                                std::span<const std::int32_t> dx) {
    if (!usable()) return false;
    if (!dx.empty() && dx.size() != text.size()) return false;
    if (text.size() > (MAX_METAFILE_BYTES - 76) / 6) return false;
    std::vector<std::int32_t> measured;
    if (dx.empty() && !text.empty() && measurer_) {
        measured = measurer_(state_.fontDesc, text);
        if (measured.size() == text.size()) dx = measured;
    }
    const bool updateCp = (state_.textAlign & TA_UPDATECP) != 0;
    if (updateCp) reference = state_.currentPos;

    std::int64_t advance = 0;
    for (std::int32_t d : dx)
        advance += d;
    const std::int64_t height =
        state_.fontDesc.height != 0 ? std::llabs(state_.fontDesc.height) : DEFAULT_FONT_HEIGHT;
    // Without advances a cell as wide as the font is high stands in for every character.
    const std::int64_t width =
        dx.empty() ? height * static_cast<std::int64_t>(text.size()) : std::llabs(advance);

    // Estimated box of the glyphs around the reference point, by the alignment.
    Rect box;
    if (!text.empty()) {
        std::int64_t x0 = reference.x, y0 = reference.y;
        if (state_.fontDesc.escapement % 3600 != 0) {
            const std::int64_t reach = width + height;
            box = {clamp32(x0 - reach), clamp32(y0 - reach), clamp32(x0 + reach),
                   clamp32(y0 + reach)};
        } else {
            const std::uint32_t horizontal = state_.textAlign & TA_CENTER;
            const std::uint32_t vertical = state_.textAlign & TA_BASELINE;
            if (horizontal == TA_CENTER) {
                x0 -= width / 2;
            } else if (horizontal == TA_RIGHT) {
                x0 -= width;
            }
            if (vertical == TA_BASELINE || vertical == TA_BOTTOM) y0 -= height;
            // Baseline text may descend below the reference point as far as a quarter cell.
            const std::int64_t below = vertical == TA_BASELINE ? height / 4 : 0;
            box = {clamp32(x0), clamp32(y0), clamp32(x0 + std::max<std::int64_t>(width - 1, 0)),
                   clamp32(y0 + height - 1 + below)};
        }
    }

    const Rect textRect = rect.value_or(Rect{});
    const auto chars = static_cast<std::uint32_t>(text.size());
    constexpr std::uint32_t STRING_OFFSET = 76;
    const std::uint32_t stringBytes = (chars * 2 + 3) / 4 * 4;
    const std::uint32_t dxOffset = dx.empty() ? 0 : STRING_OFFSET + stringBytes;

    // In compatible mode the scales convert the reference device's pixels to 0.01 mm.
    const auto& ref = setup_.reference;
    const float exScale =
        ref.pixels.cx > 0 ? 100.0f * static_cast<float>(ref.millimeters.cx) / ref.pixels.cx : 0;
    const float eyScale =
        ref.pixels.cy > 0 ? 100.0f * static_cast<float>(ref.millimeters.cy) / ref.pixels.cy : 0;

    Rect deviceBounds{0, 0, -1, -1};
    const bool drawsText = !text.empty();
    const bool opaque = (options & ETO_OPAQUE) && rect;
    if (drawsText) deviceBounds = lp_to_dp(box);
    if (opaque) {
        const Rect r = lp_to_dp(inclusive_box(textRect));
        deviceBounds =
            drawsText ? Rect{std::min(deviceBounds.left, r.left), std::min(deviceBounds.top, r.top),
                             std::max(deviceBounds.right, r.right),
                             std::max(deviceBounds.bottom, r.bottom)}
                      : r;
    }

    RecordBuilder record(scratch_, EMR_EXTTEXTOUTW);
    record.rect(deviceBounds).u32(GM_COMPATIBLE).f32(exScale).f32(eyScale);
    record.point(reference).u32(chars).u32(chars ? STRING_OFFSET : 0).u32(options);
    record.rect(textRect).u32(dxOffset);
    append_utf16(record, text);
    record.pad();
    for (std::int32_t d : dx)
        record.i32(d);
    if (!write_record(record.finish())) return false;

    if (drawsText) include_logical(box, false);
    if (opaque) include_logical(inclusive_box(textRect), false);
    if (updateCp) state_.currentPos.x = clamp32(std::int64_t{reference.x} + advance);
    return true;
}

}  // namespace platform::emf
