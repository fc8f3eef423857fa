#pragma once
// The 50-byte spool header and the two name fields behind it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "printconv/spool/spool_format.h"

namespace printconv::spool {

// An inclusive rectangle in device pixels (right and bottom belong to it).
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

struct SpoolHeader {
    std::uint32_t magic = SPOOL_MAGIC;
    std::uint32_t streamVersion = STREAM_VERSION_1_1;
    std::int16_t orientation = 1;  // device-mode orientation of the first page
    std::int16_t paperSize = 9;    // device-mode paper code of the first page
    std::uint32_t pageWidth = 0;   // device pixels
    std::uint32_t pageHeight = 0;
    Rect printable;               // from the physical page's top-left corner
    std::int16_t resolution = 0;  // dots per inch; also the print quality
    std::uint32_t reserved = 0;   // anything; never interpreted
    std::uint32_t fileSize = 0;
    std::uint16_t printerNameLength = 0;  // byte size of the printer name field
    std::uint16_t documentNameLength = 0;

    // Where the first record starts: right behind the two name fields.
    std::size_t firstRecordOffset() const {
        return SPOOL_HEADER_SIZE + printerNameLength + documentNameLength;
    }

    bool operator==(const SpoolHeader&) const = default;
};

// Decodes the header from the first 50 bytes; throws SpoolFormatError when fewer are given.
// Only decodes: the magic and size checks are check_spool_header's.
SpoolHeader parse_spool_header(std::span<const std::uint8_t> bytes);

// Throws SpoolFormatError unless the magic is right and the header's file size equals the
// file's actual size. The stream version is not checked: the converter treats every version
// other than 1.1 as 1.0.
void check_spool_header(const SpoolHeader& header, std::uint64_t actualFileSize);

// The names as the system code page bytes, each up to its NUL (a field without a NUL ends at
// its length), read in place from the file.
struct SpoolNames {
    std::string_view printerName;
    std::string_view documentName;
};

// Throws SpoolFormatError when the name fields reach past the end of the file.
SpoolNames read_spool_names(std::span<const std::uint8_t> file, const SpoolHeader& header);

}  // namespace printconv::spool
