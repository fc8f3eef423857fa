#include "printconv/pagexlate/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace printconv {

namespace {

// The angle factor of the system, a float: pi / 1800.
constexpr float TENTHS_TO_RADIANS = 0.0017453294f;
// The shear of synthetic italic.
constexpr float ITALIC_SHEAR = 0.25f;

// Truncation toward zero into a long, clamped for values a damaged record can reach.
long trunc_long(double value) {
    constexpr double LIMIT = 1e15;
    if (!(value == value)) return 0;  // not a number
    return static_cast<long>(std::clamp(value, -LIMIT, LIMIT));
}

std::int32_t clamp32(long value) {
    return static_cast<std::int32_t>(std::clamp<long>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::span<const std::uint8_t> drawn_characters(const spool::TextRecord& text) {
    const auto end = std::find(text.characters.begin(), text.characters.end(), std::uint8_t{0});
    return text.characters.first(static_cast<std::size_t>(end - text.characters.begin()));
}

namespace {

// The longest adjustment between two pieces of the array: ") -9223372036854775808 (".
constexpr std::size_t MAX_ADJUSTMENT_TEXT = 24;
// The most a character takes in a literal string: a tab becomes four blanks.
constexpr std::size_t MAX_CHARACTER_TEXT = 4;

// One character as it stands in a PDF literal string: a tab as four blanks, the parentheses and
// the backslash escaped.
char* put_literal_character(char* at, std::uint8_t character) {
    switch (character) {
        case '\t':
            std::memcpy(at, "    ", 4);
            return at + 4;
        case '(':
        case ')':
        case '\\':
            *at++ = '\\';
            break;
        default:
            break;
    }
    *at++ = static_cast<char>(character);
    return at;
}

// ") <number> (": the adjustment between two pieces of the array, without printf.
char* put_adjustment(char* at, long number) {
    char text[MAX_ADJUSTMENT_TEXT];
    char* first = text + sizeof text;
    *--first = '(';
    *--first = ' ';
    auto magnitude = static_cast<unsigned long>(number);
    if (number < 0) magnitude = 0ul - magnitude;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) *--first = '-';
    *--first = ' ';
    *--first = ')';
    const auto length = static_cast<std::size_t>(text + sizeof text - first);
    std::memcpy(at, first, length);
    return at + length;
}

}  // namespace

TjArray build_tj_array(std::span<const std::uint8_t> characters, const spool::TextRecord& text,
                       float size, const SlotWidths& slot, float horizontalScale) {
    TjArray array;
    const long wholeSize = trunc_long(size);
    if (wholeSize < 1 || slot.widths == nullptr) return array;
    // One device pixel in thousandths of the em.
    const long threshold = 1000 / wholeSize;
    const double hs = horizontalScale;
    // Unscaled text (nearly all of it) takes the font's widths and bearings as they are.
    const bool unscaled = hs == 1.0;
    const auto scaled = [unscaled, hs](long value) {
        return unscaled ? value : trunc_long(static_cast<double>(value) * hs);
    };
    long carry = 0;
    long pending = 0;
    // Written in place into room for the longest possible array, then cut to what was written.
    array.body.resize(2 + characters.size() * (MAX_CHARACTER_TEXT + MAX_ADJUSTMENT_TEXT));
    char* at = array.body.data();
    *at++ = '(';
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::uint8_t ch = characters[i];
        // An advance of at most 32768 pixels at a size of at least one stays far inside a long.
        const long want = static_cast<long>(static_cast<float>(text.advance(i)) * 1000.0f / size);
        const long natural = scaled(slot.widths[ch]);
        const long d = want - natural;
        long adj = 0;
        if (d >= 0) {
            // More room than the glyph needs: the glyph stays at its cell's origin, as the
            // application saw it drawn, and the room follows it (centring it would move the last
            // letter of a word into the word gap that its cell carries).
            adj = carry;
            carry = d;
        } else if (slot.sideBearings != nullptr) {
            const pdfwriter::SideBearing& bearing = slot.sideBearings[ch];
            const long left = scaled(bearing.left);
            const long right = scaled(bearing.right);
            const long ink = scaled(bearing.ink);
            if (left < 0 || right < 0) {
                // Ink that reaches outside the advance (an italic overhang, a glyph wider than
                // its fixed pitch) leaves no bearing to take the shortfall from: moving the glyph
                // by a negative bearing would put it away from its own place.
                adj = carry;
                carry = d;
            } else if (ink < want && left + right != 0) {
                // The shortfall comes out of both bearings in proportion.
                const long b = left * d / (left + right);
                adj = carry + b;
                carry = d - b;
            } else {
                adj = carry - left;
                carry = left + d;
            }
        } else {
            adj = carry;
            carry = d;
        }
        adj += pending;
        if (i == 0) {
            array.startAdjustment = adj;
        } else if (adj < -threshold || adj > threshold) {
            // A positive adjustment is more space, which TJ writes as a negative number. The
            // adjustment is a distance on the page; the text matrix scales what TJ moves by the
            // horizontal scale, so the number is written unscaled.
            const long written = unscaled ? -adj : std::lround(static_cast<double>(-adj) / hs);
            at = put_adjustment(at, written);
            pending = 0;
            array.used = true;
        } else {
            pending = adj;
        }
        at = put_literal_character(at, ch);
    }
    *at++ = ')';
    array.body.resize(static_cast<std::size_t>(at - array.body.data()));
    return array;
}

Rotation rotation_of(std::int32_t tenthsOfDegree) {
    // Quarter turns exactly, so upright and rotated text get clean matrices.
    switch (((tenthsOfDegree % 3600) + 3600) % 3600) {
        case 0:
            return {1.0f, 0.0f};
        case 900:
            return {0.0f, 1.0f};
        case 1800:
            return {-1.0f, 0.0f};
        case 2700:
            return {0.0f, -1.0f};
        default:
            break;
    }
    const float angle = static_cast<float>(tenthsOfDegree) * TENTHS_TO_RADIANS;
    return {std::cos(angle), std::sin(angle)};
}

long text_extent(std::span<const std::uint8_t> characters, const spool::TextRecord& text,
                 float size, const int* widths, float horizontalScale) {
    long total = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        long advance = 0;
        if (text.hasWidths()) {
            advance = text.advance(i);
        } else if (widths != nullptr) {
            advance = trunc_long(
                widths[characters[i]] * static_cast<double>(size) * horizontalScale * 0.001 + 0.5);
        }
        total += advance + text.charExtra;
        if (characters[i] == text.breakChar) total += text.breakExtra;
    }
    return total;
}

spool::Rect text_box(const spool::TextRecord& text, long extent, Rotation rotation) {
    const double x = text.x, y = text.y, h = text.cellHeight;
    const long x2 = trunc_long(x + extent * static_cast<double>(rotation.cos) + h * rotation.sin);
    const long y2 = trunc_long(y - extent * static_cast<double>(rotation.sin) + h * rotation.cos);
    return spool::Rect{clamp32(std::min<long>(text.x, x2)), clamp32(std::min<long>(text.y, y2)),
                       clamp32(std::max<long>(text.x, x2)), clamp32(std::max<long>(text.y, y2))};
}

TextMatrix text_matrix(const spool::TextRecord& text, Rotation rotation, float horizontalScale,
                       bool syntheticItalic, float startShift) {
    const float k = syntheticItalic ? ITALIC_SHEAR : 0.0f;
    const float c = rotation.cos, s = rotation.sin;
    const float ascent = text.ascent;
    return TextMatrix{horizontalScale * c,
                      -horizontalScale * s,
                      k * c - s,
                      -c - k * s,
                      static_cast<float>(text.x) + startShift * c + ascent * s,
                      static_cast<float>(text.y) - startShift * s + ascent * c};
}

bool has_clip_rect(const spool::TextRecord& text) {
    return text.clip != spool::Rect{};
}

bool has_opaque_rect(const spool::TextRecord& text) {
    return text.opaque != spool::Rect{};
}

bool fills_opaque_rect(const spool::TextRecord& text) {
    return (text.options & spool::ETO_OPAQUE) != 0 && has_opaque_rect(text);
}

bool clips_to_opaque_rect(const spool::TextRecord& text) {
    return (text.options & spool::ETO_CLIPPED) != 0 && has_opaque_rect(text);
}

spool::Rect effective_clip(const spool::TextRecord& text) {
    constexpr std::int32_t LOW = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t HIGH = std::numeric_limits<std::int32_t>::max();
    const spool::Rect clip = has_clip_rect(text) ? text.clip : spool::Rect{LOW, LOW, HIGH, HIGH};
    if (clips_to_opaque_rect(text)) return rect_intersection(clip, text.opaque);
    return clip;
}

bool rect_overlaps(const spool::Rect& a, const spool::Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom &&
           a.left <= a.right && a.top <= a.bottom && b.left <= b.right && b.top <= b.bottom;
}

bool rect_contains(const spool::Rect& outer, const spool::Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

spool::Rect rect_intersection(const spool::Rect& a, const spool::Rect& b) {
    return spool::Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
}

}  // namespace printconv
