#pragma once
// The system code page's characters for the page metafile's text, which the recorder takes in
// UTF-16 and face names in UTF-8. A conversion per text record costs more than the record; where
// the code page converts byte by byte, each byte's character is looked up once per job instead.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace printconv {

class MetafileCharacters {
  public:
    // platform::system_to_utf16, the same units: by the bytes' own characters when each byte of
    // the text converts alone to one character (as in every single-byte code page); through a
    // conversion of the whole text otherwise (a byte that converts to nothing, to more than one
    // unit, or to the replacement character, as the lead byte of a multi-byte code set does).
    std::u16string to_utf16(std::span<const std::uint8_t> bytes);
    // The same into units, whose room is used again.
    void to_utf16(std::span<const std::uint8_t> bytes, std::u16string& units);

    // platform::system_to_utf8 and utf8_to_system for face names, the last answer of each kept:
    // the face of one text record is mostly the face of the one before.
    const std::string& face_to_utf8(std::string_view face);
    const std::string& face_to_system(std::string_view utf8);

  private:
    // Each byte's character once asked for; REPLACEMENT where the byte alone converts to
    // anything but one character (the whole text is converted then).
    std::array<char16_t, 256> units_{};
    std::array<bool, 256> known_{};

    std::string utf8Of_, utf8Face_;
    std::string systemOf_, systemFace_;
    bool haveUtf8_ = false, haveSystem_ = false;
};

}  // namespace printconv
