// Font metrics from AFM files (Adobe Font Metrics): the header values a font descriptor needs and
// the character metrics, whose widths are placed by code for the slot's encoding. Kerning and
// composite sections are read past; no caller needs them.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "pdfwriter/encodings.h"
#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

// Tokens and rest-of-line texts longer than this refuse the file.
constexpr std::size_t TOKEN_LIMIT = 4096;
// More character metrics than this are not a font file.
constexpr int METRICS_LIMIT = 65536;
constexpr int NO_GLYPH_WIDTH = 250;

// Sorted, for the binary search.
constexpr std::string_view KEYWORDS[] = {
    "Ascender",
    "B",
    "C",
    "CC",
    "CapHeight",
    "CharWidth",
    "Characters",
    "Comment",
    "Descender",
    "EncodingScheme",
    "EndCharMetrics",
    "EndComposites",
    "EndFontMetrics",
    "EndKernData",
    "EndKernPairs",
    "EndTrackKern",
    "FamilyName",
    "FontBBox",
    "FontName",
    "FullName",
    "IsFixedPitch",
    "ItalicAngle",
    "KP",
    "KPX",
    "L",
    "N",
    "Notice",
    "PCC",
    "StartCharMetrics",
    "StartComposites",
    "StartFontMetrics",
    "StartKernData",
    "StartKernPairs",
    "StartTrackKern",
    "StdHW",
    "StdVW",
    "TrackKern",
    "UnderlinePosition",
    "UnderlineThickness",
    "Version",
    "W",
    "WX",
    "Weight",
    "XHeight",
};
static_assert(std::size(KEYWORDS) == 44);

constexpr bool keywords_sorted() {
    for (std::size_t i = 1; i < std::size(KEYWORDS); ++i) {
        if (!(KEYWORDS[i - 1] < KEYWORDS[i])) return false;
    }
    return true;
}
static_assert(keywords_sorted(), "the keyword list must stay sorted");

bool is_keyword(std::string_view token) {
    return std::binary_search(std::begin(KEYWORDS), std::end(KEYWORDS), token);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads tokens from the stream; a token or line longer than the buffer marks the reader as
// failed, and every later read finds nothing.
class Tokens {
  public:
    explicit Tokens(std::FILE* file) : file_(file) {}

    bool failed() const { return failed_; }

    // The next token, or false at the end of the file.
    bool next(std::string& token) {
        token.clear();
        if (failed_) return false;
        int c;
        do {
            c = std::fgetc(file_);
        } while (c != EOF && std::strchr(" \t\r\n,;", c) != nullptr);
        while (c != EOF && std::strchr(" \t\r\n:;", c) == nullptr) {
            if (!append(token, c)) return false;
            c = std::fgetc(file_);
        }
        return !token.empty();
    }

    // The rest of the line, leading blanks and tabs skipped.
    bool rest_of_line(std::string& text) {
        text.clear();
        if (failed_) return false;
        int c;
        do {
            c = std::fgetc(file_);
        } while (c == ' ' || c == '\t');
        while (c != EOF && c != '\n' && c != '\r') {
            if (!append(text, c)) return false;
            c = std::fgetc(file_);
        }
        return true;
    }

    bool integer(int& value) {
        std::string token;
        if (!next(token)) return false;
        value = 0;
        const char* start = token.c_str();
        if (*start == '+') ++start;
        std::from_chars(start, token.c_str() + token.size(), value);
        return true;
    }

    bool real(float& value) {
        std::string token;
        if (!next(token)) return false;
        value = 0;
        const char* start = token.c_str();
        if (*start == '+') ++start;
        std::from_chars(start, token.c_str() + token.size(), value);
        return true;
    }

  private:
    bool append(std::string& text, int c) {
        if (text.size() + 1 >= TOKEN_LIMIT) {
            failed_ = true;
            text.clear();
            return false;
        }
        text.push_back(static_cast<char>(c));
        return true;
    }

    std::FILE* file_;
    bool failed_ = false;
};

// A copy of a token or line of the file, exactly its bytes and a zero. Not pdf_strdup: that reads
// a text that starts with 0xFE 0xFF as UTF-16 up to a double zero, which a damaged file's bytes
// need not have, and it would read past the token.
char* copy_text(PdfWriter* pdf, const std::string& text, const char* tag) {
    char* copy = static_cast<char*>(pdf_allocate(pdf, text.size() + 1, tag));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void replace_text(PdfWriter* pdf, char*& field, const std::string& text) {
    if (field != nullptr) pdf_release(pdf, field);
    field = nullptr;
    field = copy_text(pdf, text, "pdf_parse_afm");
}

// How the header ended: at StartCharMetrics (its count in metricCount), at EndFontMetrics, or at
// the end of the file. Unknown keywords clear clean and reading goes on.
enum class HeaderEnd { CharMetrics, EndOfMetrics, EndOfFile };

HeaderEnd read_header(PdfWriter* pdf, Tokens& in, FontSlot& slot, std::string& fontName,
                      bool& stdVWGiven, int& metricCount, bool& clean) {
    std::string token;
    std::string text;
    while (in.next(token)) {
        if (!is_keyword(token)) {
            clean = false;
            continue;
        }
        if (token == "Ascender") {
            in.integer(slot.metrics.ascender);
        } else if (token == "CapHeight") {
            in.integer(slot.metrics.capHeight);
        } else if (token == "Descender") {
            in.integer(slot.metrics.descender);
        } else if (token == "XHeight") {
            in.integer(slot.metrics.xHeight);
        } else if (token == "StdHW") {
            in.integer(slot.metrics.stdHW);
        } else if (token == "StdVW") {
            in.integer(slot.metrics.stdVW);
            stdVWGiven = true;
        } else if (token == "UnderlinePosition") {
            in.integer(slot.metrics.underlinePosition);
        } else if (token == "UnderlineThickness") {
            in.integer(slot.metrics.underlineThickness);
        } else if (token == "FontBBox") {
            for (int& value : slot.metrics.bbox)
                in.integer(value);
        } else if (token == "ItalicAngle") {
            in.real(slot.metrics.italicAngle);
        } else if (token == "IsFixedPitch") {
            in.next(text);
            slot.metrics.fixedPitch = text == "false" ? 0 : 1;
        } else if (token == "CharWidth") {
            in.next(text);
            in.next(text);
            slot.metrics.fixedPitch = 1;
        } else if (token == "FontName") {
            in.next(text);
            fontName = text;
        } else if (token == "EncodingScheme") {
            in.next(text);
            replace_text(pdf, slot.encodingScheme, text);
        } else if (token == "Weight") {
            in.next(text);
            replace_text(pdf, slot.weight, text);
        } else if (token == "FullName") {
            in.rest_of_line(text);
            replace_text(pdf, slot.fullName, text);
        } else if (token == "FamilyName") {
            in.rest_of_line(text);
            replace_text(pdf, slot.familyName, text);
        } else if (token == "Comment" || token == "Notice" || token == "Version") {
            in.rest_of_line(text);
        } else if (token == "StartFontMetrics" || token == "Characters") {
            in.next(text);
        } else if (token == "EndFontMetrics") {
            return HeaderEnd::EndOfMetrics;
        } else if (token == "StartCharMetrics") {
            metricCount = 0;
            in.integer(metricCount);
            return HeaderEnd::CharMetrics;
        } else {
            clean = false;
        }
    }
    return HeaderEnd::EndOfFile;
}

void add_ligature(PdfWriter* pdf, AfmCharMetric& metric, const std::string& successor,
                  const std::string& ligature) {
    auto* pair =
        static_cast<AfmLigature*>(pdf_callocate(pdf, sizeof(AfmLigature), "parseCharMetrics"));
    // Linked first, so that a failing copy leaves nothing unreleased.
    AfmLigature** place = &metric.ligatures;
    while (*place != nullptr)
        place = &(*place)->next;
    *place = pair;
    pair->successor = copy_text(pdf, successor, "parseCharMetrics");
    pair->ligature = copy_text(pdf, ligature, "parseCharMetrics");
}

// The character metrics up to EndCharMetrics; false when they are miscounted, hold an unknown
// keyword or the file ends first.
bool read_char_metrics(PdfWriter* pdf, Tokens& in, AfmData& afm, int declared) {
    std::string token;
    std::string text;
    int entry = -1;
    while (in.next(token)) {
        if (token == "EndCharMetrics") return entry + 1 == declared;
        if (token == "Comment") {
            in.rest_of_line(text);
            continue;
        }
        if (token == "C") {
            if (++entry >= declared) return false;
            in.integer(afm.metrics[entry].code);
            continue;
        }
        if (entry < 0) return false;
        AfmCharMetric& metric = afm.metrics[entry];
        if (token == "WX") {
            in.real(metric.wx);
        } else if (token == "W") {
            in.real(metric.wx);
            in.real(metric.wy);
        } else if (token == "N") {
            in.next(text);
            if (metric.name != nullptr) pdf_release(pdf, metric.name);
            metric.name = nullptr;
            metric.name = copy_text(pdf, text, "pdf_parse_afm");
        } else if (token == "B") {
            for (int& value : metric.bbox)
                in.integer(value);
        } else if (token == "L") {
            std::string successor;
            in.next(successor);
            in.next(text);
            add_ligature(pdf, metric, successor, text);
        } else {
            return false;
        }
    }
    return false;
}

// What follows the character metrics: sections read past, up to EndFontMetrics.
bool read_trailer(Tokens& in) {
    std::string token;
    while (in.next(token)) {
        const char* end = nullptr;
        if (token == "EndFontMetrics") return true;
        if (token == "StartKernData") {
            end = "EndKernData";
        } else if (token == "StartKernPairs") {
            end = "EndKernPairs";
        } else if (token == "StartTrackKern") {
            end = "EndTrackKern";
        } else if (token == "StartComposites") {
            end = "EndComposites";
        } else {
            return false;
        }
        bool found = false;
        while (!found && in.next(token))
            found = token == end;
        if (!found) return false;
    }
    return false;
}

// A width as the font dictionary holds it: whole units, and a damaged file's infinities or
// not-a-number kept inside what an int holds.
int whole_width(float wx) {
    constexpr float LIMIT = 1e6f;
    if (!(wx == wx)) return 0;
    return static_cast<int>(std::clamp(wx, -LIMIT, LIMIT));
}

// Widths by glyph name through the encoding's table (in the text code page where it differs from
// WinAnsiEncoding), or, for an encoding without a table, by the metrics' own codes.
void place_widths(const PdfWriter* pdf, FontSlot& slot) {
    const AfmData& afm = *slot.afm;
    const bool byName = encoding_glyph_name(slot.encoding, 'A') != nullptr;
    const bool codePage = has_code_page_differences(pdf, slot);
    for (int code = 0; code < 256; ++code) {
        slot.widths[code] = NO_GLYPH_WIDTH;
        if (!byName) continue;
        const char* glyph = codePage && pdf->codePageNames[code] != nullptr
                                ? pdf->codePageNames[code]
                                : encoding_glyph_name(slot.encoding, code);
        if (glyph == nullptr) continue;
        for (int i = 0; i < afm.metricCount; ++i) {
            if (afm.metrics[i].name != nullptr && std::strcmp(afm.metrics[i].name, glyph) == 0) {
                slot.widths[code] = whole_width(afm.metrics[i].wx);
                break;
            }
        }
    }
    if (byName) return;
    for (int i = 0; i < afm.metricCount; ++i) {
        const int code = afm.metrics[i].code;
        if (code >= 0 && code <= 255) slot.widths[code] = whole_width(afm.metrics[i].wx);
    }
}

}  // namespace

namespace pdfwriter {

int pdf_parse_afm(PdfWriter* pdf, std::FILE* stream, FontSlot* slot, std::string* fontName) {
    slot->metrics.descender = -200;
    slot->metrics.bbox[0] = -200;
    slot->metrics.bbox[1] = -200;
    slot->metrics.bbox[2] = 1000;
    slot->metrics.bbox[3] = 900;
    slot->metrics.ascender = 800;
    slot->metrics.capHeight = 700;
    slot->metrics.fixedPitch = 1;
    slot->metrics.italicAngle = 0;
    slot->metrics.stdHW = 0;
    slot->metrics.stdVW = 0;
    slot->metrics.underlinePosition = -100;
    slot->metrics.underlineThickness = 50;

    Tokens in(stream);
    bool clean = true;
    bool stdVWGiven = false;
    int declared = 0;
    const HeaderEnd end = read_header(pdf, in, *slot, *fontName, stdVWGiven, declared, clean);
    bool complete = end == HeaderEnd::EndOfMetrics;
    if (end == HeaderEnd::CharMetrics) {
        if (declared < 0 || declared > METRICS_LIMIT) return -1;
        slot->afm = static_cast<AfmData*>(pdf_callocate(pdf, sizeof(AfmData), "pdf_parse_afm"));
        if (declared > 0) {
            slot->afm->metrics = static_cast<AfmCharMetric*>(
                pdf_callocate(pdf, sizeof(AfmCharMetric) * declared, "pdf_parse_afm"));
            slot->afm->metricCount = declared;
        }
        clean = read_char_metrics(pdf, in, *slot->afm, declared) && clean;
        complete = clean && read_trailer(in);
    }

    if (slot->encodingScheme == nullptr) slot->encodingScheme = pdf_strdup(pdf, "FontSpecific");
    if (!stdVWGiven) {
        const char* weight = slot->weight != nullptr ? slot->weight : "";
        if (std::strcmp(weight, "Semibold") == 0) {
            slot->metrics.stdVW = 105;
        } else if (std::strcmp(weight, "Bold") == 0) {
            slot->metrics.stdVW = 130;
        } else {
            slot->metrics.stdVW = 75;
        }
    }
    if (in.failed()) return -2;
    return clean && complete ? 0 : -1;
}

int pdf_load_afm_metrics(PdfWriter* pdf, FontSlot* slot, const char* name, int encoding,
                         const char* path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        warn(pdf, "Couldn't open AFM file %s", path);
        return 0;
    }
    return pdf_load_afm_stream(pdf, slot, name, encoding, file.get(), path);
}

int pdf_load_afm_stream(PdfWriter* pdf, FontSlot* slot, const char* name, int encoding,
                        std::FILE* stream, const char* path) {
    std::string fontName;
    if (pdf_parse_afm(pdf, stream, slot, &fontName) != 0) {
        warn(pdf, "Error parsing AFM file %s", path);
        return 0;
    }
    if (slot->afm == nullptr || slot->afm->metricCount == 0) {
        warn(pdf, "Couldn't parse char metrics in AFM file %s", path);
        return 0;
    }
    if (fontName != name) {
        warn(pdf, "Font name mismatch in AFM file %s", path);
        return 0;
    }
    slot->encoding = encoding;
    if (encoding != ENCODING_BUILTIN &&
        std::strcmp(slot->encodingScheme, "AdobeStandardEncoding") != 0) {
        warn(pdf, "Can't reencode Symbol font '%s' (using builtin)", fontName.c_str());
        slot->encoding = ENCODING_BUILTIN;
    }
    place_widths(pdf, *slot);
    slot->kind = FONT_TYPE1;
    slot->firstChar = 0;
    slot->lastChar = 255;
    compute_font_flags(*slot);
    slot->metricsPending = 1;  // the slot owns AFM data
    return 1;
}

}  // namespace pdfwriter
