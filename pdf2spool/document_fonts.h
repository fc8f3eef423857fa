#pragma once
// The document's own fonts, travelling with the job. Each font that the records cannot name as
// an installed face (every font the document embeds, and substitutes for fonts it names but does
// not embed and the system does not have) becomes one or more TrueType programs of the job
// (truetype_builder.h), put into the spool file as font records under faces of the job
// ("AAAAAB+CMR10"). A glyph gets its face and code when the page emitter first meets it, and its
// outline is taken then; the programs are made when the last page is written, and their records
// go in before the end record (printconv takes every font record before it draws a page).
//
// A face re-encodes its glyphs onto the codes that the system code page gives to the same
// character where it can ("A" stays 0x41), and onto free codes of that kind otherwise
// (ligatures, dashes, symbols, letters of other scripts), with what each code stands for, so
// that the delivered PDF extracts as the original did. Only codes whose byte the code page takes
// for the same Latin-1 character are used: every reader of the spool file then reaches the same
// glyph through the symbol map. The cell of every face of a font is the font's own ascent and
// descent, so the records are measured before the programs exist.

#include <mupdf/fitz.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf2spool/glyph_advances.h"
#include "pdf2spool/mupdf_context.h"
#include "pdf2spool/text_faces.h"
#include "pdf2spool/truetype_builder.h"
#include "printconv/spool/spool_writer.h"

namespace pdf2spool {

// Where a glyph of the document went: its face and code.
struct JobGlyph {
    int face = -1;  // index of the job's face
    std::uint8_t code = 0;
};

// A face's cell at one em size, as printconv realises the face's program at that size.
struct JobCell {
    std::int16_t ascent = 0;
    std::int16_t internalLeading = 0;
};

class DocumentFonts {
  public:
    DocumentFonts(MupdfContext& mu, const CodePageTable& codePage, GlyphAdvances& advances);
    ~DocumentFonts();
    DocumentFonts(const DocumentFonts&) = delete;
    DocumentFonts& operator=(const DocumentFonts&) = delete;

    // Whether the font's text goes into faces of the job (decided once per font): `installed`
    // says whether a font that the document does not embed has an installed face that the
    // records name instead.
    bool takes(fz_font* font, FaceMapper& installed);
    // The face and code of the glyph `gid` shown for `text` in a font that takes() accepted;
    // given at the first use, when its outline is taken. nullopt when MuPDF cannot outline it
    // (the glyph is then drawn as it is today).
    std::optional<JobGlyph> place(fz_font* font, int gid, std::u16string_view text);

    // The records' face name of a face, and its cell at an em size in device pixels.
    const std::string& face_name(int face) const { return faces_[static_cast<std::size_t>(face)].name; }
    JobCell cell(int face, int emPixels) const;

    // Makes the programs and writes one font record per face.
    void write_records(printconv::spool::SpoolWriter& out) const;

  private:
    struct Font;
    struct Face {
        std::string name;
        Font* font = nullptr;
        std::array<bool, 256> used{};
        std::array<int, 256> entryOfCode{};  // entry index + 1, 0 for none
    };
    Font* font_of(fz_font* font);
    std::optional<JobGlyph> assign(Font& font, std::size_t entry);

    MupdfContext& mu_;
    GlyphAdvances& advances_;
    std::array<bool, 256> codes_{};  // the codes a face may use
    std::map<fz_font*, std::unique_ptr<Font>> fonts_;
    std::vector<Face> faces_;
};

// The text of a span's glyph: its own character and those of the following items without a
// glyph of their own (the rest of a ligature). Unknown characters give an empty text.
std::u16string glyph_text(const fz_text_span* span, int item);

}  // namespace pdf2spool
