/*
 * Finds Windows fonts for the fonts a PDF names and the code page bytes for its characters.
 * FaceMapper::choose turns a PDF font name into a family with bold and italic, first from a fixed
 * table and then by probing the installed families. FaceCache::get takes such a choice with a
 * pixel size and realises the font. Both remember failures as well as successes, so a missing font
 * is searched for only once per key. CodePageTable stands apart and maps UTF-16 units back to
 * single bytes.
 */
#include "pdf2spool/text_faces.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"

namespace pdf2spool {

namespace {

struct StandardFace {
    const char* pdfName;
    const char* face;
    bool bold;
    bool italic;
};

// The standard PDF fonts and the PostScript names Windows' own core fonts carry in PDF files.
constexpr StandardFace STANDARD_FACES[] = {
    {"Helvetica", "Arial", false, false},
    {"Helvetica-Bold", "Arial", true, false},
    {"Helvetica-Oblique", "Arial", false, true},
    {"Helvetica-BoldOblique", "Arial", true, true},
    {"Times-Roman", "Times New Roman", false, false},
    {"Times-Bold", "Times New Roman", true, false},
    {"Times-Italic", "Times New Roman", false, true},
    {"Times-BoldItalic", "Times New Roman", true, true},
    {"Courier", "Courier New", false, false},
    {"Courier-Bold", "Courier New", true, false},
    {"Courier-Oblique", "Courier New", false, true},
    {"Courier-BoldOblique", "Courier New", true, true},
    {"ArialMT", "Arial", false, false},
    {"Arial-BoldMT", "Arial", true, false},
    {"Arial-ItalicMT", "Arial", false, true},
    {"Arial-BoldItalicMT", "Arial", true, true},
    {"TimesNewRomanPSMT", "Times New Roman", false, false},
    {"TimesNewRomanPS-BoldMT", "Times New Roman", true, false},
    {"TimesNewRomanPS-ItalicMT", "Times New Roman", false, true},
    {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", true, true},
    {"CourierNewPSMT", "Courier New", false, false},
    {"CourierNewPS-BoldMT", "Courier New", true, false},
    {"CourierNewPS-ItalicMT", "Courier New", false, true},
    {"CourierNewPS-BoldItalicMT", "Courier New", true, true},
    // MuPDF's names for the fonts it substitutes for the standard ones.
    {"NimbusSans-Regular", "Arial", false, false},
    {"NimbusSans-Bold", "Arial", true, false},
    {"NimbusSans-Italic", "Arial", false, true},
    {"NimbusSans-BoldItalic", "Arial", true, true},
    {"NimbusRoman-Regular", "Times New Roman", false, false},
    {"NimbusRoman-Bold", "Times New Roman", true, false},
    {"NimbusRoman-Italic", "Times New Roman", false, true},
    {"NimbusRoman-BoldItalic", "Times New Roman", true, true},
    {"NimbusMonoPS-Regular", "Courier New", false, false},
    {"NimbusMonoPS-Bold", "Courier New", true, false},
    {"NimbusMonoPS-Italic", "Courier New", false, true},
    {"NimbusMonoPS-BoldItalic", "Courier New", true, true},
};

// "ABCDEF+Name" -> "Name": the tag of a font subset.
std::string_view strip_subset_tag(std::string_view name) {
    // Requiring more than seven characters makes index 6 readable and leaves at least one
    // character of name after the tag. "Abcdef+Arial" stays whole, because a tag has six capitals.
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && name[i] >= 'A' && name[i] <= 'Z';
        if (tag) name.remove_prefix(7);
    }
    return name;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

// Returns the family name under which the compact name is installed as TrueType, or nullopt.
// Either answer is stored in families_, so the font system is probed once for each name.
std::optional<std::string> FaceMapper::installed_family(const std::string& compact) {
    auto found = families_.find(compact);
    if (found != families_.end()) return found->second;
    // Family names lose their blanks in PostScript names ("DejaVuSans" for "DejaVu Sans"):
    // try the name with blanks at every combination of its lower-to-upper case steps.
    std::vector<std::size_t> steps;
    for (std::size_t i = 1; i < compact.size(); ++i) {
        // The character functions are undefined for negative values, which a plain char above 0x7F
        // can have.
        const auto prev = static_cast<unsigned char>(compact[i - 1]);
        const auto cur = static_cast<unsigned char>(compact[i]);
        if ((std::islower(prev) || std::isdigit(prev)) && std::isupper(cur)) steps.push_back(i);
    }
    std::optional<std::string> result;
    // Each step doubles the number of candidates, so five steps mean at most 32 probes. Names with
    // more steps are reported as not installed.
    if (steps.size() <= 5) {
        // Each bit of the mask puts a blank at one step, and mask 0 tries the name unchanged.
        // "DejaVuSans" has steps at 4 and 6: mask 1 gives "Deja VuSans", and mask 2 gives "DejaVu
        // Sans", where the search stops if that is installed.
        for (unsigned mask = 0; mask < (1u << steps.size()) && !result; ++mask) {
            std::string candidate;
            std::size_t from = 0;
            for (std::size_t s = 0; s < steps.size(); ++s) {
                if (!(mask & (1u << s))) continue;
                candidate.append(compact, from, steps[s] - from);
                candidate += ' ';
                from = steps[s];
            }
            candidate.append(compact, from, std::string::npos);
            if (platform::face_is_truetype(candidate) == true) result = candidate;
        }
    }
    families_.emplace(compact, result);
    return result;
}

std::optional<FaceChoice> FaceMapper::choose(std::string_view pdfFontName, bool bold, bool italic) {
    const std::string name(strip_subset_tag(pdfFontName));
    // The flags belong in the key because the same name can give different faces with them: "Foo"
    // with both set is stored as "Foo|bi".
    const std::string key = name + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto found = byName_.find(key);
    if (found != byName_.end()) return found->second;

    std::optional<FaceChoice> choice;
    for (const auto& standard : STANDARD_FACES) {
        if (name == standard.pdfName) {
            // For a listed name the table alone sets bold and italic; the caller's flags are not
            // consulted.
            choice = FaceChoice{standard.face, standard.bold, standard.italic};
            break;
        }
    }
    if (!choice) {
        // "Family-Style" or "Family,Style"; the style words decide bold and italic together
        // with the font's own flags.
        const std::size_t cut = name.find_first_of("-,");
        // Without a separator `cut` is npos and the whole name is the family.
        // "DejaVuSans-BoldOblique" splits into "DejaVuSans" and "BoldOblique", and the style then
        // sets both bold and italic.
        const std::string family = name.substr(0, cut);
        const std::string style = cut == std::string::npos ? "" : name.substr(cut + 1);
        if (auto installed = installed_family(family)) {
            choice = FaceChoice{*installed, bold || contains(style, "Bold"),
                                italic || contains(style, "Italic") || contains(style, "Oblique")};
        }
    }
    byName_.emplace(key, choice);
    return choice;
}

// Returns a font owned by the cache, or null when none can be realised at this size. Callers must
// not delete it or keep it longer than the cache.
const RealisedFace* FaceCache::get(const FaceChoice& face, int emPixels) {
    auto key = std::make_tuple(face.face, face.bold, face.italic, emPixels);
    auto found = faces_.find(key);
    if (found != faces_.end()) return found->second.get();

    std::unique_ptr<RealisedFace> realised;
    platform::LogicalFont request;
    // As in a Windows LOGFONT, a negative height asks for the em size, while a positive one would
    // include the internal leading.
    request.height = -emPixels;
    request.weight = face.bold ? platform::FW_BOLD : platform::FW_NORMAL;
    request.italic = face.italic;
    request.charSet = platform::ANSI_CHARSET;
    request.faceName = face.face;
    if (auto font = platform::Font::create(request); font && font->is_truetype()) {
        const platform::TextMetrics metrics = font->text_metrics();
        // The metrics are narrowed to 16 bits below, so ascent and internal leading must fit. The
        // limit of 30000 on leading plus em size also leaves room for their sum.
        if (metrics.ascent > 0 && metrics.ascent < 30000 && metrics.internalLeading >= 0 &&
            metrics.internalLeading + emPixels < 30000) {
            realised = std::make_unique<RealisedFace>();
            realised->ascent = static_cast<std::int16_t>(metrics.ascent);
            realised->internalLeading = static_cast<std::int16_t>(metrics.internalLeading);
            realised->weight = static_cast<std::int16_t>(metrics.weight);
            realised->italic = metrics.italic;
            realised->font = std::move(font);
        }
    }
    // Taken before the move, which leaves `realised` empty. A null entry is stored too and marks
    // the failure for later calls.
    const RealisedFace* result = realised.get();
    faces_.emplace(key, std::move(realised));
    return result;
}

// Inverts the system code page by decoding each byte on its own. Zero in table_ means that no byte
// exists for the character, which is unambiguous because the bytes start at 0x20.
CodePageTable::CodePageTable() {
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;
        const char byte = static_cast<char>(b);
        const std::u16string text = platform::system_to_utf16(std::string_view(&byte, 1));
        // Leaves out bytes that do not stand for one character alone, such as lead bytes of a
        // double-byte code page, and those that decode to the replacement or a control character.
        if (text.size() != 1 || text[0] == 0xFFFD || text[0] < 0x20 ||
            (text[0] >= 0x7F && text[0] < 0xA0))
            continue;
        // When two bytes decode to the same character, the lower one is kept.
        if (table_[text[0]] == 0) table_[text[0]] = static_cast<std::uint8_t>(b);
    }
}

}  // namespace pdf2spool
