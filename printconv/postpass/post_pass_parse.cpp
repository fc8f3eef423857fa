#include "printconv/postpass/post_pass_parse.h"

#include <string_view>

namespace printconv {
namespace {

using namespace std::string_view_literals;

// The longest key and the longest value of an image dictionary entry that are accepted.
constexpr std::size_t ENTRY_PART_LIMIT = 255;
// Digits of a decimal number that are accepted; more could overflow a long.
constexpr std::size_t DECIMAL_DIGITS_LIMIT = 18;
constexpr std::string_view INDEXED_PREFIX = "[/Indexed /DeviceRGB";

// A read position in the temporary file. Every read checks the bytes that exist; a failed read
// leaves the position where it was.
class Cursor {
  public:
    Cursor(std::span<const std::uint8_t> file, long offset) : file_(file), pos_(offset) {
        if (offset < 0 || static_cast<unsigned long>(offset) > file.size()) valid_ = false;
    }

    long position() const { return pos_; }
    bool valid() const { return valid_; }
    long remaining() const { return valid_ ? static_cast<long>(file_.size()) - pos_ : 0; }

    bool peek(char c) const { return remaining() > 0 && file_[pos_] == static_cast<uint8_t>(c); }

    bool literal(std::string_view text) {
        if (remaining() < static_cast<long>(text.size())) return false;
        if (text.compare(0, text.size(), view(pos_, text.size())) != 0) return false;
        pos_ += static_cast<long>(text.size());
        return true;
    }

    // An unsigned decimal number as the writer prints it with "%ld".
    std::optional<long> decimal() {
        long value = 0;
        long start = pos_;
        while (remaining() > 0 && file_[pos_] >= '0' && file_[pos_] <= '9') {
            if (pos_ - start >= static_cast<long>(DECIMAL_DIGITS_LIMIT)) {
                pos_ = start;
                return std::nullopt;
            }
            value = value * 10 + (file_[pos_] - '0');
            ++pos_;
        }
        if (pos_ == start) return std::nullopt;
        return value;
    }

    bool number(long expected) {
        long start = pos_;
        std::optional<long> value = decimal();
        if (value == expected) return true;
        pos_ = start;
        return false;
    }

    // The bytes up to the next line end (excluded), which is consumed; nullopt when no line end
    // comes within limit bytes.
    std::optional<std::string_view> line(std::size_t limit) {
        long end = pos_;
        while (end < static_cast<long>(file_.size()) && file_[end] != '\n') {
            if (static_cast<std::size_t>(end - pos_) >= limit) return std::nullopt;
            ++end;
        }
        if (!valid_ || end >= static_cast<long>(file_.size())) return std::nullopt;
        std::string_view text = view(pos_, static_cast<std::size_t>(end - pos_));
        pos_ = end + 1;
        return text;
    }

    bool skip(long count) {
        if (count < 0 || count > remaining()) return false;
        pos_ += count;
        return true;
    }

  private:
    std::string_view view(long offset, std::size_t count) const {
        return {reinterpret_cast<const char*>(file_.data()) + offset, count};
    }

    std::span<const std::uint8_t> file_;
    long pos_;
    bool valid_ = true;
};

// "N 0 obj\n" for the given object.
bool object_line(Cursor& in, long number) {
    return in.number(number) && in.literal(" 0 obj\n"sv);
}

// The length object "L 0 obj\n" value "\n" "endobj\n"; returns the value and, through end, the
// first byte after it.
std::optional<long> length_object(std::span<const std::uint8_t> file, ObjectPlace length,
                                  long& end) {
    Cursor in(file, length.offset);
    if (!in.valid() || !object_line(in, length.number)) return std::nullopt;
    std::optional<long> value = in.decimal();
    if (!value || !in.literal("\n"sv) || !in.literal("endobj\n"sv)) return std::nullopt;
    end = in.position();
    return value;
}

// A reference "%ld 0 R" to exactly the given object.
bool is_reference_to(std::string_view text, long number) {
    long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && i < DECIMAL_DIGITS_LIMIT && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return i > 0 && value == number && text.substr(i) == " 0 R"sv;
}

std::optional<long> parse_decimal(std::string_view text) {
    if (text.empty() || text.size() > DECIMAL_DIGITS_LIMIT) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// From "stream\n" on: the data whose length the length object gives, "endstream\n", "endobj\n",
// and the length object right after (so no byte between the two is lost by the rewrite).
std::optional<StreamPlace> stream_body(std::span<const std::uint8_t> file, Cursor& in,
                                       ObjectPlace length) {
    if (!in.literal(">>\n"sv) || !in.literal("stream\n"sv)) return std::nullopt;
    StreamPlace place;
    std::optional<long> dataLength = length_object(file, length, place.end);
    if (!dataLength) return std::nullopt;
    place.dataStart = in.position();
    place.dataLength = *dataLength;
    if (!in.skip(place.dataLength) || !in.literal("endstream\n"sv) || !in.literal("endobj\n"sv)) {
        return std::nullopt;
    }
    if (in.position() != length.offset) return std::nullopt;
    return place;
}

bool fits_bits(const ImageDescription& image, std::string_view colorSpace) {
    bool indexed = colorSpace.substr(0, INDEXED_PREFIX.size()) == INDEXED_PREFIX;
    switch (image.bitsPerComponent) {
        case 8:
            return colorSpace == "/DeviceRGB"sv || indexed;
        case 1:
            return colorSpace == "/DeviceGray"sv || indexed;
        case 4:
            return indexed;
        default:
            return false;
    }
}

}  // namespace

std::optional<StreamPlace> check_content_stream(std::span<const std::uint8_t> file,
                                                ObjectPlace stream, ObjectPlace length) {
    Cursor in(file, stream.offset);
    if (!in.valid() || !object_line(in, stream.number) || !in.literal("<</Length "sv) ||
        !in.number(length.number) || !in.literal(" 0 R\n"sv)) {
        return std::nullopt;
    }
    return stream_body(file, in, length);
}

std::optional<ImagePlace> check_image(std::span<const std::uint8_t> file, ObjectPlace stream,
                                      ObjectPlace length) {
    Cursor in(file, stream.offset);
    if (!in.valid() || !object_line(in, stream.number) || !in.literal("<<"sv)) {
        return std::nullopt;
    }
    ImagePlace place;
    ImageDescription& image = place.image;
    bool haveLength = false, haveType = false, haveSubtype = false, haveWidth = false,
         haveHeight = false, haveBits = false, haveColorSpace = false;
    // One entry per line: a key from the slash to the first blank, the blank, the value up to
    // the line end. The first line that is not an entry ends the dictionary.
    while (in.peek('/')) {
        std::optional<std::string_view> entry = in.line(2 * ENTRY_PART_LIMIT + 1);
        if (!entry) return std::nullopt;
        std::size_t blank = entry->find(' ');
        if (blank == std::string_view::npos || blank > ENTRY_PART_LIMIT ||
            entry->size() - blank - 1 > ENTRY_PART_LIMIT) {
            return std::nullopt;
        }
        std::string_view key = entry->substr(0, blank);
        std::string_view value = entry->substr(blank + 1);
        if (key == "/Length"sv) {
            if (!is_reference_to(value, length.number)) return std::nullopt;
            haveLength = true;
        } else if (key == "/Type"sv) {
            if (value != "/XObject"sv) return std::nullopt;
            haveType = true;
        } else if (key == "/Subtype"sv) {
            if (value != "/Image"sv) return std::nullopt;
            haveSubtype = true;
        } else if (key == "/Width"sv || key == "/Height"sv) {
            std::optional<long> n = parse_decimal(value);
            // An image without samples has nothing an encoder could take.
            if (!n || *n == 0) return std::nullopt;
            (key == "/Width"sv ? image.width : image.height) = *n;
            (key == "/Width"sv ? haveWidth : haveHeight) = true;
        } else if (key == "/BitsPerComponent"sv) {
            if (value == "8"sv) {
                image.bitsPerComponent = 8;
            } else if (value == "1"sv) {
                image.bitsPerComponent = 1;
            } else if (value == "4"sv) {
                image.bitsPerComponent = 4;
            } else {
                return std::nullopt;
            }
            haveBits = true;
        } else if (key == "/Filter"sv) {
            // Samples coded already: only the writer's JPEG form, which is kept as it stands.
            if (value != "[/DCTDecode]"sv) return std::nullopt;
            image.coded = true;
        } else if (key == "/ColorSpace"sv) {
            if (!haveBits) return std::nullopt;
            image.colorSpace.assign(value);
            image.indexed = value.substr(0, INDEXED_PREFIX.size()) == INDEXED_PREFIX;
            haveColorSpace = true;
        }
    }
    if (!(haveLength && haveType && haveSubtype && haveWidth && haveHeight && haveBits &&
          haveColorSpace)) {
        return std::nullopt;
    }
    // The bits per component must fit the colour space, whichever came first. A JPEG holds grey
    // or colour samples of 8 bits.
    if (image.coded ? image.bitsPerComponent != 8 || (image.colorSpace != "/DeviceRGB"sv &&
                                                      image.colorSpace != "/DeviceGray"sv)
                    : !fits_bits(image, image.colorSpace)) {
        return std::nullopt;
    }
    std::optional<StreamPlace> body = stream_body(file, in, length);
    if (!body) return std::nullopt;
    place.stream = *body;
    if (image.bitsPerComponent == 1 && sample_bytes(image) != place.stream.dataLength) {
        return std::nullopt;
    }
    return place;
}

std::optional<long> sample_bytes(const ImageDescription& image) {
    long components = (!image.indexed && image.colorSpace == "/DeviceRGB"sv) ? 3 : 1;
    long bits = 0, total = 0;
    if (__builtin_mul_overflow(image.width, components * image.bitsPerComponent, &bits)) {
        return std::nullopt;
    }
    long rowBytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (__builtin_mul_overflow(rowBytes, image.height, &total)) return std::nullopt;
    return total;
}

}  // namespace printconv
