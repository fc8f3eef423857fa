#pragma once
// A JSON job description (tools/spoolgen/README.md) turned into the bytes of a spool file.

#include <cstdint>
#include <vector>

#include "json_values.h"

namespace spoolgen {

// Throws JobError for a description that cannot be written.
std::vector<std::uint8_t> build_spool_file(const json& job);

}  // namespace spoolgen
