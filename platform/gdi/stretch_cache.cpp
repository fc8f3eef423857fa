// The player's kept stretched bitmaps.

#include "platform/gdi/stretch_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::player {

namespace {

bool same_bytes(const std::vector<std::uint8_t>& kept, std::span<const std::uint8_t> bytes) {
    // An empty vector may hand out a null pointer, which memcmp must not get even for zero bytes.
    return kept.size() == bytes.size() &&
           (bytes.empty() || std::memcmp(kept.data(), bytes.data(), bytes.size()) == 0);
}

}  // namespace

const StretchedBitmap* StretchCache::find(const StretchKey& key, std::span<const std::uint8_t> info,
                                          std::span<const std::uint8_t> bits) const {
    for (const StretchedBitmap& entry : entries_) {
        if (entry.key == key && same_bytes(entry.info, info) && same_bytes(entry.bits, bits))
            return &entry;
    }
    return nullptr;
}

const StretchedBitmap& StretchCache::keep(StretchedBitmap&& entry) {
    // Measured before the move, which may leave the entry's vectors empty.
    const std::size_t size = bytes_of(entry);
    if (!keepable(size)) {
        passing_ = std::move(entry);
        return passing_;
    }
    // The size passed keepable, so this ends at the latest with no entries and bytes_ at 0. With
    // 20 MiB kept, a 6 MiB entry would make 26 of the 24 allowed, so the front entry goes first.
    while (!entries_.empty() && (entries_.size() >= CAPACITY || bytes_ + size > BUDGET_BYTES)) {
        bytes_ -= bytes_of(entries_.front());
        entries_.erase(entries_.begin());
    }
    bytes_ += size;
    entries_.push_back(std::move(entry));
    return entries_.back();
}

}  // namespace platform::player
