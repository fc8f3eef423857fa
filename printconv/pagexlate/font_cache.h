#pragma once
// The fonts a job has realised, by request. Realising a font searches the installed fonts and maps
// and measures a font file, which costs far more than the text record that asks for it, while an
// invoice asks for the same few fonts on every line.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/gdi/font.h"

namespace printconv {

class FontCache {
  public:
    // The font realised for the request, realised on first use; nullptr when no font can be
    // loaded (remembered as well, so a missing face is not searched for on every record). The
    // pointer stays valid until the next call.
    const platform::Font* realise(const platform::LogicalFont& request);

    std::size_t size() const { return fonts_.size(); }

    // platform::face_is_truetype, asked once per face name for the job: the answer comes from a
    // search of the installed fonts that costs more than the text record that asks.
    std::optional<bool> face_is_truetype(std::string_view faceName);

  private:
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           bool, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                           std::uint8_t, std::string>;
    // Damaged or unusual jobs may ask for many sizes; past this many the cache starts afresh, so
    // its memory stays bounded.
    static constexpr std::size_t MAX_FONTS = 128;

    std::map<Key, std::unique_ptr<platform::Font>> fonts_;
    std::map<std::string, std::optional<bool>, std::less<>> trueTypeFaces_;
};

// The font for the request, from the cache when there is one; otherwise realised into `owned`.
const platform::Font* realise_font(FontCache* cache, const platform::LogicalFont& request,
                                   std::unique_ptr<platform::Font>& owned);

}  // namespace printconv
