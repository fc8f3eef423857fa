/*
 * Fills a text record from plain strings and numbers, with its views pointing at buffers kept
 * beside it, while chained calls set the position and the optional advances.
 */
#include "text_record_builder.h"

namespace text_test {

// The strings are moved into the members first, so that the character view set below points at
// storage that lives as long as the record.
TextBuilder::TextBuilder(std::string characters, std::string face, std::int16_t cellHeight,
                         std::int16_t internalLeading)
    : characters_(std::move(characters)), face_(std::move(face)) {
    record_.charCount = static_cast<std::uint16_t>(characters_.size());
    record_.characters = {reinterpret_cast<const std::uint8_t*>(characters_.data()),
                          characters_.size()};
    record_.faceName = face_;
    record_.cellHeight = cellHeight;
    record_.internalLeading = internalLeading;
    // Integer division drops the fraction: a cell height of 36 gives 144 / 5 = 28.
    record_.ascent = static_cast<std::int16_t>(cellHeight * 4 / 5);
    record_.weight = 400;
    record_.realizedWeight = 400;
    record_.clip = {0, 0, 30000, 30000};
    record_.opaque = {0, 0, 0, 0};
}

TextBuilder& TextBuilder::advances(const std::vector<std::int16_t>& advances) {
    advanceBytes_.clear();
    for (std::int16_t a : advances) {
        // Low byte first: an advance of 600 (0x0258) is stored as 58 02.
        advanceBytes_.push_back(static_cast<std::uint8_t>(a & 0xFF));
        advanceBytes_.push_back(static_cast<std::uint8_t>((a >> 8) & 0xFF));
    }
    // Set after the loop, since growing the vector can move its storage.
    record_.advanceBytes = advanceBytes_;
    record_.options |= printconv::spool::TEXT_HAS_WIDTHS;
    return *this;
}

TextBuilder& TextBuilder::at(std::int16_t x, std::int16_t y) {
    record_.x = x;
    record_.y = y;
    return *this;
}

}  // namespace text_test
