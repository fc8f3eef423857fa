#pragma once
// Which text of the document can stay text: the PDF font's name is mapped to the face name a
// Windows application would have printed with, and that face must be one the system has
// installed as a TrueType font (the standard PDF fonts count as Arial, Times New Roman and
// Courier New, which the system's aliases resolve). The metrics a driver reports with a text
// call (ascent, internal leading) come from the installed font at the size in question.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/gdi/font.h"

namespace pdf2spool {

struct FaceChoice {
    std::string face;  // the Windows face name
    bool bold = false;
    bool italic = false;
};

// The face for a PDF font name (subset prefix and style words taken off); `bold` and `italic`
// are MuPDF's reading of the font's flags. nullopt when no installed TrueType face fits.
class FaceMapper {
  public:
    std::optional<FaceChoice> choose(std::string_view pdfFontName, bool bold, bool italic);

  private:
    std::optional<std::string> installed_family(const std::string& compactName);
    std::map<std::string, std::optional<FaceChoice>> byName_;
    std::map<std::string, std::optional<std::string>> families_;
};

// An installed font at one em size, as the driver would have realised it.
struct RealisedFace {
    std::unique_ptr<platform::Font> font;
    std::int16_t ascent = 0;
    std::int16_t internalLeading = 0;
    std::int16_t weight = 400;
    bool italic = false;
};

class FaceCache {
  public:
    // nullptr when the font cannot be realised or is not TrueType.
    const RealisedFace* get(const FaceChoice& face, int emPixels);

  private:
    std::map<std::tuple<std::string, bool, bool, int>, std::unique_ptr<RealisedFace>> faces_;
};

// The system code page, byte by Unicode character: 0 where the code page has no byte for it (or
// it is a control character).
class CodePageTable {
  public:
    CodePageTable();
    std::uint8_t byte_for(int unicode) const {
        return unicode > 0 && unicode < 0x10000 ? table_[static_cast<std::size_t>(unicode)] : 0;
    }

  private:
    std::array<std::uint8_t, 0x10000> table_{};
};

}  // namespace pdf2spool
