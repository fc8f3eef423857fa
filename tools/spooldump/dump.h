#pragma once
// The readable form of a spool file: header, names and every record, field by field.

#include <cstdint>
#include <cstdio>
#include <span>

namespace spooldump {

// Writes the dump of file to out. On a damaged file it writes what it could read, then a line
// "error at offset N: reason". Returns 0 for a sound file, 1 otherwise.
int dump_spool_file(std::span<const std::uint8_t> file, std::FILE* out);

}  // namespace spooldump
