// The font table: registration, selection, glyph notes, descriptor flags and the page's font
// resources. The font objects themselves are written at document close (font_output.cpp).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdfwriter/core_fonts.h"
#include "pdfwriter/encodings.h"
#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

struct EncodingKeyword {
    const char* keyword;
    int encoding;
};
// The match is exact and case-sensitive. "default" and "winansi" map to the same code, so a font
// registered under one keyword is found again under the other.
constexpr EncodingKeyword ENCODING_KEYWORDS[] = {
    {"builtin", ENCODING_BUILTIN},   {"pdfdoc", ENCODING_PDFDOC},
    {"macroman", ENCODING_MACROMAN}, {"macexpert", ENCODING_MACEXPERT},
    {"winansi", ENCODING_WINANSI},   {"default", ENCODING_WINANSI},
};

constexpr std::size_t INITIAL_USED_CHARS = 64;

// Takes the pointer by reference and nulls it, so releasing the same field twice does no harm.
void release_text(PdfWriter* pdf, char*& text) {
    if (text != nullptr) pdf_release(pdf, text);
    text = nullptr;
}

// The slot for the next registration, the table doubled when full. A registration that failed
// half-way (a handler that threw) may have left owned fields in it; they go first.
FontSlot& take_new_slot(PdfWriter* pdf) {
    if (static_cast<std::size_t>(pdf->fontCount) >= pdf->fonts.capacity) {
        std::size_t old = pdf->fonts.capacity;
        table_double(pdf, pdf->fonts, "pdf_grow_fonts");
        // Only the new upper half is cleared, for example slots 16 to 31 when 16 become 32. The
        // release code reads every slot and treats a null pointer as nothing owned, so leftover
        // bytes here would be released as pointers.
        std::memset(static_cast<void*>(pdf->fonts.items + old), 0,
                    (pdf->fonts.capacity - old) * sizeof(FontSlot));
    }
    FontSlot& slot = pdf->fonts.items[pdf->fontCount];
    release_font_slot(pdf, slot);
    return slot;
}

// Fills a slot from the built-in metrics. The name is borrowed from the core record, while the
// four descriptive strings are copies that the slot owns. release_font_slot depends on that split.
void copy_core_record(PdfWriter* pdf, FontSlot& slot, const CoreFont& core) {
    slot.name = core.name;
    slot.encoding = core.encoding;
    slot.fullName = pdf_strdup(pdf, core.fullName);
    slot.familyName = pdf_strdup(pdf, core.familyName);
    slot.weight = pdf_strdup(pdf, core.weight);
    slot.encodingScheme = pdf_strdup(pdf, core.encodingScheme);
    slot.metrics = core.metrics;
    slot.kind = FONT_TYPE1;
    slot.firstChar = 0;
    slot.lastChar = 255;
    // The size is that of the slot's array, so the core record's width table must be at least as
    // large.
    std::memcpy(slot.widths, core.widths, sizeof slot.widths);
    place_core_widths_by_code_page(pdf, slot, core.widths);
}

// For "TimesSC" and "SC" the lengths are 7 and 2, so two bytes are compared from offset 5. The
// length test comes first because a shorter text would put the start of the comparison before the
// string.
bool ends_with(const char* text, const char* suffix) {
    std::size_t length = std::strlen(text);
    std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength &&
           std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

}  // namespace

namespace pdfwriter {

void init_fonts(PdfWriter* pdf) {
    table_init(pdf, pdf->fonts, INITIAL_FONTS, "PDF_init_fonts");
    std::memset(static_cast<void*>(pdf->fonts.items), 0, pdf->fonts.capacity * sizeof(FontSlot));
    pdf->fontCount = 0;
    // Slot 0 is a valid font, so -1 stands for no selection; PDF_note_glyphs returns at once while
    // it holds.
    pdf->currentFont = -1;
    pdf->currentFontSize = 0;
}

// Frees the tree from the leaves up: the strings and ligature chain of each metric, then the
// metric array, then the record itself. Null is accepted, since not every slot has metrics loaded
// from a file.
void release_afm_data(PdfWriter* pdf, AfmData* afm) {
    if (afm == nullptr) return;
    if (afm->metrics != nullptr) {
        for (int metric = 0; metric < afm->metricCount; ++metric) {
            AfmCharMetric& m = afm->metrics[metric];
            release_text(pdf, m.name);
            AfmLigature* ligature = m.ligatures;
            while (ligature != nullptr) {
                // The link is read before the node is released, because the node's memory may not
                // be touched afterwards.
                AfmLigature* next = ligature->next;
                release_text(pdf, ligature->successor);
                release_text(pdf, ligature->ligature);
                pdf_release(pdf, ligature);
                ligature = next;
            }
        }
        pdf_release(pdf, afm->metrics);
    }
    pdf_release(pdf, afm);
}

// Releases what the slot owns and returns it to the all-zero state. It therefore works equally on
// a finished slot, a half-filled one and one never used.
void release_font_slot(PdfWriter* pdf, FontSlot& slot) {
    // Only the front end's temporary copy of a TrueType program is ever named here.
    if (slot.kind == FONT_TRUETYPE && slot.embed != 0 && slot.fontFile != nullptr) {
        ::unlink(slot.fontFile);
    }
    release_text(pdf, slot.fontFile);
    release_text(pdf, slot.fullName);
    release_text(pdf, slot.encodingScheme);
    release_text(pdf, slot.familyName);
    release_text(pdf, slot.weight);
    release_afm_data(pdf, slot.afm);
    if (slot.usedChars.codes != nullptr) pdf_release(pdf, slot.usedChars.codes);
    if (slot.sideBearings != nullptr) pdf_release(pdf, slot.sideBearings);
    if (slot.characters != nullptr) pdf_release(pdf, slot.characters);
    // A core font's name points into the built-in table and must not be freed; other names are
    // copies made at registration.
    if (slot.name != nullptr && !is_core_font_name_pointer(slot.name)) {
        pdf_release(pdf, const_cast<char*>(slot.name));
    }
    // Clearing the whole slot drops the stale pointers, so a second release finds nothing to free.
    std::memset(static_cast<void*>(&slot), 0, sizeof slot);
}

// Every slot of the table, not only the counted ones: a registration cut short by a throwing
// handler leaves its copies in the slot past the count.
void release_fonts(PdfWriter* pdf) {
    for (std::size_t font = 0; font < pdf->fonts.capacity; ++font) {
        release_font_slot(pdf, pdf->fonts.items[font]);
    }
    table_release(pdf, pdf->fonts);
    pdf->fontCount = 0;
}

}  // namespace pdfwriter

// Returns the index of an existing or new slot, or -1 when the metrics or the requested outline
// cannot be obtained. Bad arguments and a missing table go to raise_fatal instead. The same name
// may fill several slots, one for each encoding.
int PDF_register_font(PdfWriter* pdf, const char* name, const char* encoding, int embed, int kind) {
    if (name == nullptr) raise_fatal(pdf, PDF_VALUE_ERROR, "Null fontname");
    if (encoding == nullptr) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Null encoding for font '%s'", name);
    }
    // -1 means no keyword matched, so no encoding constant may be negative.
    int code = -1;
    for (const EncodingKeyword& keyword : ENCODING_KEYWORDS) {
        if (std::strcmp(keyword.keyword, encoding) == 0) {
            code = keyword.encoding;
            break;
        }
    }
    if (code < 0) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bogus encoding '%s' for font '%s'", encoding, name);
    }
    if (pdf->fonts.items == nullptr) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Wrong order of function calls (PDF_register_font)");
    }
    // A font registered before is the common case (every text record asks again): looked up
    // first, before the standard-font table.
    for (int font = 0; font < pdf->fontCount; ++font) {
        const FontSlot& slot = pdf->fonts.items[font];
        if (std::strcmp(slot.name, name) != 0) continue;
        if (slot.encoding == code) return font;
        // A TrueType program that turned out symbolic took its built-in encoding when it was
        // completed; asked for again by the name, it is the same font, and a second slot would
        // embed it a second time.
        if (kind == FONT_TRUETYPE && slot.kind == FONT_TRUETYPE && !slot.metricsPending &&
            slot.encoding == ENCODING_BUILTIN)
            return font;
    }
    // This must come before the outline lookup below: a core font name then needs no FontOutline
    // resource, even when the caller asked for embedding.
    if (is_core_font_name(name)) embed = 0;

    FontSlot& slot = take_new_slot(pdf);
    if (kind == FONT_TRUETYPE) {
        // Empty: the TrueType front end fills the metrics before the font is first used.
        slot.name = pdf_strdup(pdf, name);
        slot.encoding = code;
        slot.metricsPending = 1;
    } else if (const CoreFont* core = find_core_font(name, code)) {
        copy_core_record(pdf, slot, *core);
        compute_font_flags(slot);
    } else {
        slot.name = pdf_strdup(pdf, name);
        slot.encoding = code;
        const char* afm = pdf_find_resource(pdf, "FontAFM", name);
        if (afm == nullptr || pdf_load_afm_metrics(pdf, &slot, name, code, afm) == 0) {
            // Frees the copied name and anything loaded so far. The count has not moved, so the
            // table looks as it did before the call.
            release_font_slot(pdf, slot);
            return -1;
        }
        // The metrics file may have switched a symbol font to its built-in encoding.
        code = slot.encoding;
    }
    // Zero would name the first slot, so the cleared value cannot mean "shares with none".
    slot.sharedSlot = -1;

    release_text(pdf, slot.fontFile);
    if (embed != 0) {
        const char* outline = pdf_find_resource(pdf, "FontOutline", name);
        if (outline == nullptr) {
            release_font_slot(pdf, slot);
            return -1;
        }
        slot.fontFile = pdf_strdup(pdf, outline);
    }

    // The object number is taken only after the last return of -1, so a registration refused that
    // way uses none up.
    slot.fontObject = pdf_alloc_id(pdf);
    slot.encoding = code;
    slot.embed = embed != 0 ? 1 : 0;
    slot.kind = kind == FONT_TRUETYPE ? FONT_TRUETYPE : FONT_TYPE1;
    // Raising the count is what makes the slot visible to lookups, so it follows all the other
    // assignments. With three fonts registered, the new one gets index 3 and the count becomes 4.
    return pdf->fontCount++;
}

// Selects the font, marks it for the page's resources and writes the operator: slot 2 at size 12
// is written as font name /F2, the size and Tf.
void PDF_use_font(PdfWriter* pdf, int slot, float size) {
    if (slot < 0 || slot >= pdf->fontCount) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad font descriptor %d", slot);
    }
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // rejected along with negative sizes. Zero is accepted.
    if (!(size >= 0))
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad font size %f", static_cast<double>(size));
    pdf->fonts.items[slot].usedOnPage = 1;
    pdf->currentFont = slot;
    pdf->currentFontSize = size;
    char* p = pdf->out.reserve();
    p = put_text(p, "/F");
    p = put_long(p, slot);
    *p++ = ' ';
    p = put_real(p, size);
    p = put_text(p, " Tf\n");
    pdf->out.commit(p);
}

float PDF_query_font_size(PdfWriter* pdf) {
    if (pdf->fontCount == 0) {
        raise_fatal(pdf, PDF_RUNTIME_ERROR, "Queried current font size before setting a font");
    }
    return pdf->currentFontSize;
}

// Adds the codes to the current font's set, kept sorted and free of duplicates. Fonts that are
// neither embedded nor tied to a shared slot are skipped, as are calls with no font selected or no
// codes.
void PDF_note_glyphs(PdfWriter* pdf, const std::uint16_t* codes, int count) {
    if (pdf->currentFont < 0 || pdf->currentFont >= pdf->fontCount) return;
    if (codes == nullptr || count <= 0) return;
    FontSlot& slot = pdf->fonts.items[pdf->currentFont];
    if (slot.kind != FONT_TRUETYPE || (slot.embed == 0 && slot.sharedSlot < 0)) return;
    UsedChars& used = slot.usedChars;
    for (int i = 0; i < count; ++i) {
        std::uint16_t code = codes[i];
        // Binary search for the first code not below this one.
        std::size_t low = 0;
        std::size_t high = used.count;
        while (low < high) {
            std::size_t middle = low + (high - low) / 2;
            if (used.codes[middle] < code) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low < used.count && used.codes[low] == code) continue;
        if (used.count == used.capacity) {
            std::size_t capacity = used.capacity == 0 ? INITIAL_USED_CHARS : used.capacity * 2;
            used.codes = static_cast<std::uint16_t*>(reallocate_array(
                pdf, used.codes, capacity, sizeof(std::uint16_t), "PDF_note_glyphs"));
            // Set only after the reallocation has returned, so the recorded capacity still fits
            // the old block if the request fails by throwing. Capacity runs 64, 128, 256 and so
            // on.
            used.capacity = capacity;
        }
        // Source and destination overlap, which memmove allows and memcpy does not. When the code
        // belongs at the end, zero bytes are moved.
        std::memmove(used.codes + low + 1, used.codes + low,
                     (used.count - low) * sizeof(std::uint16_t));
        used.codes[low] = code;
        ++used.count;
    }
}

void pdf_make_font_flags(PdfWriter* pdf, int slot) {
    if (slot < 0 || slot >= pdf->fontCount) {
        raise_fatal(pdf, PDF_VALUE_ERROR, "Bad font descriptor %d", slot);
    }
    compute_font_flags(pdf->fonts.items[slot]);
}

namespace pdfwriter {

// Rebuilds the flags from scratch out of the slot's metrics, name, weight and encoding scheme, so
// those must be filled in first; bits set earlier are lost.
void compute_font_flags(FontSlot& slot) {
    long flags = 0;
    if (slot.metrics.fixedPitch != 0) flags |= FLAG_FIXED_PITCH;
    bool standard = slot.encodingScheme != nullptr &&
                    std::strcmp(slot.encodingScheme, "AdobeStandardEncoding") == 0;
    // Exactly one of the two bits is set. A missing encoding scheme counts as symbolic.
    flags |= standard ? FLAG_NONSYMBOLIC : FLAG_SYMBOLIC;
    if (slot.metrics.italicAngle < 0) flags |= FLAG_ITALIC;
    if (slot.name != nullptr &&
        (std::strstr(slot.name, "Caps") != nullptr || ends_with(slot.name, "SC"))) {
        flags |= FLAG_SMALL_CAP;
    }
    // Only the exact weight "Bold" counts; "Semibold" or "Black" leaves the bit clear.
    if (slot.weight != nullptr && std::strcmp(slot.weight, "Bold") == 0) flags |= FLAG_FORCE_BOLD;
    slot.flags = flags;
}

}  // namespace pdfwriter

// Writes the font entries for the page and resets the marks left by PDF_use_font. With slots 0 and
// 2 used and objects 5 and 9, the entries are "/F0 5 0 R" and "/F2 9 0 R". The number after /F
// must be the slot index, since that is what the page content refers to.
void pdf_write_font_resources(PdfWriter* pdf) {
    bool any = false;
    for (int font = 0; font < pdf->fontCount; ++font) {
        FontSlot& slot = pdf->fonts.items[font];
        // Recorded for every slot before the early return, so a page without fonts also clears
        // what the previous page left.
        slot.inLastResources = slot.usedOnPage;
        any = any || slot.usedOnPage != 0;
    }
    if (!any) return;
    pdf->out.put("/Font <<");
    for (int font = 0; font < pdf->fontCount; ++font) {
        FontSlot& slot = pdf->fonts.items[font];
        if (slot.usedOnPage == 0) continue;
        // Cleared once listed, so the next page lists the font only if it is selected again.
        slot.usedOnPage = 0;
        char* p = pdf->out.reserve();
        p = put_text(p, "/F");
        p = put_long(p, font);
        *p++ = ' ';
        p = put_long(p, slot.fontObject);
        p = put_text(p, " 0 R\n");
        pdf->out.commit(p);
    }
    pdf->out.put(">>\n");
}

// The pointer refers into the table itself and is good only until a registration makes the table
// grow.
pdfwriter::FontSlot* PDF_get_font_slot(PdfWriter* pdf, int slot) {
    if (slot < 0 || slot >= pdf->fontCount) return nullptr;
    return &pdf->fonts.items[slot];
}

int PDF_get_font_count(const PdfWriter* pdf) {
    return pdf->fontCount;
}

int PDF_get_current_font(const PdfWriter* pdf) {
    return pdf->currentFont;
}

void PDF_set_font_subsetter(PdfWriter* pdf, PdfFontSubsetter subsetter, void* opaque) {
    pdf->subsetter = subsetter;
    pdf->subsetterOpaque = opaque;
}

// Replaces the slot's table of the text that each of the 256 codes stands for. Returns false for a
// null writer, an unknown slot or a font that is not TrueType.
bool PDF_set_font_characters(PdfWriter* pdf, int slotNumber,
                             std::span<const std::u16string, 256> characters) {
    if (pdf == nullptr || slotNumber < 0 || slotNumber >= pdf->fontCount) return false;
    FontSlot& slot = pdf->fonts.items[slotNumber];
    if (slot.kind != FONT_TRUETYPE) return false;
    auto* table =
        static_cast<FontCharacters*>(pdf_allocate(pdf, sizeof(FontCharacters), "PDF_set_font_characters"));
    std::memset(static_cast<void*>(table), 0, sizeof *table);
    for (int code = 0; code < 256; ++code) {
        const std::u16string& text = characters[static_cast<std::size_t>(code)];
        // Text longer than FONT_CHARACTER_UNITS is cut to that many UTF-16 units. The limit must
        // stay within 255, because the count is stored in eight bits.
        const std::size_t count = std::min<std::size_t>(text.size(), FONT_CHARACTER_UNITS);
        table->count[code] = static_cast<std::uint8_t>(count);
        std::copy_n(text.begin(), count, table->units[code]);
    }
    // The old table goes only after the new one is complete, so an allocation that throws leaves
    // the slot with its previous characters.
    if (slot.characters != nullptr) pdf_release(pdf, slot.characters);
    slot.characters = table;
    return true;
}

void PDF_set_subset_tag_seed(PdfWriter* pdf, unsigned seed) {
    // A separate flag, so that a seed of 0 can be told from no seed at all.
    pdf->subsetTagSeedSet = true;
    pdf->subsetTagSeed = seed;
}
