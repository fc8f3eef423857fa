/*
 * Hands out command-line words from front to back and turns numeric ones into integers, accepting
 * a number only when the conversion uses up the whole word. A required word that is absent, a word
 * left over or a malformed number ends in a thrown AdminError, so callers have no error result to
 * check.
 */
#include "tools/brevilo-admin/admin_args.h"

#include <charconv>
#include <limits>

namespace brevilo_admin {

void usage_error(const std::string& message) {
    throw AdminError(EXIT_USAGE, message);
}

void failure(const std::string& message) {
    throw AdminError(EXIT_FAILURE_STATUS, message);
}

std::string Args::take(const char* what) {
    if (empty()) usage_error(std::string("missing ") + what);
    return words_[next_++];
}

bool Args::take_option(const char* option) {
    if (empty() || words_[next_] != option) return false;
    ++next_;
    return true;
}

void Args::expect_end() const {
    if (!empty()) usage_error("unexpected argument \"" + words_[next_] + "\"");
}

std::int32_t parse_int32(const std::string& text, const char* what) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A bare "0x" fails the size test and goes to the decimal branch, which stops at the x and
    // rejects it. "0xFFFFFFFF" gives -1, while "0x100000000" overflows 32 bits and is malformed.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t bits = 0;
        auto [ptr, ec] = std::from_chars(begin + 2, end, bits, 16);
        if (ec == std::errc() && ptr == end) return static_cast<std::int32_t>(bits);
    } else {
        std::int32_t value = 0;
        auto [ptr, ec] = std::from_chars(begin, end, value, 10);
        if (ec == std::errc() && ptr == end && !text.empty()) return value;
    }
    usage_error(std::string("malformed ") + what + " \"" + text +
                "\" (expected a signed 32-bit number)");
}

std::int16_t parse_int16(const std::string& text, const char* what) {
    std::int16_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // "40000" sets ec because it is out of range; "12a" converts but leaves ptr before the a.
    if (ec != std::errc() || ptr != end || text.empty()) {
        usage_error(std::string("malformed ") + what + " \"" + text +
                    "\" (expected a number from -32768 to 32767)");
    }
    return value;
}

}  // namespace brevilo_admin
