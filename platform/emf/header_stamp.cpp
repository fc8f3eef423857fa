// Stamping the reference device size into a metafile header.

#include "platform/emf/header_stamp.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/bytes/bytes.h"

namespace platform::emf {

namespace {

using platform::read_le;
using platform::store_le;

// Whether the micrometre extension is really there: the header is long enough and neither the
// description nor the pixel format lies where it would be.
bool has_micrometers(std::span<const std::uint8_t> header, std::uint32_t headerSize) {
    // Both the size the record claims and the bytes at hand must reach the full header, as the
    // reads below go up to its end.
    if (headerSize < HEADER_FULL_SIZE || header.size() < HEADER_FULL_SIZE) return false;
    const auto descriptionChars = *read_le<std::uint32_t>(header, header_offset::DESCRIPTION_CHARS);
    const auto descriptionOffset =
        *read_le<std::uint32_t>(header, header_offset::DESCRIPTION_OFFSET);
    const auto pixelFormatSize = *read_le<std::uint32_t>(header, header_offset::PIXEL_FORMAT_SIZE);
    const auto pixelFormatOffset =
        *read_le<std::uint32_t>(header, header_offset::PIXEL_FORMAT_OFFSET);
    // A block that is absent, with length 0, may have any offset. One that is present must start
    // at or beyond the full header, otherwise its own bytes fill the place of the micrometre
    // fields and stamping would overwrite them.
    return (descriptionChars == 0 || descriptionOffset >= HEADER_FULL_SIZE) &&
           (pixelFormatSize == 0 || pixelFormatOffset >= HEADER_FULL_SIZE);
}

// Checks the header at the start of bytes (at least HEADER_BASE_SIZE of them) and writes the
// sizes into it.
bool stamp_header(std::span<std::uint8_t> bytes, Size pixels, Size millimeters) {
    if (bytes.size() < HEADER_BASE_SIZE) return false;
    const auto type = *read_le<std::uint32_t>(bytes, 0);
    const auto size = *read_le<std::uint32_t>(bytes, 4);
    const auto signature = *read_le<std::uint32_t>(bytes, header_offset::SIGNATURE);
    // All checks come before the first store, so a refused buffer is left as it was.
    if (type != EMR_HEADER || size < HEADER_BASE_SIZE || signature != ENHMETA_SIGNATURE)
        return false;
    store_le(bytes, header_offset::DEVICE, pixels.cx);
    store_le(bytes, header_offset::DEVICE + 4, pixels.cy);
    store_le(bytes, header_offset::MILLIMETERS, millimeters.cx);
    store_le(bytes, header_offset::MILLIMETERS + 4, millimeters.cy);
    if (has_micrometers(bytes, size)) {
        // Widened to 64 bits before multiplying and then clamped: 320 mm gives 320000, while
        // 3000000 mm would pass the 32-bit range and is held at its maximum.
        auto micro = [](std::int32_t mm) {
            const std::int64_t um = std::int64_t{mm} * 1000;
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(um, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
        };
        store_le(bytes, header_offset::MICROMETERS, micro(millimeters.cx));
        store_le(bytes, header_offset::MICROMETERS + 4, micro(millimeters.cy));
    }
    return true;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool stamp_device_size(std::span<std::uint8_t> metafile, Size pixels, Size millimeters) {
    return stamp_header(metafile, pixels, millimeters);
}

bool stamp_device_size(const std::filesystem::path& path, Size pixels, Size millimeters) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    std::vector<std::uint8_t> header(HEADER_FULL_SIZE);
    // A file shorter than the full header shrinks the buffer to what was read, so the write below
    // never lengthens the file.
    header.resize(std::fread(header.data(), 1, header.size(), file.get()));
    if (!stamp_header(header, pixels, millimeters)) return false;
    // Going back to the start is needed for the overwrite, and C streams also require a reposition
    // between reading and writing.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file.get()) != header.size())
        return false;
    // Buffered bytes may reach the file only here, so the close result counts. Releasing the
    // pointer first keeps FileCloser from closing the file again.
    return std::fclose(file.release()) == 0;
}

}  // namespace platform::emf
