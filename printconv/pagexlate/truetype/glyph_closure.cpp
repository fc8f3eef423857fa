/*
 * Finds the glyphs a font subset has to keep: glyph 0, the glyphs of the used codes and the
 * components that composites among them refer to, at any level. A depth-first walk marks a state
 * per glyph, and the result is one flag per glyph number. Damage anywhere in the walk gives
 * nullopt instead of a partial set.
 */
#include "printconv/pagexlate/truetype/glyph_closure.h"

#include "printconv/pagexlate/truetype/big_endian.h"

namespace printconv {
namespace {

constexpr std::uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr std::uint16_t WE_HAVE_A_SCALE = 0x0008;
constexpr std::uint16_t MORE_COMPONENTS = 0x0020;
constexpr std::uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr std::uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;
constexpr std::size_t GLYPH_HEADER_SIZE = 10;

class GlyphCollector {
  public:
    GlyphCollector(const TrueTypeFont& font, std::uint16_t numGlyphs, int maxDepth)
        : font_(font), state_(numGlyphs, State::UNSEEN), maxDepth_(maxDepth) {}

    // Adds the glyph and, for a composite, its components; false on damage.
    bool add(std::uint16_t glyph, int depth) {
        // A number past the font's glyph count is skipped, not treated as damage, and gets no
        // flag.
        if (glyph >= state_.size()) return true;
        if (state_[glyph] == State::KEPT) return true;
        // A glyph still being walked is one of its own components: the walk would never end.
        if (state_[glyph] == State::WALKING) return false;
        // Tested after KEPT, so a finished glyph is accepted at any depth. With maxDepth_ 1, a new
        // glyph at depth 1 passes and one at depth 2 fails.
        if (depth > maxDepth_) return false;
        auto data = glyph_bytes(font_, glyph);
        if (!data) return false;
        if (data->empty()) {
            state_[glyph] = State::KEPT;
            return true;
        }
        if (data->size() < GLYPH_HEADER_SIZE) return false;
        // The size test above makes this dereference safe. A negative contour count marks a
        // composite.
        if (*read_be<std::int16_t>(*data, 0) >= 0) {
            state_[glyph] = State::KEPT;
            return true;
        }
        state_[glyph] = State::WALKING;
        if (!add_components(*data, depth)) return false;
        state_[glyph] = State::KEPT;
        return true;
    }

    std::vector<bool> kept() const {
        std::vector<bool> result(state_.size());
        for (std::size_t g = 0; g < state_.size(); ++g)
            result[g] = state_[g] == State::KEPT;
        return result;
    }

  private:
    enum class State : std::uint8_t { UNSEEN, WALKING, KEPT };

    bool add_components(std::span<const std::uint8_t> data, int depth) {
        std::size_t position = GLYPH_HEADER_SIZE;
        for (;;) {
            auto flags = read_be<std::uint16_t>(data, position);
            auto component = read_be<std::uint16_t>(data, position + 2);
            if (!flags || !component) return false;
            // Flags 0x0029 (words, scale, more) take 4 + 4 + 2 bytes, so the first component moves
            // position from 10 to 20.
            position += 4 + ((*flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2);
            if (*flags & WE_HAVE_A_SCALE) {
                position += 2;
            } else if (*flags & WE_HAVE_AN_X_AND_Y_SCALE) {
                position += 4;
            } else if (*flags & WE_HAVE_A_TWO_BY_TWO) {
                position += 8;
            }
            // The arguments are skipped unread, so this catches a record cut short inside them;
            // ending exactly at the end is fine.
            if (position > data.size()) return false;
            if (!add(*component, depth + 1)) return false;
            if (!(*flags & MORE_COMPONENTS)) return true;
        }
    }

    const TrueTypeFont& font_;
    std::vector<State> state_;
    int maxDepth_;
};

}  // namespace

std::optional<std::vector<bool>> collect_subset_glyphs(const TrueTypeFont& font,
                                                       std::uint16_t numGlyphs,
                                                       std::span<const std::uint16_t> usedCodes,
                                                       int maxDepth) {
    GlyphCollector collector(font, numGlyphs, maxDepth);
    // Glyph 0 is always written, so a composite .notdef keeps its components too.
    if (!collector.add(0, 0)) return std::nullopt;
    for (std::uint16_t code : usedCodes) {
        const std::uint16_t glyph = glyph_for_code(font, code);
        // Codes that map to glyph 0 need no walk, as it was added first.
        if (glyph != 0 && !collector.add(glyph, 0)) return std::nullopt;
    }
    return collector.kept();
}

}  // namespace printconv
