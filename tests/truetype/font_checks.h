#pragma once
// Outside judges for the fonts the tests produce: FreeType opens them and loads their glyphs,
// fontTools checks every table checksum and the whole-file checksum.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testfont {

// A file in a fresh temporary directory, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// What FreeType sees in a font held in memory: nullopt when it cannot open the face; otherwise
// the number of outline points of each glyph loaded unscaled, or -1 for a glyph it cannot load.
std::optional<std::vector<int>> freetype_points(const std::vector<std::uint8_t>& font);

// Runs the fontTools check script on the font (and, when given, the font it was subset from): empty
// when it passes, "skip" when fontTools is not installed, otherwise the script's complaint.
std::string fonttools_complaint(const std::vector<std::uint8_t>& font,
                                const std::vector<std::uint8_t>* source = nullptr);

// The file of the installed Liberation Sans, or empty when fontconfig finds none.
std::string liberation_sans_path();

std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace testfont
