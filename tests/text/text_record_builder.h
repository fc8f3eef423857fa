#pragma once
// Text records built by hand for the translator tests: the record view points into storage the
// builder owns, as the real one points into the mapped spool file.

#include <cstdint>
#include <string>
#include <vector>

#include "printconv/spool/drawing_records.h"

namespace text_test {

class TextBuilder {
  public:
    TextBuilder(std::string characters, std::string face, std::int16_t cellHeight,
                std::int16_t internalLeading);
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    TextBuilder& advances(const std::vector<std::int16_t>& advances);
    TextBuilder& at(std::int16_t x, std::int16_t y);
    // The record view; valid while the builder lives.
    printconv::spool::TextRecord& record() { return record_; }

  private:
    std::string characters_;
    std::string face_;
    std::vector<std::uint8_t> advanceBytes_;
    printconv::spool::TextRecord record_;
};

}  // namespace text_test
