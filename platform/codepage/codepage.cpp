#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_database.h"

namespace platform {
namespace {

constexpr const char* DEFAULT_CODE_PAGE = "WINDOWS-1252";

// An iconv descriptor, closed on destruction.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv() {
        if (valid()) ::iconv_close(cd_);
    }
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// The descriptor for a pair of code sets, opened once per thread and kept: opening one loads
// the conversion modules, which costs far more than converting the short texts of a record.
// nullptr when iconv does not know the pair.
Iconv* cached_descriptor(const char* to, const char* from) {
    struct Entry {
        std::string to;
        std::string from;
        std::unique_ptr<Iconv> cd;
    };
    constexpr std::size_t CAPACITY = 8;  // a job uses two or three pairs
    thread_local std::vector<Entry> cache;
    for (Entry& entry : cache) {
        if (entry.to == to && entry.from == from) return entry.cd.get();
    }
    auto cd = std::make_unique<Iconv>(to, from);
    if (!cd->valid()) return nullptr;
    if (cache.size() >= CAPACITY) cache.erase(cache.begin());
    cache.push_back(Entry{to, from, std::move(cd)});
    return cache.back().cd.get();
}

// Length of the input unit that failed to convert, so it can be stepped over as one piece.
using Skipper = std::size_t (*)(const char* in, std::size_t left);

std::size_t skip_one_byte(const char*, std::size_t) {
    return 1;
}

// A whole UTF-8 sequence when the lead byte announces one that is there; otherwise one byte.
std::size_t skip_utf8_sequence(const char* in, std::size_t left) {
    auto lead = static_cast<unsigned char>(in[0]);
    std::size_t len = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 1;
    if (len > left) return 1;
    for (std::size_t i = 1; i < len; ++i) {
        if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

// A surrogate pair as one unit, any other 16-bit unit alone.
std::size_t skip_utf16le_unit(const char* in, std::size_t left) {
    if (left < 2) return left;
    auto unit = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(in[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(in[at + 1])) << 8;
    };
    if (left >= 4 && unit(0) >= 0xD800 && unit(0) < 0xDC00 && unit(2) >= 0xDC00 &&
        unit(2) < 0xE000) {
        return 4;
    }
    return 2;
}

// Converts, writing `replacement` for every unit that cannot be converted, so nothing is lost
// without a trace. Throws std::invalid_argument when iconv knows neither code set pair.
std::string convert(std::string_view input, const char* to, const char* from,
                    std::string_view replacement, Skipper skip) {
    Iconv* descriptor = cached_descriptor(to, from);
    if (descriptor == nullptr) {
        throw std::invalid_argument(std::string("unknown code set: ") + from + " -> " + to);
    }
    const Iconv& cd = *descriptor;
    // From the initial state, whatever an earlier conversion left.
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(input.size() * 2 + 8);
    char buffer[1024];
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = ::iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        if (err == EILSEQ || err == EINVAL) {
            // EINVAL: an incomplete sequence at the end, which cannot be completed any more.
            std::size_t n = err == EINVAL ? inLeft : skip(in, inLeft);
            out.append(replacement);
            in += n;
            inLeft -= n;
            continue;
        }
        break;
    }
    // Flush any shift state (none for the code sets in use, but cheap to be correct).
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return out;
}

constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view UTF16LE_REPLACEMENT = "\xFD\xFF";
constexpr char16_t REPLACEMENT_CHARACTER = 0xFFFD;

// Windows-1252 into Unicode by table: the default code page needs no conversion modules, whose
// loading costs a start more than every conversion of a job. Bytes below 0x80 and from 0xA0 on
// are their own code points; 0x80..0x9F below (0: undefined, converted as iconv does it, to
// the replacement character). The codepage tests hold this against iconv for every byte.
// Eight bytes a row.
// clang-format off
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
// clang-format on

bool is_windows_1252(std::string_view codeSet) {
    auto same = [codeSet](std::string_view name) {
        return codeSet.size() == name.size() &&
               std::equal(codeSet.begin(), codeSet.end(), name.begin(), [](char a, char b) {
                   return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
               });
    };
    return same(DEFAULT_CODE_PAGE) || same("CP1252");
}

char16_t windows_1252_character(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const char16_t character = WINDOWS_1252_HIGH[byte - 0x80];
    return character != 0 ? character : REPLACEMENT_CHARACTER;
}

std::u16string windows_1252_to_utf16(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = windows_1252_character(static_cast<unsigned char>(bytes[i]));
    return text;
}

// Every character of the table lies in the Basic Multilingual Plane: at most three bytes.
std::string windows_1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const char16_t c = windows_1252_character(static_cast<unsigned char>(byte));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf16le_to_u16(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

std::string u16_to_utf16le(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

}  // namespace

std::string system_code_page() {
    std::shared_ptr<RegistryDatabase> db = registry_database();
    if (db) {
        std::lock_guard lock(db->mutex());
        if (db->code_page_memo()) return *db->code_page_memo();
    }
    std::string codePage = DEFAULT_CODE_PAGE;
    std::optional<std::string> configured = profile_string("System", "CodePage");
    if (configured && !configured->empty()) {
        // Only a code set iconv converts both ways is taken; anything else keeps the default.
        Iconv toUtf8("UTF-8", configured->c_str());
        Iconv fromUtf8(configured->c_str(), "UTF-8");
        if (toUtf8.valid() && fromUtf8.valid()) codePage = *configured;
    }
    if (db) {
        std::lock_guard lock(db->mutex());
        db->code_page_memo() = codePage;
    }
    return codePage;
}

std::string convert_to_utf8(std::string_view bytes, const std::string& codeSet) {
    if (is_windows_1252(codeSet)) return windows_1252_to_utf8(bytes);
    return convert(bytes, "UTF-8", codeSet.c_str(), UTF8_REPLACEMENT, skip_one_byte);
}

std::string convert_from_utf8(std::string_view utf8, const std::string& codeSet) {
    return convert(utf8, codeSet.c_str(), "UTF-8", "?", skip_utf8_sequence);
}

std::string system_to_utf8(std::string_view bytes) {
    return convert_to_utf8(bytes, system_code_page());
}

std::string utf8_to_system(std::string_view utf8) {
    return convert_from_utf8(utf8, system_code_page());
}

std::u16string system_to_utf16(std::string_view bytes) {
    const std::string codePage = system_code_page();
    if (is_windows_1252(codePage)) return windows_1252_to_utf16(bytes);
    return utf16le_to_u16(
        convert(bytes, "UTF-16LE", codePage.c_str(), UTF16LE_REPLACEMENT, skip_one_byte));
}

std::string utf16_to_system(std::u16string_view text) {
    return convert(u16_to_utf16le(text), system_code_page().c_str(), "UTF-16LE", "?",
                   skip_utf16le_unit);
}

}  // namespace platform
