#pragma once
// Font records (type 8): a font program that travels with the job, under a face name of the
// job's own, and the characters each of its codes stands for. A driver that meets a font the
// printer side cannot have puts it into the spool file, anywhere before the end record (it
// knows a document's glyphs only at the end); the reader takes every font record before it
// draws a page. The text records name that face, with the symbol character set, so that their
// bytes are the program's own codes.
//
// Payload (little-endian, after the record head):
//   0  face name, 32 bytes, system code page, NUL-padded (at most 31 bytes of name)
//  32  u32 program format (FONT_PROGRAM_TRUETYPE)
//  36  u32 program size
//  40  u32 number of character entries
//  44  the program's bytes, then the entries: u8 code, u8 unit count (1..8), that many u16
//      UTF-16 units. A code without an entry stands for no known character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printconv/spool/record_cursor.h"

namespace printconv::spool {

constexpr std::uint32_t RECORD_FONT = 8;
constexpr std::uint32_t FONT_PROGRAM_TRUETYPE = 1;
constexpr std::size_t FONT_RECORD_FIXED_SIZE = 44;
constexpr std::size_t FONT_TEXT_MAX_UNITS = 8;

struct FontRecord {
    std::string faceName;                    // system code page, at most 31 bytes
    std::uint32_t format = FONT_PROGRAM_TRUETYPE;
    std::span<const std::uint8_t> program;  // a view into the record (or the writer's data)
    std::array<std::u16string, 256> characters;  // by code; empty where unknown
};

// Throws SpoolFormatError when the record is short, its program or an entry reaches past it, an
// entry has no units or more than FONT_TEXT_MAX_UNITS, or the face name is empty. The program
// itself is not looked at.
FontRecord parse_font_record(const Record& record);

// The payload of a font record; characters longer than FONT_TEXT_MAX_UNITS are cut there, and a
// face name longer than 31 bytes is cut to 31.
std::vector<std::uint8_t> encode_font_record(const FontRecord& font);

}  // namespace printconv::spool
