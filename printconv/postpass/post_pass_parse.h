#pragma once
// Reading the writer's temporary PDF back: the post-pass recognises content streams and image
// XObjects only in the exact form the writer produces, and every offset and length it reads is
// checked against the bytes that exist. Anything else is "not the expected form" (nullopt), and
// the caller copies it unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace printconv {

// An object of the temporary file: its number and the offset of its "N 0 obj" line.
struct ObjectPlace {
    long number = 0;
    long offset = 0;
};

// Where a checked stream object's data lie, and where copying resumes after the stream object and
// its length object.
struct StreamPlace {
    long dataStart = 0;
    long dataLength = 0;
    long end = 0;  // first byte after the length object
};

struct ImageDescription {
    long width = 0;
    long height = 0;
    int bitsPerComponent = 0;
    std::string colorSpace;  // the value text exactly as read
    bool indexed = false;    // "[/Indexed /DeviceRGB ..."
    bool coded = false;      // "/Filter [/DCTDecode]": a JPEG, copied as it stands
};

struct ImagePlace {
    ImageDescription image;
    StreamPlace stream;
};

// A content stream: "N 0 obj\n<</Length L 0 R\n>>\nstream\n" data "endstream\nendobj\n", with L the
// object right after it in file order.
std::optional<StreamPlace> check_content_stream(std::span<const std::uint8_t> file,
                                                ObjectPlace stream, ObjectPlace length);

// An image XObject of the writer's raw form whose samples the post-pass can re-encode, or of its
// JPEG form, whose data stays as it is.
std::optional<ImagePlace> check_image(std::span<const std::uint8_t> file, ObjectPlace stream,
                                      ObjectPlace length);

// The byte count of an image's samples: rows of whole bytes, one or three components (three for a
// plain "/DeviceRGB"), no padding. nullopt when the count would not fit a long.
std::optional<long> sample_bytes(const ImageDescription& image);

}  // namespace printconv
