#pragma once
// The document's own fonts, travelling with the job. Before the pages are written, every page's
// text is read once to learn which glyphs of which fonts the document shows; each font that the
// records cannot name as an installed face (every font the document embeds, and substitutes for
// fonts it names but does not embed and the system does not have) becomes one or more TrueType
// programs of its own (truetype_builder.h), put into the spool file as font records under faces
// of the job ("BAAAAB+CMR10"). Each program re-encodes its glyphs onto the codes that the system
// code page gives to the same character where it can ("A" stays 0x41), and onto free codes of
// that kind otherwise (ligatures, dashes, symbols, letters of other scripts), with what each
// code stands for, so that the delivered PDF extracts as the original did. Only the codes whose
// byte the code page takes for the same Latin-1 character are used: every reader of the spool
// file then reaches the same glyph through the symbol map.

#include <mupdf/fitz.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf2spool/mupdf_context.h"
#include "pdf2spool/text_faces.h"
#include "printconv/spool/spool_writer.h"

namespace pdf2spool {

// One face of the job: a program with up to 223 of a font's glyphs, and a space at 0x20.
struct JobFace {
    std::string face;  // the records' face name (printable ASCII)
    std::vector<std::uint8_t> program;
    std::array<std::u16string, 256> characters;
};

// Where a glyph of the document went: its face and code.
struct JobGlyph {
    int face = -1;  // index into DocumentFonts::faces()
    std::uint8_t code = 0;
};

class DocumentFonts {
  public:
    DocumentFonts(MupdfContext& mu, const CodePageTable& codePage);
    ~DocumentFonts();
    DocumentFonts(const DocumentFonts&) = delete;
    DocumentFonts& operator=(const DocumentFonts&) = delete;

    // Whether the font's text goes into faces of the job (decided once per font): `installed`
    // says whether a font that the document does not embed has an installed face that the
    // records name instead.
    bool takes(fz_font* font, FaceMapper& installed);
    // First pass: the glyphs of every text of the page, as drawn with the matrix `ctm`, in fonts
    // that takes() accepts. Throws ConversionError when MuPDF cannot run the page.
    void read_page(fz_page* page, fz_matrix ctm, FaceMapper& installed);
    // The glyphs of one text.
    void note(const fz_text* text, FaceMapper& installed);
    // Builds the programs and makes them faces this process can realise (the platform's job
    // fonts), so that their metrics are measured as printconv will measure them. A font whose
    // glyphs cannot be outlined is left out: its text is drawn as before.
    void build();
    const std::vector<JobFace>& faces() const { return faces_; }
    // Writes one font record per face.
    void write_records(printconv::spool::SpoolWriter& out) const;

    // The face and code of the glyph `gid` shown for `text`; nullopt when it has none (the font
    // was not taken, or the glyph was not seen in the first pass).
    std::optional<JobGlyph> find(fz_font* font, int gid, std::u16string_view text);
    // Whether the font was built into faces (every glyph of its text has one).
    bool built(fz_font* font) const;

  private:
    struct Font;
    Font* font_of(fz_font* font);
    void note_span(Font& font, const fz_text_span* span);

    MupdfContext& mu_;
    std::array<bool, 256> codes_{};  // the codes a face may use
    std::map<fz_font*, std::unique_ptr<Font>> fonts_;
    std::vector<Font*> order_;  // as first met
    std::vector<JobFace> faces_;
};

// The text of a span's glyph: its own character and those of the following items without a
// glyph of their own (the rest of a ligature). Unknown characters give an empty text.
std::u16string glyph_text(const fz_text_span* span, int item);

}  // namespace pdf2spool
