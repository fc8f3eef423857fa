#pragma once
// Reading a file mapping once, front to back: the pages behind the reader are handed back to the
// kernel as the reader moves on, so a job's resident memory stays flat however long the file.
//
// The mappings are read-only and private, so a handed-back page still holds the file's bytes: if
// it is read again (a held-back record, a parser looking back), the kernel brings it back from
// the file. Handing pages back changes how much memory a read costs, never what it reads.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class ReadBehind {
  public:
    // Pages are handed back in steps of at least this many bytes: each step is one system call.
    static constexpr std::size_t STEP = 1u << 20;

    // Tells the kernel that the mapping will be read front to back (more read-ahead).
    explicit ReadBehind(std::span<const std::uint8_t> mapped);

    // Everything before offset has been read: whole pages before it that were not handed back yet
    // are, once at least STEP bytes of them have gathered (or always, with force).
    void done_up_to(std::size_t offset, bool force = false);

    // Bytes handed back so far (from the start of the mapping).
    std::size_t released() const { return released_; }

  private:
    std::span<const std::uint8_t> mapped_;
    std::size_t released_ = 0;
};

}  // namespace platform
