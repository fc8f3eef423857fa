#include "printconv/pagexlate/font_slot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "pdfwriter/fonts.h"
#include "pdfwriter/pdf.h"
#include "platform/codepage/codepage.h"
#include "platform/file/file.h"
#include "printconv/pagexlate/truetype/subset_font.h"

namespace printconv {

namespace {

constexpr char16_t REPLACEMENT_CHARACTER = 0xFFFD;
// The low two bits of the pitch-and-family byte say the pitch; 1 is fixed pitch.
constexpr std::uint8_t PITCH_MASK = 0x03;
constexpr std::uint8_t FIXED_PITCH = 0x01;

bool fetch_subset(void* /*opaque*/, const char* /*fontFile*/, const std::uint8_t* font,
                  std::size_t fontSize, const std::uint16_t* usedCodes, std::size_t usedCount,
                  std::vector<std::uint8_t>& subset) {
    auto parsed = parse_truetype(std::span<const std::uint8_t>(font, fontSize));
    if (!parsed) return false;
    return write_subset_font(*parsed, std::span<const std::uint16_t>(usedCodes, usedCount), subset);
}

// Writes the font program to a new temporary file in the work directory; its path, or nullopt
// (and no file) when it could not be written whole.
std::optional<std::filesystem::path> write_font_copy(const std::filesystem::path& workDir,
                                                     std::span<const std::uint8_t> bytes) {
    auto path = platform::make_temp_file(workDir, TEMPORARY_PREFIX);
    if (!path) return std::nullopt;
    {
        auto opened = platform::open_or_create_locked(*path);
        if (opened && opened.file.write_all(std::as_bytes(bytes))) return path;
    }
    platform::delete_file(*path);
    return std::nullopt;
}

// Copies a text into the writer's memory.
char* writer_copy(PdfWriter* pdf, std::string_view text) {
    const std::string copy(text);
    return pdf_strdup(pdf, copy.c_str());
}

}  // namespace

CodeToUnicode system_code_page_characters() {
    CodeToUnicode table{};
    // Byte by byte: in one conversion of all 256 bytes a converter that composes (glibc's
    // Windows-1255 holds a base letter back for a following point) writes the replacement
    // characters of undefined bytes ahead of it, and every later code lands on the wrong byte.
    for (int code = 0; code < 256; ++code) {
        const std::u16string one =
            platform::system_to_utf16(std::string(1, static_cast<char>(code)));
        if (one.size() == 1 && one[0] != REPLACEMENT_CHARACTER) table[code] = one[0];
    }
    return table;
}

bool complete_font_slot(PdfWriter* pdf, int slotNumber, const spool::TextRecord& text,
                        const platform::Font& font, const SlotCompletion& completion) {
    pdfwriter::FontSlot* slot = PDF_get_font_slot(pdf, slotNumber);
    if (slot == nullptr || slot->kind != pdfwriter::FONT_TRUETYPE || !slot->metricsPending) {
        return false;
    }
    // The whole file, viewed where it lies and parsed in place.
    const auto mapping = font.map_font_data();
    if (!mapping) return false;
    const std::span<const std::uint8_t> data = mapping->bytes();
    const auto parsed = parse_truetype(data);
    if (!parsed) return false;

    const FontSlotMetrics metrics =
        compute_font_slot_metrics(*parsed, system_code_page_characters(), text.charSet,
                                  completion.realItalic, completion.realBold);

    auto* bearings = static_cast<pdfwriter::SideBearing*>(pdf_allocate(
        pdf, pdfwriter::SIDE_BEARING_ENTRIES * sizeof(pdfwriter::SideBearing), "QxSelectFont"));
    for (int code = 0; code < pdfwriter::SIDE_BEARING_ENTRIES; ++code) {
        const SideBearing& from = metrics.sideBearings[code];
        bearings[code] = pdfwriter::SideBearing{from.left, from.ink, from.right};
    }
    if (slot->sideBearings != nullptr) pdf_release(pdf, slot->sideBearings);
    slot->sideBearings = bearings;
    std::copy(metrics.widths.begin(), metrics.widths.end(), slot->widths);
    slot->missingWidth = metrics.missingWidth;
    std::copy(metrics.fontBBox.begin(), metrics.fontBBox.end(), slot->metrics.bbox);
    slot->metrics.italicAngle = metrics.italicAngle;
    slot->metrics.stdVW = metrics.stemV;
    slot->metrics.stdHW = metrics.stemH;
    slot->metrics.capHeight = metrics.capHeight;
    slot->firstChar = metrics.firstChar;
    slot->lastChar = metrics.lastChar;
    slot->metrics.fixedPitch = (text.pitchAndFamily & PITCH_MASK) == FIXED_PITCH ? 1 : 0;
    if (slot->encodingScheme != nullptr) {
        pdf_release(pdf, std::exchange(slot->encodingScheme, nullptr));
    }
    slot->encodingScheme = writer_copy(pdf, metrics.encodingScheme);
    if (metrics.symbolic) slot->encoding = pdfwriter::ENCODING_BUILTIN;
    // A bold face says so in its descriptor flags too (readers choose a substitute by them).
    if (slot->weight != nullptr) pdf_release(pdf, std::exchange(slot->weight, nullptr));
    slot->weight = writer_copy(pdf, completion.realBold ? "Bold" : "Medium");

    // The descriptor's ascent and descent in thousandths of the em, from the realised font's cell
    // at the record's size.
    const platform::TextMetrics textMetrics = font.text_metrics();
    const double em = font.em_pixels();
    if (em > 0) {
        slot->metrics.ascender = static_cast<int>(std::lround(textMetrics.ascent * 1000.0 / em));
        slot->metrics.descender = -static_cast<int>(std::lround(textMetrics.descent * 1000.0 / em));
    }

    if (should_embed_font_file(completion.standardFont, metrics.symbolic,
                               static_cast<std::uint32_t>(completion.ttfEmbeding))) {
        if (auto copy = write_font_copy(completion.workDir, data)) {
            if (slot->fontFile != nullptr) {
                platform::delete_file(slot->fontFile);
                pdf_release(pdf, std::exchange(slot->fontFile, nullptr));
            }
            try {
                slot->fontFile = writer_copy(pdf, copy->string());
            } catch (...) {
                // The copy is named nowhere yet: it must not stay in the work directory.
                platform::delete_file(*copy);
                throw;
            }
            slot->embed = 1;
            install_font_subsetter(pdf);
        }
    }

    if (completion.characters != nullptr && slot->embed != 0) {
        PDF_set_font_characters(pdf, slotNumber, *completion.characters);
    }
    pdf_make_font_flags(pdf, slotNumber);
    slot->metricsPending = 0;
    slot->sharedSlot = -1;
    return true;
}

void install_font_subsetter(PdfWriter* pdf) {
    PDF_set_font_subsetter(pdf, fetch_subset, nullptr);
}

}  // namespace printconv
