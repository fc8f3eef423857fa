#pragma once
// Fonts of the graphics engine: a logical font (what an application asks for) realised as an
// installed font file, with the metrics the converter measures text by.
//
// Realising a font goes through fontconfig's matching, which applies the system's aliases, so a
// request for "Arial" gets Liberation Sans where that is what the system offers in its place, as
// the graphics engine would substitute a similar face. FreeType reads the metrics from the font
// file that was chosen. Sizes follow the engine's rule: a positive height is the cell height
// (ascent + descent of the font's Windows metrics), a negative one the character (em) height, in
// device pixels; 0 asks for the default size.
//
// Whether a face is installed at all, under exactly its name, is a different question
// (face_is_truetype): it uses no aliases.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file.h"

namespace platform {

// Character sets of a logical font, numbered as the engine numbers them.
constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;

constexpr std::int32_t FW_NORMAL = 400;
constexpr std::int32_t FW_BOLD = 700;

// Style selection bits of the font's OS/2 table.
constexpr std::uint16_t FS_SELECTION_ITALIC = 0x0001;
constexpr std::uint16_t FS_SELECTION_BOLD = 0x0020;

// What an application asks for (LOGFONT). The face name is in the system code page.
struct LogicalFont {
    std::int32_t height = 0;      // > 0 cell height, < 0 character height, 0 default; device pixels
    std::int32_t width = 0;       // requested average width; 0 = natural (not used for matching)
    std::int32_t escapement = 0;  // tenths of a degree
    std::int32_t orientation = 0;  // tenths of a degree
    std::int32_t weight = 0;       // 0 = FW_NORMAL
    bool italic = false;
    std::uint8_t charSet = DEFAULT_CHARSET;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;  // family bits 0x10 roman, 0x20 swiss, 0x30 modern, ...
    std::string faceName;
};

// Text metrics of the realised font at the requested size (TEXTMETRIC), in device pixels.
struct TextMetrics {
    std::int32_t height = 0;  // ascent + descent
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t internalLeading = 0;  // height - em size
    std::int32_t aveCharWidth = 0;
    std::int32_t weight = FW_NORMAL;  // of the realised font
    bool italic = false;              // of the realised font
};

// The part of the outline metrics (OUTLINETEXTMETRIC) that the converter reads.
struct OutlineMetrics {
    std::uint16_t fsSelection = 0;  // FS_SELECTION_* bits
    std::int32_t aveCharWidth = 0;  // device pixels at the requested size
    std::uint32_t emSquare = 0;     // font units per em
};

// A realised font. Owns its FreeType face; not shared between threads.
class Font {
  public:
    // CreateFontIndirect and the realisation the engine does when the font is selected: the best
    // installed match for the request, or nullptr when no font can be loaded at all.
    static std::unique_ptr<Font> create(const LogicalFont& request);

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    const LogicalFont& request() const { return request_; }
    // The font file the request was realised with, and the family name it gave (UTF-8).
    const std::filesystem::path& file() const { return file_; }
    const std::string& family() const { return family_; }
    // Whether the realised font is a TrueType (glyph outline) font.
    bool is_truetype() const;

    // GetOutlineTextMetrics: nullopt for a font without outlines of the sfnt kind.
    std::optional<OutlineMetrics> outline_metrics() const;
    // GetTextMetrics at the requested size.
    TextMetrics text_metrics() const;
    // GetTextExtentPoint32 of one character: its advance in device pixels at the requested size
    // (0 for a character the font does not have and no missing-glyph advance).
    std::int32_t char_extent(char16_t character) const;
    // GetFontData for the whole file (table 0, offset 0): the font file's bytes, or nullopt when
    // it cannot be read.
    std::optional<std::vector<std::uint8_t>> font_data() const;
    // The same bytes without a copy: a read-only view of the font file. Copying a whole font file
    // costs more than the rest of a one-page job; a reader touches only the tables it needs.
    std::optional<FileMapping> map_font_data() const;

    // The em size in device pixels the request comes to with this font.
    double em_pixels() const { return emPixels_; }
    // The glyph a character is drawn with (symbol fonts through their 0xF000 area), 0 when the
    // font has none: the glyph char_extent measures, for a renderer that draws with this face.
    std::uint32_t glyph_index(char16_t character) const;
    // The face index of the realised font inside its file, so a renderer can open the same face.
    int face_index() const { return faceIndex_; }

  private:
    struct FreeType;
    Font(const LogicalFont& request, std::unique_ptr<FreeType> freeType, std::filesystem::path file,
         std::string family);

    LogicalFont request_;
    std::unique_ptr<FreeType> freeType_;
    std::filesystem::path file_;
    std::string family_;
    int faceIndex_ = 0;
    double emPixels_ = 0;
};

// EnumFontFamilies for exactly this face name (system code page, compared without regard to
// ASCII case against every family name of every installed font, no aliases): whether the first
// font of that face is a TrueType font; nullopt when no installed font has that face.
std::optional<bool> face_is_truetype(std::string_view faceName);

// Fonts that travel with the job: a document's own font programs, carried in the spool file under
// a face name of the job's own. For the rest of the process a request for exactly that face
// (compared as face_is_truetype compares) is realised with that program, before and instead of
// anything installed, and face_is_truetype answers for it; nothing else sees them. The program
// must be a TrueType (sfnt) font that FreeType can load. False, with nothing registered, when it
// cannot be loaded or the face name is empty or already taken by another job font.
bool register_job_font(std::string_view faceName, std::span<const std::uint8_t> program);

}  // namespace platform
