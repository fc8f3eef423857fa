/*
 * Puts generated fonts before independent judges and turns their verdicts into plain values a test
 * can compare. Font bytes go to FreeType straight from memory, while the Python check reads them
 * from temporary files and answers through its exit status and captured output. A missing tool or
 * font comes back as a value, "skip" or an empty path, so the calling test decides what to do
 * about it. Library handles sit in owning pointers, so the early returns release them too.
 */
#include "font_checks.h"
#include "tests/support/process.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace testfont {

TempFile::TempFile(const std::vector<std::uint8_t>& bytes) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("truetype-test-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "font.ttf";
    // The stream is local, so it is flushed and closed by the time the constructor returns and
    // another process can read the file.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
    std::error_code ignored;
    // The error_code overload reports filesystem errors without throwing, which matters in a
    // destructor.
    std::filesystem::remove_all(dir_, ignored);
}

std::optional<std::vector<int>> freetype_points(const std::vector<std::uint8_t>& font) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> libraryOwner(library,
                                                                              FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) !=
        0) {
        return std::nullopt;
    }
    // Declared after the library owner and so destroyed before it: a face must be released before
    // its library. FreeType reads the caller's bytes in place, so they must outlive the face as
    // well.
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> faceOwner(face, FT_Done_Face);
    std::vector<int> points;
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
        const FT_Error error =
            FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        // A glyph that fails to load still takes a slot, which keeps the position in the result
        // equal to the glyph index.
        points.push_back(error == 0 ? face->glyph->outline.n_points : -1);
    }
    return points;
}

std::string fonttools_complaint(const std::vector<std::uint8_t>& font,
                                const std::vector<std::uint8_t>* source) {
    TempFile file(font);
    std::optional<TempFile> sourceFile;
    if (source != nullptr) sourceFile.emplace(*source);
    const std::string sourcePath = sourceFile ? sourceFile->path().string() : std::string();
    const std::string script = std::string(BREVILO_SOURCE_DIR) + "/tests/truetype/check_font.py";
    // Lies in the font's own temporary directory and is removed with it.
    const std::string output = file.path().string() + ".out";
    const std::string fontPath = file.path().string();
    std::vector<std::string> argv = {"/usr/bin/python3", script, fontPath};
    if (sourceFile) argv.push_back(sourcePath);
    test_support::ProgramLaunch launch;
    launch.argv = argv;
    launch.stdoutPath = output;
    launch.stderrToStdout = true;
    const pid_t pid = test_support::start_process(launch);
    if (pid < 0) return "skip";
    const test_support::ProcessEnd end = test_support::wait_process(pid);
    if (end.exited && end.exitStatus == 0) return {};
    // Exit status 77 counts as a skip, like a process that could not be started. Other nonzero
    // statuses and abnormal ends go on to return the captured output.
    if (end.exited && end.exitStatus == 77) return "skip";
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty string would mean that the font passed, so a silent failure gets a text of its own.
    return text.empty() ? "check_font.py failed" : text;
}

std::string liberation_sans_path() {
    // A private configuration, destroyed here, so nothing of fontconfig outlives the lookup.
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                                 FcConfigDestroy);
    if (!config) return {};
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans")), FcPatternDestroy);
    if (!pattern) return {};
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(config.get(), pattern.get(), &result), FcPatternDestroy);
    if (!match) return {};
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    // fontconfig answers with the closest font it has, so a match alone does not prove that
    // Liberation Sans is installed; the family name has to be compared.
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        std::string(reinterpret_cast<char*>(family)) != "Liberation Sans") {
        return {};
    }
    // The characters belong to the matched pattern; the returned string copies them before that
    // pattern is destroyed.
    return reinterpret_cast<char*>(file);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace testfont
