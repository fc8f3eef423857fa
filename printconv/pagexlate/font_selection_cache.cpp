/*
 * Keeps font selections in a flat list that is searched from front to back, after a first try at
 * the entry found or added last. Entries count only for the writer they were made with: find
 * answers nothing for another one, and remember empties the list when the writer changes. Because
 * remember appends without looking for an equal key, it belongs after a miss in find.
 */
#include "printconv/pagexlate/font_selection_cache.h"

#include <utility>

namespace printconv {

bool FontSelectionCache::Key::matches(const spool::TextRecord& text) const {
    return cellHeight == text.cellHeight && internalLeading == text.internalLeading &&
           averageWidth == text.averageWidth && weight == text.weight &&
           realizedWeight == text.realizedWeight && italic == text.italic &&
           realizedItalic == text.realizedItalic && charSet == text.charSet &&
           pitchAndFamily == text.pitchAndFamily && faceName == text.faceName;
}

const FontSelectionCache::Selection* FontSelectionCache::find(const PdfWriter* writer,
                                                              const spool::TextRecord& text) {
    if (writer != writer_) return nullptr;
    // The size test covers the empty list, where last_ is 0 but names no entry.
    if (last_ < entries_.size() && entries_[last_].key.matches(text)) {
        return &entries_[last_].selection;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key.matches(text)) {
            last_ = i;
            return &entries_[i].selection;
        }
    }
    return nullptr;
}

void FontSelectionCache::remember(const PdfWriter* writer, const spool::TextRecord& text,
                                  const Selection& selection) {
    // With 64 entries kept, the next one empties the list and becomes entry 0. Clearing, like the
    // push_back below, ends the life of pointers that find returned, so none may be held across
    // this call or passed in as the selection.
    if (writer != writer_ || entries_.size() >= MAX_SELECTIONS) entries_.clear();
    writer_ = writer;
    Key key{text.cellHeight,     text.internalLeading,
            text.averageWidth,   text.weight,
            text.realizedWeight, text.italic,
            text.realizedItalic, text.charSet,
            text.pitchAndFamily, std::string(text.faceName)};
    entries_.push_back(Entry{std::move(key), selection});
    last_ = entries_.size() - 1;
}

}  // namespace printconv
