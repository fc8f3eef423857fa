#include "printconv/pagexlate/font_selection.h"

#include <array>
#include <cmath>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "platform/gdi/font.h"
#include "printconv/job/settings.h"
#include "printconv/pagexlate/font_slot.h"
#include "printconv/pagexlate/page_translation.h"

namespace printconv {

namespace {

// The Windows faces of the 14 standard PDF fonts, with the style words the lookup appends.
constexpr std::array<std::string_view, 14> STANDARD_FONTS = {
    "Arial",
    "Arial Bold",
    "Arial Bold Italic",
    "Arial Italic",
    "Courier New",
    "Courier New Bold",
    "Courier New Bold Italic",
    "Courier New Italic",
    "Monotype Sorts",
    "Times New Roman",
    "Times New Roman Bold",
    "Times New Roman Bold Italic",
    "Times New Roman Italic",
    "Symbol",
};

// Names are kept below this many characters with their style suffix.
constexpr std::size_t NAME_LIMIT = 128;
// Weights above this count as bold.
constexpr std::int16_t BOLD_WEIGHT = 550;

// The name with the suffix for bold and/or italic; a suffix that would reach the limit is
// replaced by a shorter one (both styles: italic alone, then bold alone) or left off.
std::string append_style(std::string name, bool bold, bool italic, std::string_view both,
                         std::string_view italicOnly, std::string_view boldOnly) {
    auto fits = [&](std::string_view suffix) { return name.size() + suffix.size() < NAME_LIMIT; };
    if (bold && italic) {
        if (fits(both)) return name.append(both);
        if (fits(italicOnly)) return name.append(italicOnly);
        if (fits(boldOnly)) return name.append(boldOnly);
    } else if (italic) {
        if (fits(italicOnly)) return name.append(italicOnly);
    } else if (bold) {
        if (fits(boldOnly)) return name.append(boldOnly);
    }
    return name;
}

std::string face_of(const spool::TextRecord& text) {
    return std::string(text.faceName);
}

}  // namespace

bool is_standard_font(std::string_view windowsName) {
    for (std::string_view standard : STANDARD_FONTS) {
        if (standard == windowsName) return true;
    }
    return false;
}

std::string standard_font_name(std::string_view face, bool bold, bool italic) {
    return append_style(std::string(face), bold, italic, " Bold Italic", " Italic", " Bold");
}

std::string pdf_font_name(std::string_view face, bool realBold, bool realItalic) {
    std::string name;
    for (char c : face) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E) name.push_back(c);
    }
    // The style after a comma: the form readers know for a TrueType font named without its data,
    // so that one they do not embed is drawn in its family's bold or italic face.
    return append_style(std::move(name), realBold, realItalic, ",BoldItalic", ",Italic", ",Bold");
}

const char* times_font_name(bool bold, bool italic) {
    if (bold && italic) return "Times-BoldItalic";
    if (bold) return "Times-Bold";
    if (italic) return "Times-Italic";
    return "Times-Roman";
}

namespace {

// Makes the slot current at the record's size ("Tf" only when either differs from the cache).
void use_font(PdfWriter* pdf, PdfStateCache& cache, std::int32_t slot, float size) {
    if (slot != cache.fontSlot || size != cache.fontSize) {
        PDF_use_font(pdf, slot, size);
        cache.fontSlot = slot;
        cache.fontSize = size;
    }
}

// The em size in device pixels; the page's scaling turns it into points.
float em_size(const spool::TextRecord& text) {
    return static_cast<float>(text.cellHeight - text.internalLeading);
}

}  // namespace

TextFontChoice select_text_font(PdfWriter* pdf, PdfStateCache& cache, const spool::TextRecord& text,
                                const TextFontEnvironment& environment) {
    TextFontChoice choice;
    if (environment.selections != nullptr) {
        if (const auto* kept = environment.selections->find(pdf, text)) {
            cache.syntheticItalic = kept->syntheticItalic;
            cache.syntheticBold = kept->syntheticBold;
            use_font(pdf, cache, kept->slot, em_size(text));
            choice.horizontalScale = kept->horizontalScale;
            choice.fontChanged = true;
            return choice;
        }
    }
    const std::string face = face_of(text);
    const bool italicWanted = text.italic != 0 || text.realizedItalic != 0;
    const bool boldWanted = text.weight > BOLD_WEIGHT || text.realizedWeight > BOLD_WEIGHT;

    // The font as the reference context realises it at the record's cell height; the font of
    // the context stays as it was, since the realised font lives only for this selection.
    std::unique_ptr<platform::Font> ownedFont;
    const platform::Font* font = nullptr;
    if (environment.referenceContext) {
        platform::LogicalFont request;
        request.height = text.cellHeight;
        request.weight = text.weight;
        request.italic = text.italic != 0;
        request.charSet = platform::DEFAULT_CHARSET;
        request.faceName = face;
        font = realise_font(environment.fonts, request, ownedFont);
        if (!font) return choice;
    }

    bool realItalic = text.realizedItalic != 0;
    bool realBold = text.realizedWeight > BOLD_WEIGHT;
    if (font) {
        if (const auto outline = font->outline_metrics()) {
            realItalic = (outline->fsSelection & platform::FS_SELECTION_ITALIC) != 0;
            realBold = (outline->fsSelection & platform::FS_SELECTION_BOLD) != 0;
            if (text.averageWidth != 0 && outline->aveCharWidth != 0) {
                choice.horizontalScale = static_cast<float>(text.averageWidth) /
                                         static_cast<float>(outline->aveCharWidth);
            }
        }
    }
    cache.syntheticItalic = italicWanted && !realItalic;
    cache.syntheticBold = boldWanted && !realBold;

    const bool standard = is_standard_font(standard_font_name(face, boldWanted, italicWanted));
    const std::string name = pdf_font_name(face, realBold, realItalic);
    const char* encoding = name == "ZapfDingbats" || name == "Symbol" ? "builtin" : "default";

    const bool symbolCharset = text.charSet == platform::SYMBOL_CHARSET;
    std::int32_t ttfEmbeding = 0;
    bool ttfEmbedingRead = false;
    auto embedding = [&] {
        if (!ttfEmbedingRead && environment.ttfEmbeding) ttfEmbeding = environment.ttfEmbeding();
        ttfEmbedingRead = true;
        return ttfEmbeding;
    };

    int slot = -1;
    const bool replaceByTimes =
        !font || (!standard && !symbolCharset && embedding() == TTF_REPLACE_BY_TIMES);
    if (!replaceByTimes) {
        slot = PDF_register_font(pdf, name.c_str(), encoding, 0, pdfwriter::FONT_TRUETYPE);
    }
    if (slot < 0) {
        slot = PDF_register_font(pdf, times_font_name(boldWanted, italicWanted), encoding, 0,
                                 pdfwriter::FONT_TYPE1);
        if (slot < 0) return choice;
    }

    const pdfwriter::FontSlot* entry = PDF_get_font_slot(pdf, slot);
    if (entry != nullptr && entry->kind == pdfwriter::FONT_TRUETYPE && entry->metricsPending) {
        if (!font) return choice;
        SlotCompletion completion;
        completion.standardFont = standard;
        completion.realItalic = realItalic;
        completion.realBold = realBold;
        if (environment.workDir != nullptr) completion.workDir = *environment.workDir;
        // Only a font that may be embedded needs the setting.
        completion.ttfEmbeding = standard ? 0 : embedding();
        if (environment.jobFonts != nullptr) {
            const auto own = environment.jobFonts->find(face);
            if (own != environment.jobFonts->end()) completion.characters = &own->second;
        }
        if (!complete_font_slot(pdf, slot, text, *font, completion)) return choice;
    }

    // A cell smaller than its internal leading comes only from a damaged record: the writer would
    // refuse the negative size, so the font in force stays.
    const float size = em_size(text);
    if (!(size >= 0.0f)) return choice;
    use_font(pdf, cache, slot, size);
    choice.fontChanged = true;
    if (environment.selections != nullptr) {
        environment.selections->remember(
            pdf, text, {slot, choice.horizontalScale, cache.syntheticItalic, cache.syntheticBold});
    }
    return choice;
}

TextFontEnvironment text_font_environment(const JobContext& job) {
    TextFontEnvironment environment;
    environment.referenceContext = job.referenceDC != nullptr;
    environment.workDir = &job.workDir;
    environment.jobFonts = &job.jobFonts;
    if (job.printer) {
        const platform::Printer* printer = &*job.printer;
        environment.ttfEmbeding = [printer] {
            return read_setting_number(*printer, "TtfEmbeding", 0);
        };
    }
    return environment;
}

TextFontChoice select_text_font(JobContext& job, const spool::TextRecord& text) {
    PageTranslation& state = page_translation(job);
    TextFontEnvironment environment = text_font_environment(job);
    environment.fonts = &state.fontCache;
    environment.selections = &state.fontSelections;
    return select_text_font(job.pdf, state.pdfState, text, environment);
}

}  // namespace printconv
