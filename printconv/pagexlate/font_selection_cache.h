#pragma once
// The job's earlier font selections for text records. An invoice sets hundreds of text records
// per page in the same few fonts; choosing one means realising the font, building its PDF name
// and looking it up among the writer's slots, which costs more than drawing the record. The
// outcome depends only on the record's font fields and on the writer's slots, which stay for the
// whole document, so a successful selection is kept and reused for the next record that asks
// for the same font.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printconv/spool/drawing_records.h"

struct PdfWriter;

namespace printconv {

class FontSelectionCache {
  public:
    // What a selection found: the writer's slot, the horizontal scale of the text and the styles
    // that must be simulated.
    struct Selection {
        std::int32_t slot = -1;
        float horizontalScale = 1.0f;
        bool syntheticItalic = false;
        bool syntheticBold = false;
    };

    // The kept selection for the record's font fields in this writer, or nullptr. Selections
    // belong to the writer whose slots they name: another writer finds none and starts afresh.
    const Selection* find(const PdfWriter* writer, const spool::TextRecord& text);
    // Keeps a successful selection for the record's font fields in this writer.
    void remember(const PdfWriter* writer, const spool::TextRecord& text,
                  const Selection& selection);

    std::size_t size() const { return entries_.size(); }

  private:
    // Damaged or unusual jobs may ask for many fonts; past this many the cache starts afresh, so
    // a lookup stays short and its memory bounded.
    static constexpr std::size_t MAX_SELECTIONS = 64;

    // Every field of the record that font selection reads.
    struct Key {
        std::int16_t cellHeight = 0;
        std::int16_t internalLeading = 0;
        std::int16_t averageWidth = 0;
        std::int16_t weight = 0;
        std::int16_t realizedWeight = 0;
        std::uint8_t italic = 0;
        std::uint8_t realizedItalic = 0;
        std::uint8_t charSet = 0;
        std::uint8_t pitchAndFamily = 0;
        std::string faceName;

        bool matches(const spool::TextRecord& text) const;
    };
    struct Entry {
        Key key;
        Selection selection;
    };

    const PdfWriter* writer_ = nullptr;
    std::vector<Entry> entries_;
    std::size_t last_ = 0;  // the entry found last: consecutive records mostly share a font
};

}  // namespace printconv
