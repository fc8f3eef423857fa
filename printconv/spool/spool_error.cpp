/*
 * Builds one message from offset and reason; the base class gets its text before reason is moved.
 */
#include "printconv/spool/spool_error.h"

#include <utility>

namespace printconv::spool {

SpoolFormatError::SpoolFormatError(std::size_t offset, std::string reason)
    : std::runtime_error("damaged spool file at offset " + std::to_string(offset) + ": " + reason),
      offset_(offset),
      reason_(std::move(reason)) {}

}  // namespace printconv::spool
