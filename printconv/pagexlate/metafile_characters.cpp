/*
 * Converts text and face names between the system code page, UTF-16 and UTF-8, keeping earlier
 * answers so that repeated bytes and faces skip the platform conversion.
 */
#include "printconv/pagexlate/metafile_characters.h"

#include "platform/codepage/codepage.h"

namespace printconv {

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

}  // namespace

std::u16string MetafileCharacters::to_utf16(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    to_utf16(bytes, units);
    return units;
}

void MetafileCharacters::to_utf16(std::span<const std::uint8_t> bytes, std::u16string& units) {
    units.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (!known_[byte]) {
            const char one = static_cast<char>(byte);
            const std::u16string alone = platform::system_to_utf16(std::string_view(&one, 1));
            units_[byte] = alone.size() == 1 ? alone[0] : REPLACEMENT;
            known_[byte] = true;
        }
        if (units_[byte] == REPLACEMENT) {
            // One such byte voids the units written so far: neighbouring bytes may form a
            // character together, so the whole text is converted and replaces them.
            units = platform::system_to_utf16(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
        }
        units[i] = units_[byte];
    }
}

// The flag tells an empty face from none asked for yet. The result refers to the member, so a call
// with another face changes the text behind it.
const std::string& MetafileCharacters::face_to_utf8(std::string_view face) {
    if (!haveUtf8_ || utf8Of_ != face) {
        utf8Of_.assign(face);
        utf8Face_ = platform::system_to_utf8(face);
        haveUtf8_ = true;
    }
    return utf8Face_;
}

const std::string& MetafileCharacters::face_to_system(std::string_view utf8) {
    if (!haveSystem_ || systemOf_ != utf8) {
        systemOf_.assign(utf8);
        systemFace_ = platform::utf8_to_system(utf8);
        haveSystem_ = true;
    }
    return systemFace_;
}

}  // namespace printconv
