#include "platform/file/read_behind.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

std::uintptr_t page_size() {
    static const std::uintptr_t size = [] {
        long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::uintptr_t>(value) : std::uintptr_t{4096};
    }();
    return size;
}

// The page-aligned part of [begin, end): mmap places mappings on page boundaries, but a span may
// start inside one.
void advise(const std::uint8_t* begin, const std::uint8_t* end, int advice) {
    const std::uintptr_t page = page_size();
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first) {
        // Advice only: a refusal changes nothing that the reader sees.
        ::madvise(reinterpret_cast<void*>(first), last - first, advice);
    }
}

}  // namespace

ReadBehind::ReadBehind(std::span<const std::uint8_t> mapped) : mapped_(mapped) {
    if (!mapped_.empty()) {
        advise(mapped_.data(), mapped_.data() + mapped_.size(), MADV_SEQUENTIAL);
    }
}

void ReadBehind::done_up_to(std::size_t offset, bool force) {
    offset = std::min(offset, mapped_.size());
    if (offset <= released_ || (!force && offset - released_ < STEP)) return;
    advise(mapped_.data() + released_, mapped_.data() + offset, MADV_DONTNEED);
    // Only whole pages went; the rest of the last page is handed back with the next step.
    const std::uintptr_t page = page_size();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped_.data());
    const auto end = (base + offset) & ~(page - 1);
    if (end > base + released_) released_ = end - base;
}

}  // namespace platform
