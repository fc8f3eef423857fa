#include "pdf2spool/document_fonts.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pdf2spool/glyph_outlines.h"
#include "pdf2spool/truetype_builder.h"
#include "printconv/spool/font_records.h"

namespace pdf2spool {

namespace sp = printconv::spool;

namespace {

constexpr std::size_t TAG_LETTERS = 6;
// The width of the space a face gets when the font has none: a quarter em.
constexpr std::uint16_t DEFAULT_SPACE = 250;
// A face name holds 31 bytes: the tag, "+" and at most 24 of the font's own name.
constexpr std::size_t BASE_NAME_BYTES = 31 - TAG_LETTERS - 1;

// The font's name without a subset tag, in the bytes a PDF name and a face name both take.
std::string base_name(const char* name) {
    std::string text = name != nullptr ? name : "";
    if (text.size() > TAG_LETTERS && text[TAG_LETTERS] == '+' &&
        std::all_of(text.begin(), text.begin() + TAG_LETTERS,
                    [](char c) { return c >= 'A' && c <= 'Z'; }))
        text.erase(0, TAG_LETTERS + 1);
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && std::string_view("()<>[]{}/%#,").find(c) == std::string::npos)
            out.push_back(c);
        if (out.size() == BASE_NAME_BYTES) break;
    }
    return out.empty() ? "Font" : out;
}

// Six capital letters, different for every face of the job.
std::string tag_of(std::size_t number) {
    std::string tag(TAG_LETTERS, 'A');
    for (std::size_t i = TAG_LETTERS; i-- > 0 && number > 0; number /= 26)
        tag[i] = static_cast<char>('A' + number % 26);
    return tag;
}

void append_character(std::u16string& text, int ucs) {
    if (ucs <= 0 || ucs > 0x10FFFF || ucs == 0xFFFD || (ucs >= 0xD800 && ucs < 0xE000)) return;
    if (ucs < 0x10000) {
        text.push_back(static_cast<char16_t>(ucs));
    } else {
        ucs -= 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (ucs >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (ucs & 0x3FF)));
    }
}

// The character a glyph's name stands for, or 0. TeX's extension fonts name their glyphs by the
// character and a size ("parenleftBigg", "summationdisplay", "integraltext"): names the glyph
// list does not hold, so without them a reader would extract the face's code for every big
// delimiter, sum and integral.
int character_of_glyph_name(fz_context* ctx, fz_font* font, int gid) {
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (face == nullptr || !FT_HAS_GLYPH_NAMES(face) || gid < 0) return 0;
    char name[64] = {};
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(gid), name, sizeof name) != 0) return 0;
    std::string base(name);
    for (std::string_view size : {"display", "text", "Bigg", "bigg", "Big", "big"}) {
        if (base.size() > size.size() && base.ends_with(size)) {
            base.resize(base.size() - size.size());
            break;
        }
    }
    return fz_unicode_from_glyph_name(base.c_str());
}

}  // namespace

std::u16string glyph_text(fz_context* ctx, const fz_text_span* span, int item) {
    std::u16string text;
    append_character(text, span->items[item].ucs);
    for (int next = item + 1; next < span->len && span->items[next].gid < 0; ++next)
        append_character(text, span->items[next].ucs);
    if (text.empty())
        append_character(text, character_of_glyph_name(ctx, span->font, span->items[item].gid));
    return text;
}

struct DocumentFonts::Font {
    fz_font* font = nullptr;  // kept
    bool decided = false;
    bool taken = false;
    bool type3 = false;
    std::string base;
    std::uint16_t ascent = 800, descent = 200;  // font units
    std::vector<int> faces;                     // its faces, in the order made
    struct Entry {
        int gid = 0;
        std::u16string text;
        JobGlyph where;
    };
    std::vector<Entry> entries;
    // The entries of each glyph, by glyph number: a glyph has one or two texts.
    std::vector<std::vector<std::size_t>> byGlyph;
    // Each glyph's outline, taken at its first use.
    std::map<int, GlyphProgram> glyphs;

    const Entry* entry(int gid, std::u16string_view text) const {
        if (gid < 0 || static_cast<std::size_t>(gid) >= byGlyph.size()) return nullptr;
        for (std::size_t e : byGlyph[static_cast<std::size_t>(gid)])
            if (entries[e].text == text) return &entries[e];
        return nullptr;
    }
};

DocumentFonts::DocumentFonts(MupdfContext& mu, const CodePageTable& codePage,
                             GlyphAdvances& advances)
    : mu_(mu), advances_(advances) {
    for (int b = 0x20; b < 0x100; ++b)
        codes_[static_cast<std::size_t>(b)] = codePage.byte_for(b) == b;
}

DocumentFonts::~DocumentFonts() {
    for (auto& [pointer, font] : fonts_)
        fz_drop_font(mu_.get(), font->font);  // a font not kept yet is null, which MuPDF takes
}

DocumentFonts::Font* DocumentFonts::font_of(fz_font* font) {
    const auto found = fonts_.find(font);
    if (found != fonts_.end()) return found->second.get();
    // Made whole before it is kept: an allocation that fails leaves nothing half-made.
    auto made = std::make_unique<Font>();
    Font* own = fonts_.emplace(font, std::move(made)).first->second.get();
    own->font = fz_keep_font(mu_.get(), font);
    return own;
}

bool DocumentFonts::takes(fz_font* font, FaceMapper& installed) {
    Font* own = font_of(font);
    if (own->decided) return own->taken;
    own->decided = true;
    fz_context* ctx = mu_.get();
    // A Type 3 font's glyphs are drawings of their own, outlined by running them; another font
    // without a program has no outlines.
    own->type3 = fz_font_t3_procs(ctx, font) != nullptr;
    if (!own->type3 && fz_font_ft_face(ctx, font) == nullptr) return false;
    if (!own->type3) {
        // A program the document embeds sits in a buffer of its own; the fonts MuPDF
        // substitutes for one it does not embed share MuPDF's built-in data.
        const bool embedded = font->buffer != nullptr && !font->buffer->shared;
        if (!embedded) {
            const fz_font_flags_t* flags = fz_font_flags(font);
            if (installed.choose(fz_font_name(ctx, font), flags->is_bold != 0,
                                 flags->is_italic != 0))
                return false;
        }
    }
    own->base = base_name(fz_font_name(ctx, font));
    // The cell of its faces: the font's own ascent and descent, never less than 0.8 and 0.2 em
    // (so never below the em, which would be a negative internal leading) and never absurd.
    const auto units = [](float ems, double least) {
        const double value = std::isfinite(ems) ? std::round(ems * FONT_UNITS_PER_EM) : 0;
        return static_cast<std::uint16_t>(std::clamp(value, least, 4000.0));
    };
    own->ascent = units(fz_font_ascender(ctx, font), 800);
    own->descent = units(-fz_font_descender(ctx, font), 200);
    own->taken = true;
    return true;
}

std::optional<JobGlyph> DocumentFonts::place(fz_font* font, int gid, std::u16string_view text) {
    const auto found = fonts_.find(font);
    if (found == fonts_.end() || !found->second->taken || gid < 0 || gid > 0xFFFF)
        return std::nullopt;
    Font& own = *found->second;
    if (const Font::Entry* known = own.entry(gid, text)) return known->where;
    if (!own.glyphs.contains(gid)) {
        fz_context* ctx = mu_.get();
        GlyphProgram glyph;
        const bool outlined = own.type3 ? outline_type3_glyph(ctx, own.font, gid, glyph.contours)
                                        : outline_glyph(ctx, own.font, gid, glyph.contours);
        const std::optional<float> advance = advances_.advance(own.font, gid);
        if (!outlined || !advance) return std::nullopt;
        const double units = std::round(*advance * FONT_UNITS_PER_EM);
        glyph.advance = static_cast<std::uint16_t>(std::clamp(units, 0.0, 65535.0));
        own.glyphs.emplace(gid, std::move(glyph));
    }
    if (own.byGlyph.size() <= static_cast<std::size_t>(gid))
        own.byGlyph.resize(static_cast<std::size_t>(gid) + 1);
    own.byGlyph[static_cast<std::size_t>(gid)].push_back(own.entries.size());
    own.entries.push_back({gid, std::u16string(text), {}});
    const auto where = assign(own, own.entries.size() - 1);
    if (!where) {
        own.byGlyph[static_cast<std::size_t>(gid)].pop_back();
        own.entries.pop_back();
    }
    return where;
}

// The character's own code where the code page has it at the same byte and a face of the font
// has it free; else a free code, taken from the top, away from the letters that later glyphs
// want for themselves; else a new face.
std::optional<JobGlyph> DocumentFonts::assign(Font& font, std::size_t entryIndex) {
    Font::Entry& entry = font.entries[entryIndex];
    int preferred = -1;
    if (entry.text.size() == 1 && entry.text[0] < 0x100 && codes_[entry.text[0]])
        preferred = entry.text[0];
    // 0x20 is the space: the code that word spacing moves, kept for a space.
    if (preferred == 0x20 && entry.text != u" ") preferred = -1;
    const auto take = [&](int faceIndex, int code) {
        Face& face = faces_[static_cast<std::size_t>(faceIndex)];
        face.used[static_cast<std::size_t>(code)] = true;
        face.entryOfCode[static_cast<std::size_t>(code)] = static_cast<int>(entryIndex) + 1;
        entry.where = {faceIndex, static_cast<std::uint8_t>(code)};
        return entry.where;
    };
    if (preferred >= 0)
        for (int f : font.faces)
            if (!faces_[static_cast<std::size_t>(f)].used[static_cast<std::size_t>(preferred)])
                return take(f, preferred);
    for (int f : font.faces)
        for (int code = 0xFF; code > 0x20; --code)
            if (codes_[static_cast<std::size_t>(code)] &&
                !faces_[static_cast<std::size_t>(f)].used[static_cast<std::size_t>(code)])
                return take(f, code);
    int code = preferred;
    for (int c = 0xFF; code < 0 && c > 0x20; --c)
        if (codes_[static_cast<std::size_t>(c)]) code = c;
    if (code < 0) return std::nullopt;  // a code page without a single usable code
    // Tags are counted for the process: one that converts several documents (the fuzz target)
    // gives each face of each a name of its own.
    static std::size_t nextTag = 0;
    Face face;
    face.name = tag_of(nextTag++) + "+" + font.base;
    face.font = &font;
    faces_.push_back(std::move(face));
    font.faces.push_back(static_cast<int>(faces_.size() - 1));
    return take(static_cast<int>(faces_.size() - 1), code);
}

JobCell DocumentFonts::cell(int faceIndex, int emPixels) const {
    // As the platform realises a font at a character height: each extreme rounded on its own.
    const Font& font = *faces_[static_cast<std::size_t>(faceIndex)].font;
    const double scale = static_cast<double>(emPixels) / FONT_UNITS_PER_EM;
    const long ascent = std::lround(font.ascent * scale);
    const long descent = std::lround(font.descent * scale);
    JobCell cell;
    cell.ascent = static_cast<std::int16_t>(std::clamp(ascent, 0L, 32767L));
    cell.internalLeading =
        static_cast<std::int16_t>(std::clamp(ascent + descent - emPixels, 0L, 32767L));
    return cell;
}

void DocumentFonts::write_records(sp::SpoolWriter& out) const {
    for (const Face& face : faces_) {
        const Font& font = *face.font;
        FontDesign design;
        design.name = face.name;
        design.ascent = font.ascent;
        design.descent = font.descent;
        design.glyphs.emplace_back();  // .notdef
        sp::FontRecord record;
        record.faceName = face.name;
        // Every face has a space at 0x20: the converter puts one where the document leaves a
        // word gap without a glyph, as an application's text has it.
        if (!face.used[0x20]) {
            GlyphProgram space;
            space.advance = DEFAULT_SPACE;
            design.glyphOfCode[0x20] = static_cast<std::uint16_t>(design.glyphs.size());
            design.glyphs.push_back(std::move(space));
            record.characters[0x20].assign(1, u' ');
        }
        std::map<int, std::uint16_t> local;
        for (int code = 0; code < 256; ++code) {
            const int e = face.entryOfCode[static_cast<std::size_t>(code)];
            if (e == 0) continue;
            const Font::Entry& entry = font.entries[static_cast<std::size_t>(e - 1)];
            auto [at, added] = local.emplace(entry.gid, 0);
            if (added) {
                at->second = static_cast<std::uint16_t>(design.glyphs.size());
                design.glyphs.push_back(font.glyphs.at(entry.gid));
            }
            design.glyphOfCode[static_cast<std::size_t>(code)] = at->second;
            record.characters[static_cast<std::size_t>(code)] = entry.text;
        }
        const std::vector<std::uint8_t> program = build_truetype(design);
        record.program = program;
        out.addRecord(sp::RECORD_FONT, sp::encode_font_record(record));
    }
}

}  // namespace pdf2spool
