#pragma once
// Private to the metafile library: rectangle arithmetic of the recorder, saturating at the
// limits of 32-bit coordinates instead of overflowing.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/emf/emf_format.h"

namespace platform::emf::detail {

inline Rect ordered(const Rect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// Inclusive box of a GDI rectangle whose right and bottom edges are exclusive.
inline Rect inclusive_box(const Rect& box) {
    Rect r = ordered(box);
    if (r.right > r.left) --r.right;
    if (r.bottom > r.top) --r.bottom;
    return r;
}

inline std::int32_t clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace platform::emf::detail
