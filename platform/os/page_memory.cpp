#include "platform/os/page_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <new>

namespace platform {

namespace {

constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void PageMemory::Unmap::operator()(std::uint8_t* bits) const {
    ::munmap(bits, size);
}

PageMemory::PageMemory(std::size_t size) {
    if (size == 0) return;
    const std::size_t mapped = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (mapped < size) throw std::bad_alloc();
    // One huge page more than needed, for the alignment; the ends beyond it are given back.
    void* area = ::mmap(nullptr, mapped + HUGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start) ::munmap(area, aligned - start);
    if (const std::size_t after = start + HUGE_PAGE - aligned; after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + mapped), after);
    auto* bits = reinterpret_cast<std::uint8_t*>(aligned);
    bits_ = std::unique_ptr<std::uint8_t[], Unmap>(bits, Unmap{mapped});
    size_ = mapped;
    // Where the system gives no huge pages the mapping keeps small ones.
    ::madvise(bits, mapped, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // A kernel without it leaves the pages to come on first touch; no memory for them is the
    // end of this buffer.
    if (::madvise(bits, mapped, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        bits_.reset();
        size_ = 0;
        throw std::bad_alloc();
    }
#endif
}

}  // namespace platform
