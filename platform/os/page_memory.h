#pragma once
// Big working buffers (a page bitmap, a page's coefficients): zeroed memory on whole huge pages,
// aligned, where the system gives them, with its pages present from the start. A 4 KiB page
// costs microseconds to fault in, and a buffer of a few MiB is thousands of them; one huge page
// holds a page bitmap at once and needs one translation for all of it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class PageMemory {
  public:
    PageMemory() = default;
    // At least size bytes, all zero; throws std::bad_alloc when there is no memory for them.
    explicit PageMemory(std::size_t size);

    std::uint8_t* data() const { return bits_.get(); }
    std::size_t size() const { return size_; }

  private:
    struct Unmap {
        Unmap() : size(0) {}
        explicit Unmap(std::size_t mapped) : size(mapped) {}
        std::size_t size;
        void operator()(std::uint8_t* bits) const;
    };
    std::unique_ptr<std::uint8_t[], Unmap> bits_;
    std::size_t size_ = 0;
};

}  // namespace platform
