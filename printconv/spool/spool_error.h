#pragma once
// The one error of the spool reader: the bytes do not hold what the format promises.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace printconv::spool {

class SpoolFormatError : public std::runtime_error {
  public:
    // offset: the byte offset in the spool file where the fault was found.
    SpoolFormatError(std::size_t offset, std::string reason);

    std::size_t offset() const noexcept { return offset_; }
    const std::string& reason() const noexcept { return reason_; }

  private:
    std::size_t offset_;
    std::string reason_;
};

}  // namespace printconv::spool
