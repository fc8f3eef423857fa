// libFuzzer target for the post-pass's reader of the temporary PDF. The input's first four bytes
// choose the places the walk would give the checks: the length object's offset (two bytes,
// little-endian) and the numbers of the stream object (at offset 0) and of the length object. The
// rest is the file, copied into a buffer of its exact size so that any read past it is caught.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "printconv/postpass/post_pass_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::vector<std::uint8_t> file(data + 4, data + size);
    printconv::ObjectPlace stream{data[2], 0};
    printconv::ObjectPlace length{data[3], data[0] | (data[1] << 8)};
    printconv::check_content_stream(file, stream, length);
    if (std::optional<printconv::ImagePlace> image = printconv::check_image(file, stream, length)) {
        printconv::sample_bytes(image->image);
    }
    return 0;
}
