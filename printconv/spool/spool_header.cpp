/*
 * Decodes the spool header, checks it and finds the names behind it, as three separate steps. The
 * caller passes the parsed header on to the other two, and neither step runs the other. The names
 * are views into the file's bytes, which must outlive them.
 */
#include "printconv/spool/spool_header.h"

#include <string>

#include "printconv/spool/field_reader.h"
#include "printconv/spool/spool_error.h"

namespace printconv::spool {

using detail::FieldReader;

SpoolHeader parse_spool_header(std::span<const std::uint8_t> bytes) {
    // With 50 bytes present, none of the fixed reads below can throw; the last one covers bytes 48
    // and 49.
    detail::require_size(bytes, SPOOL_HEADER_SIZE, 0, "spool header");
    const FieldReader r(bytes, 0);
    SpoolHeader h;
    h.magic = r.get<std::uint32_t>(0);
    h.streamVersion = r.get<std::uint32_t>(4);
    h.orientation = r.get<std::int16_t>(8);
    h.paperSize = r.get<std::int16_t>(10);
    h.pageWidth = r.get<std::uint32_t>(12);
    h.pageHeight = r.get<std::uint32_t>(16);
    h.printable = {r.get<std::int32_t>(20), r.get<std::int32_t>(24), r.get<std::int32_t>(28),
                   r.get<std::int32_t>(32)};
    h.resolution = r.get<std::int16_t>(36);
    h.reserved = r.get<std::uint32_t>(38);
    h.fileSize = r.get<std::uint32_t>(42);
    h.printerNameLength = r.get<std::uint16_t>(46);
    h.documentNameLength = r.get<std::uint16_t>(48);
    return h;
}

void check_spool_header(const SpoolHeader& header, std::uint64_t actualFileSize) {
    if (header.magic != SPOOL_MAGIC) throw SpoolFormatError(0, "wrong magic");
    if (header.fileSize != actualFileSize) {
        // 42 is the offset of the file size field, so the error points at the field and not at the
        // header's start.
        throw SpoolFormatError(42, "header gives file size " + std::to_string(header.fileSize) +
                                       ", file has " + std::to_string(actualFileSize) + " bytes");
    }
}

SpoolNames read_spool_names(std::span<const std::uint8_t> file, const SpoolHeader& header) {
    // This one check makes both subspans below valid. With name lengths 10 and 20, the file must
    // hold at least 50 + 10 + 20 = 80 bytes.
    if (file.size() < header.firstRecordOffset()) {
        throw SpoolFormatError(SPOOL_HEADER_SIZE,
                               "name fields (" + std::to_string(header.printerNameLength) + " + " +
                                   std::to_string(header.documentNameLength) +
                                   " bytes) reach past the end of the file");
    }
    const auto printerField = file.subspan(SPOOL_HEADER_SIZE, header.printerNameLength);
    const auto documentField =
        file.subspan(SPOOL_HEADER_SIZE + header.printerNameLength, header.documentNameLength);
    return {FieldReader::text_up_to_nul(printerField), FieldReader::text_up_to_nul(documentField)};
}

}  // namespace printconv::spool
