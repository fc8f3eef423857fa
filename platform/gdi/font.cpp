#include "platform/gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/codepage/codepage.h"
#include "platform/file/file.h"
#include "platform/gdi/font_match_cache.h"

namespace platform {

namespace {

// The size a request of height 0 gets: 12 points on a 96-dpi screen.
constexpr double DEFAULT_EM_PIXELS = 16.0;

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

const FcChar8* fc_text(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The generic family that stands for a request without a face name, by its family bits.
const char* generic_family(std::uint8_t pitchAndFamily) {
    switch (pitchAndFamily & 0xF0) {
        case 0x10:  // roman
            return "serif";
        case 0x30:  // modern: fixed pitch
            return "monospace";
        default:
            return "sans-serif";
    }
}

using Match = FontChoice;

// fontconfig's answers of earlier runs (see font_match_cache.h), and those of this run.
class AnswerBook {
  public:
    static AnswerBook& instance() {
        static AnswerBook book;
        return book;
    }

    std::optional<Match> choice(const FontRequestKey& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = matches_.choices.find(key);
        if (found == matches_.choices.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::optional<bool>> true_type(const std::string& family) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = matches_.trueTypeFaces.find(family);
        if (found == matches_.trueTypeFaces.end()) return std::nullopt;
        return found->second;
    }
    void add_choice(const FontRequestKey& key, const Match& match) {
        std::lock_guard<std::mutex> lock(mutex_);
        make_room(matches_.choices);
        matches_.choices[key] = match;
        save();
    }
    void add_true_type(const std::string& family, std::optional<bool> answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        make_room(matches_.trueTypeFaces);
        matches_.trueTypeFaces[family] = answer;
        save();
    }
    // A kept answer proved wrong (its font file is gone): none of them is trusted any more.
    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        matches_ = FontMatches();
        stamped_ = false;
    }

  private:
    AnswerBook() : file_(font_matches_file()) {
        if (!file_) return;
        if (auto loaded = load_font_matches(*file_, version())) {
            matches_ = std::move(*loaded);
            stamped_ = true;
        }
    }

    static std::string version() { return std::to_string(FcGetVersion()); }

    template <typename Map>
    static void make_room(Map& answers) {
        if (answers.size() >= FONT_MATCHES_MAX_ANSWERS) answers.clear();
    }

    // What the answers depend on, taken from fontconfig after it answered: every configuration
    // file and folder it read, every font folder, and the user's configuration places that it
    // looks for (absent ones too, so that creating one is seen).
    void stamp() {
        matches_.fontconfigVersion = version();
        matches_.environment = font_environment();
        matches_.stamps.clear();
        auto add_list = [&](FcStrList* list) {
            if (list == nullptr) return;
            while (FcChar8* path = FcStrListNext(list)) {
                if (matches_.stamps.size() < FONT_MATCHES_MAX_STAMPS)
                    matches_.stamps.push_back(stamp_of(reinterpret_cast<const char*>(path)));
            }
            FcStrListDone(list);
        };
        add_list(FcConfigGetConfigFiles(nullptr));
        add_list(FcConfigGetFontDirs(nullptr));
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        if (configHome != nullptr && *configHome == '/') {
            matches_.stamps.push_back(stamp_of(std::string(configHome) + "/fontconfig"));
        } else if (home != nullptr && *home == '/') {
            matches_.stamps.push_back(stamp_of(std::string(home) + "/.config/fontconfig"));
        }
        if (home != nullptr && *home == '/') {
            matches_.stamps.push_back(stamp_of(std::string(home) + "/.fonts.conf"));
            matches_.stamps.push_back(stamp_of(std::string(home) + "/.fonts.conf.d"));
        }
        stamped_ = true;
    }

    void save() {
        if (!file_) return;
        if (!stamped_) stamp();
        save_font_matches(*file_, matches_);
    }

    std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    FontMatches matches_;
    bool stamped_ = false;  // matches_' stamps describe the fonts its answers came from
};

FontRequestKey request_key(const LogicalFont& request) {
    FontRequestKey key;
    key.family = request.faceName.empty() ? generic_family(request.pitchAndFamily)
                                          : system_to_utf8(request.faceName);
    key.weight = std::clamp(request.weight == 0 ? FW_NORMAL : request.weight, 1, 1000);
    key.italic = request.italic;
    return key;
}

// The installed font that fontconfig chooses for the request: its file, face index and family.
std::optional<Match> ask_fontconfig(const FontRequestKey& key) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(key.family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(key.weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The engine realises outline fonts at any size; bitmap fonts are no substitute here.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    Pattern found(FcFontMatch(nullptr, pattern.get(), &result));
    if (!found || result != FcResultMatch) return Match();
    FcChar8* file = nullptr;
    if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) {
        return Match();
    }
    Match match;
    match.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found.get(), FC_INDEX, 0, &match.index);
    FcChar8* name = nullptr;
    if (FcPatternGetString(found.get(), FC_FAMILY, 0, &name) == FcResultMatch && name) {
        match.family = reinterpret_cast<const char*>(name);
    }
    return match;
}

// fontconfig's choice, from the answers kept when there is one (`kept` says so). nullopt when
// nothing matched.
std::optional<Match> match_font(const LogicalFont& request, bool& kept) {
    const FontRequestKey key = request_key(request);
    AnswerBook& book = AnswerBook::instance();
    std::optional<Match> match = book.choice(key);
    kept = match.has_value();
    if (!match) {
        match = ask_fontconfig(key);
        // A failed question (out of memory) is not an answer worth keeping.
        if (!match) return std::nullopt;
        book.add_choice(key, *match);
    }
    if (match->file.empty()) return std::nullopt;
    return match;
}

// The job's own fonts. Each program lives in an anonymous memory file for the rest of the
// process, named by its descriptor's path, so that every reader of font files (FreeType here,
// the renderer of page images, the slot completion that copies it for embedding) opens it as it
// opens an installed font, and nothing is left on disk.
struct JobFont {
    std::string face;  // system code page, as the records name it
    std::filesystem::path file;
};

class JobFonts {
  public:
    static JobFonts& instance() {
        static JobFonts fonts;
        return fonts;
    }

    bool add(std::string_view face, std::span<const std::uint8_t> program) {
        if (face.empty() || program.empty()) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (find_locked(face)) return false;
        const int fd = ::memfd_create("brevilo-job-font", MFD_CLOEXEC);
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < program.size()) {
            const ssize_t wrote = ::write(fd, program.data() + done, program.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        JobFont font{std::string(face), "/proc/self/fd/" + std::to_string(fd)};
        if (!loads_as_sfnt(font.file)) {
            ::close(fd);
            return false;
        }
        fonts_.push_back(std::move(font));
        return true;
    }

    std::optional<JobFont> find(std::string_view face) {
        if (face.empty()) return std::nullopt;
        std::lock_guard<std::mutex> lock(mutex_);
        if (const JobFont* font = find_locked(face)) return *font;
        return std::nullopt;
    }

  private:
    const JobFont* find_locked(std::string_view face) const {
        for (const JobFont& font : fonts_)
            if (equal_ignoring_ascii_case(font.face, face)) return &font;
        return nullptr;
    }

    static bool loads_as_sfnt(const std::filesystem::path& file) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return false;
        FT_Face face = nullptr;
        bool good = FT_New_Face(library, file.c_str(), 0, &face) == 0;
        if (good) {
            good = FT_IS_SFNT(face) && FT_IS_SCALABLE(face) && face->units_per_EM != 0;
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return good;
    }

    std::mutex mutex_;
    std::vector<JobFont> fonts_;
};

}  // namespace

bool register_job_font(std::string_view faceName, std::span<const std::uint8_t> program) {
    return JobFonts::instance().add(faceName, program);
}

// The FreeType library and face of one font; the face goes before its library.
struct Font::FreeType {
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
    const TT_OS2* os2 = nullptr;  // owned by the face; null when the font has none
    // The engine's cell: the Windows ascent and descent, in font units.
    double winAscent = 0;
    double winDescent = 0;
    bool symbolMap = false;  // indexed through the (3, 0) symbol subtable

    // What glyph_index and char_extent found for each character, in pages of 256 characters
    // made when first asked for: text asks for the same few characters again and again, and a
    // FreeType lookup costs hundreds of instructions each time.
    struct Known {
        std::uint32_t glyph = 0;
        std::int32_t extent = 0;
        bool glyphKnown = false;
        bool extentKnown = false;
    };
    std::array<std::unique_ptr<std::array<Known, 256>>, 256> known;
    Known& known_of(char16_t character) {
        auto& page = known[character >> 8];
        if (!page) page = std::make_unique<std::array<Known, 256>>();
        return (*page)[character & 0xFF];
    }
};

std::unique_ptr<Font> Font::create(const LogicalFont& request) {
    bool kept = false;
    std::optional<Match> match;
    if (auto own = JobFonts::instance().find(request.faceName)) {
        match = Match();
        match->file = own->file.string();
        match->family = system_to_utf8(own->face);
    } else {
        match = match_font(request, kept);
    }
    if (!match) return nullptr;

    auto freeType = std::make_unique<FreeType>();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    freeType->library.reset(library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, match->file.c_str(), match->index, &face) != 0) {
        if (!kept) return nullptr;
        // A kept answer names a file that is gone: ask fontconfig again.
        AnswerBook::instance().forget();
        freeType.reset();
        return create(request);
    }
    freeType->face.reset(face);
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;

    if (face->charmap == nullptr && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
        freeType->symbolMap = true;
    }
    auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF) freeType->os2 = os2;
    if (freeType->os2 && freeType->os2->usWinAscent + freeType->os2->usWinDescent > 0) {
        freeType->winAscent = freeType->os2->usWinAscent;
        freeType->winDescent = freeType->os2->usWinDescent;
    } else {
        freeType->winAscent = face->ascender;
        freeType->winDescent = -face->descender;
    }

    auto font = std::unique_ptr<Font>(
        new Font(request, std::move(freeType), match->file, std::move(match->family)));
    font->faceIndex_ = match->index;
    const double cell = font->freeType_->winAscent + font->freeType_->winDescent;
    if (request.height > 0 && cell > 0) {
        font->emPixels_ = request.height * static_cast<double>(face->units_per_EM) / cell;
    } else if (request.height < 0) {
        font->emPixels_ = -static_cast<double>(request.height);
    } else {
        font->emPixels_ = DEFAULT_EM_PIXELS;
    }
    return font;
}

Font::Font(const LogicalFont& request, std::unique_ptr<FreeType> freeType,
           std::filesystem::path file, std::string family)
    : request_(request),
      freeType_(std::move(freeType)),
      file_(std::move(file)),
      family_(std::move(family)) {}

Font::~Font() = default;

bool Font::is_truetype() const {
    const char* format = FT_Get_Font_Format(freeType_->face.get());
    return format != nullptr && std::strcmp(format, "TrueType") == 0;
}

std::optional<OutlineMetrics> Font::outline_metrics() const {
    FT_Face face = freeType_->face.get();
    if (!FT_IS_SFNT(face)) return std::nullopt;
    OutlineMetrics metrics;
    metrics.emSquare = face->units_per_EM;
    if (const TT_OS2* os2 = freeType_->os2) {
        metrics.fsSelection = os2->fsSelection;
    } else {
        if (face->style_flags & FT_STYLE_FLAG_ITALIC) metrics.fsSelection |= FS_SELECTION_ITALIC;
        if (face->style_flags & FT_STYLE_FLAG_BOLD) metrics.fsSelection |= FS_SELECTION_BOLD;
    }
    metrics.aveCharWidth = text_metrics().aveCharWidth;
    return metrics;
}

TextMetrics Font::text_metrics() const {
    FT_Face face = freeType_->face.get();
    const double scale = emPixels_ / face->units_per_EM;
    TextMetrics metrics;
    metrics.ascent = static_cast<std::int32_t>(std::lround(freeType_->winAscent * scale));
    // A cell height given by the request is kept exactly, as the engine keeps it.
    metrics.descent = request_.height > 0
                          ? request_.height - metrics.ascent
                          : static_cast<std::int32_t>(std::lround(freeType_->winDescent * scale));
    metrics.height = metrics.ascent + metrics.descent;
    metrics.internalLeading = metrics.height - static_cast<std::int32_t>(std::lround(emPixels_));
    if (freeType_->os2 && freeType_->os2->xAvgCharWidth > 0) {
        metrics.aveCharWidth =
            static_cast<std::int32_t>(std::lround(freeType_->os2->xAvgCharWidth * scale));
    } else {
        metrics.aveCharWidth = char_extent(u'x');
    }
    if (freeType_->os2) {
        metrics.weight = freeType_->os2->usWeightClass;
        metrics.italic = (freeType_->os2->fsSelection & FS_SELECTION_ITALIC) != 0;
    } else {
        metrics.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
        metrics.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    }
    return metrics;
}

std::uint32_t Font::glyph_index(char16_t character) const {
    FreeType::Known& known = freeType_->known_of(character);
    if (known.glyphKnown) return known.glyph;
    FT_ULong code = character;
    // Symbol fonts map their characters into the private area from 0xF000.
    if (freeType_->symbolMap && code < 0x100) code |= 0xF000;
    known.glyph = FT_Get_Char_Index(freeType_->face.get(), code);
    known.glyphKnown = true;
    return known.glyph;
}

std::int32_t Font::char_extent(char16_t character) const {
    FreeType::Known& known = freeType_->known_of(character);
    if (known.extentKnown) return known.extent;
    FT_Face face = freeType_->face.get();
    const FT_UInt glyph = glyph_index(character);
    FT_Fixed advance = 0;
    known.extent =
        FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0
            ? 0
            : static_cast<std::int32_t>(std::lround(advance * emPixels_ / face->units_per_EM));
    known.extentKnown = true;
    return known.extent;
}

std::optional<std::vector<std::uint8_t>> Font::font_data() const {
    auto mapping = FileMapping::map(file_);
    if (!mapping) return std::nullopt;
    const auto bytes = mapping->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<FileMapping> Font::map_font_data() const {
    return FileMapping::map(file_);
}

namespace {

std::optional<bool> ask_fontconfig_true_type(const std::string& family) {
    Pattern pattern(FcPatternCreate());
    ObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr));
    if (!pattern || !objects) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(family));
    FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts) return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
        const FcPattern* font = fonts->fonts[i];
        bool named = false;
        FcChar8* name = nullptr;
        // fontconfig's list matches families loosely (blanks and case); the engine's face
        // names match only as written, apart from case.
        for (int n = 0; !named && FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch;
             ++n) {
            named = name != nullptr &&
                    equal_ignoring_ascii_case(reinterpret_cast<const char*>(name), family);
        }
        if (!named) continue;
        FcChar8* format = nullptr;
        return FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
               format != nullptr &&
               std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> face_is_truetype(std::string_view faceName) {
    if (faceName.empty()) return std::nullopt;
    if (JobFonts::instance().find(faceName)) return true;
    const std::string family = system_to_utf8(faceName);
    AnswerBook& book = AnswerBook::instance();
    if (auto kept = book.true_type(family)) return *kept;
    const std::optional<bool> answer = ask_fontconfig_true_type(family);
    book.add_true_type(family, answer);
    return answer;
}

}  // namespace platform
