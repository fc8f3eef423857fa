#include "pdf2spool/document_fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pdf2spool/truetype_builder.h"
#include "pdf2spool/glyph_outlines.h"
#include "platform/gdi/font.h"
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

// The glyph's advance in ems; false when MuPDF cannot tell it.
bool advance_of(fz_context* ctx, fz_font* font, int gid, float& advance) {
    bool failed = false;
    fz_try(ctx) {
        advance = fz_advance_glyph(ctx, font, gid, 0);
    }
    fz_catch(ctx) {
        failed = true;
    }
    return !failed;
}

// The glyph's outline in font units and its advance in ems; false when MuPDF cannot outline it
// or it reaches outside what a TrueType glyph holds.
bool outline_glyph(fz_context* ctx, fz_font* font, int gid, std::vector<Contour>& contours,
                   float& advance) {
    fz_path* volatile path = nullptr;
    fz_var(path);
    bool failed = false;
    fz_try(ctx) {
        advance = fz_advance_glyph(ctx, font, gid, 0);
        path = fz_outline_glyph(ctx, font, gid, fz_identity);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) return false;
    if (path == nullptr) return true;  // a glyph without ink (a space)
    const bool outlined = outline_path(
        ctx, path, fz_scale(FONT_UNITS_PER_EM, FONT_UNITS_PER_EM), contours);
    fz_drop_path(ctx, path);
    return outlined;
}

}  // namespace

std::u16string glyph_text(const fz_text_span* span, int item) {
    std::u16string text;
    append_character(text, span->items[item].ucs);
    for (int next = item + 1; next < span->len && span->items[next].gid < 0; ++next)
        append_character(text, span->items[next].ucs);
    return text;
}

struct DocumentFonts::Font {
    fz_font* font = nullptr;  // kept
    bool decided = false;
    bool taken = false;
    bool built = false;
    struct Entry {
        int gid = 0;
        std::u16string text;
        JobGlyph where;
    };
    std::vector<Entry> entries;
    // The entries of each glyph, by glyph number: a text is looked up for every glyph of the
    // document twice, and a glyph has one or two texts.
    std::vector<std::vector<std::size_t>> byGlyph;

    const Entry* entry(int gid, std::u16string_view text) const {
        if (gid < 0 || static_cast<std::size_t>(gid) >= byGlyph.size()) return nullptr;
        for (std::size_t e : byGlyph[static_cast<std::size_t>(gid)])
            if (entries[e].text == text) return &entries[e];
        return nullptr;
    }
};

DocumentFonts::DocumentFonts(MupdfContext& mu, const CodePageTable& codePage) : mu_(mu) {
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
    order_.reserve(order_.size() + 1);
    Font* own = fonts_.emplace(font, std::move(made)).first->second.get();
    own->font = fz_keep_font(mu_.get(), font);
    order_.push_back(own);
    return own;
}

bool DocumentFonts::takes(fz_font* font, FaceMapper& installed) {
    Font* own = font_of(font);
    if (own->decided) return own->taken;
    own->decided = true;
    // A Type 3 font's glyphs are drawings of their own, outlined when it is built; another font
    // without a program has no outlines.
    if (fz_font_t3_procs(mu_.get(), font) != nullptr) {
        own->taken = true;
        return true;
    }
    if (fz_font_ft_face(mu_.get(), font) == nullptr) return false;
    // A program the document embeds sits in a buffer of its own; the fonts MuPDF substitutes
    // for one it does not embed share MuPDF's built-in data.
    const bool embedded = font->buffer != nullptr && !font->buffer->shared;
    if (!embedded) {
        const fz_font_flags_t* flags = fz_font_flags(font);
        if (installed.choose(fz_font_name(mu_.get(), font), flags->is_bold != 0,
                             flags->is_italic != 0))
            return false;
    }
    own->taken = true;
    return true;
}

void DocumentFonts::note(const fz_text* text, FaceMapper& installed) {
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        if (span->wmode != 0 || !takes(span->font, installed)) continue;
        Font* own = font_of(span->font);
        note_span(*own, span);
    }
}

void DocumentFonts::note_span(Font& font, const fz_text_span* span) {
    Font* own = &font;
    for (int i = 0; i < span->len; ++i) {
        const int gid = span->items[i].gid;
        if (gid < 0) continue;
        std::u16string text = glyph_text(span, i);
        if (own->entry(gid, text) != nullptr) continue;
        // A glyph number is 16 bits wide in every font program.
        if (gid > 0xFFFF) continue;
        if (own->byGlyph.size() <= static_cast<std::size_t>(gid))
            own->byGlyph.resize(static_cast<std::size_t>(gid) + 1);
        own->byGlyph[static_cast<std::size_t>(gid)].push_back(own->entries.size());
        own->entries.push_back({gid, std::move(text), {}});
    }
}

namespace {

struct CollectingDevice {
    fz_device super;
    DocumentFonts* fonts;
    FaceMapper* installed;
    bool failed;
};

// C++ exceptions must not cross MuPDF's frames: a failure is kept and the run goes on.
void collect(fz_device* dev, const fz_text* text) {
    auto* d = reinterpret_cast<CollectingDevice*>(dev);
    if (d->failed) return;
    try {
        d->fonts->note(text, *d->installed);
    } catch (...) {
        d->failed = true;
    }
}
void c_fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*,
                 const float*, float, fz_color_params) {
    collect(dev, text);
}
void c_stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                   fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
    collect(dev, text);
}
void c_clip_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_rect) {
    collect(dev, text);
}
void c_clip_stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                        fz_matrix, fz_rect) {
    collect(dev, text);
}

}  // namespace

void DocumentFonts::read_page(fz_page* page, fz_matrix ctm, FaceMapper& installed) {
    fz_context* ctx = mu_.get();
    fz_device* volatile dev = nullptr;
    CollectingDevice* volatile device = nullptr;
    fz_var(dev);
    fz_var(device);
    bool failed = false;
    fz_try(ctx) {
        CollectingDevice* d = fz_new_derived_device(ctx, CollectingDevice);
        device = d;
        dev = &d->super;
        d->fonts = this;
        d->installed = &installed;
        d->failed = false;
        d->super.fill_text = c_fill_text;
        d->super.stroke_text = c_stroke_text;
        d->super.clip_text = c_clip_text;
        d->super.clip_stroke_text = c_clip_stroke_text;
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        if (device != nullptr && device->failed) failed = true;
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {
        throw_caught(mu_, "cannot read a page");
    }
    if (failed) throw ConversionError("out of memory while reading the document's fonts");
}

void DocumentFonts::build() {
    fz_context* ctx = mu_.get();
    // Faces in the order the fonts were first met, so that a document gives the same spool file
    // at every run.
    for (Font* own : order_) {
        if (!own->taken || own->entries.empty()) continue;
        // The glyphs' outlines, in font units.
        std::map<int, GlyphProgram> programs;
        bool good = true;
        for (const auto& entry : own->entries) {
            if (programs.contains(entry.gid)) continue;
            GlyphProgram glyph;
            float advance = 0;
            const bool type3 = fz_font_t3_procs(ctx, own->font) != nullptr;
            if (type3 ? !outline_type3_glyph(ctx, own->font, entry.gid, glyph.contours) ||
                            !advance_of(ctx, own->font, entry.gid, advance)
                      : !outline_glyph(ctx, own->font, entry.gid, glyph.contours, advance)) {
                good = false;
                break;
            }
            const double units = std::round(advance * FONT_UNITS_PER_EM);
            glyph.advance = static_cast<std::uint16_t>(std::clamp(units, 0.0, 65535.0));
            programs.emplace(entry.gid, std::move(glyph));
        }
        if (!good) continue;

        // Codes: the character's own where the code page has it at the same byte, else the
        // first free one; a face per 224 codes or fewer.
        struct Slice {
            std::array<bool, 256> used{};
        };
        std::vector<Slice> slices;
        for (auto& entry : own->entries) {
            int preferred = -1;
            if (entry.text.size() == 1 && entry.text[0] < 0x100 && codes_[entry.text[0]])
                preferred = entry.text[0];
            bool placed = false;
            for (std::size_t s = 0; s < slices.size() && !placed && preferred >= 0; ++s) {
                if (!slices[s].used[static_cast<std::size_t>(preferred)]) {
                    slices[s].used[static_cast<std::size_t>(preferred)] = true;
                    entry.where = {static_cast<int>(s), static_cast<std::uint8_t>(preferred)};
                    placed = true;
                }
            }
            for (std::size_t s = 0; s < slices.size() && !placed; ++s) {
                // 0x20 is the space: the code that word spacing moves.
                for (int code = 0x21; code < 0x100 && !placed; ++code) {
                    if (!codes_[static_cast<std::size_t>(code)] ||
                        slices[s].used[static_cast<std::size_t>(code)])
                        continue;
                    slices[s].used[static_cast<std::size_t>(code)] = true;
                    entry.where = {static_cast<int>(s), static_cast<std::uint8_t>(code)};
                    placed = true;
                }
            }
            if (!placed) {
                slices.emplace_back();
                const int code = preferred >= 0 ? preferred : [&] {
                    for (int c = 0x21; c < 0x100; ++c)
                        if (codes_[static_cast<std::size_t>(c)]) return c;
                    return -1;
                }();
                if (code < 0) {  // a code page without a single usable code
                    good = false;
                    break;
                }
                slices.back().used[static_cast<std::size_t>(code)] = true;
                entry.where = {static_cast<int>(slices.size() - 1), static_cast<std::uint8_t>(code)};
            }
        }

        if (!good) continue;
        const std::string base = base_name(fz_font_name(ctx, own->font));
        const int firstFace = static_cast<int>(faces_.size());
        for (std::size_t s = 0; s < slices.size(); ++s) {
            FontProgramSpec spec;
            JobFace face;
            // Tags are counted for the process: one that converts several documents (the fuzz
            // target) gives each face of each a name of its own.
            static std::size_t nextTag = 0;
            face.face = tag_of(nextTag++) + "+" + base;
            spec.name = face.face;
            spec.glyphs.emplace_back();  // .notdef
            // Every face has a space at 0x20: the converter puts one where the document leaves a
            // word gap without a glyph, as an application's text has it.
            if (!slices[s].used[0x20]) {
                GlyphProgram space;
                space.advance = DEFAULT_SPACE;
                spec.glyphOfCode[0x20] = static_cast<std::uint16_t>(spec.glyphs.size());
                spec.glyphs.push_back(std::move(space));
                face.characters[0x20].assign(1, u' ');
            }
            std::map<int, std::uint16_t> local;
            for (auto& entry : own->entries) {
                if (entry.where.face != static_cast<int>(s)) continue;
                auto [at, added] = local.emplace(entry.gid, 0);
                if (added) {
                    at->second = static_cast<std::uint16_t>(spec.glyphs.size());
                    spec.glyphs.push_back(programs.at(entry.gid));
                }
                spec.glyphOfCode[entry.where.code] = at->second;
                face.characters[entry.where.code] = entry.text;
            }
            face.program = build_truetype(spec);
            if (!platform::register_job_font(face.face, face.program)) {
                good = false;
                break;
            }
            faces_.push_back(std::move(face));
        }
        if (!good) {
            faces_.resize(static_cast<std::size_t>(firstFace));
            continue;
        }
        for (auto& entry : own->entries)
            entry.where.face += firstFace;
        own->built = true;
    }
}

void DocumentFonts::write_records(sp::SpoolWriter& out) const {
    for (const JobFace& face : faces_) {
        sp::FontRecord record;
        record.faceName = face.face;
        record.program = face.program;
        record.characters = face.characters;
        out.addRecord(sp::RECORD_FONT, sp::encode_font_record(record));
    }
}

bool DocumentFonts::built(fz_font* font) const {
    const auto found = fonts_.find(font);
    return found != fonts_.end() && found->second->built;
}

std::optional<JobGlyph> DocumentFonts::find(fz_font* font, int gid, std::u16string_view text) {
    const auto found = fonts_.find(font);
    if (found == fonts_.end() || !found->second->built) return std::nullopt;
    const Font& own = *found->second;
    const Font::Entry* entry = own.entry(gid, text);
    if (entry == nullptr) return std::nullopt;
    return entry->where;
}

}  // namespace pdf2spool
