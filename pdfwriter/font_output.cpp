// Font objects at document close: a plain dictionary for each standard font; for every other
// font its dictionary with widths, its descriptor and, for an embedded TrueType font, the font
// program deflated into a stream, as a subset of the used glyphs where the subsetter can make
// one and whole otherwise.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "pdfwriter/core_fonts.h"
#include "pdfwriter/encodings.h"
#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

constexpr int LEADING = 215;
constexpr int TAG_LETTERS = 6;
constexpr std::size_t COPY_BLOCK = 1024;
constexpr std::size_t DEFLATE_BLOCK = 1024;
// Stands in for "/Filter /FlateDecode\n" when the program is stored as it is, so that the
// dictionary keeps its length whichever way the data went.
constexpr char NO_FILTER_LINE[] = "                    \n";
static_assert(sizeof NO_FILTER_LINE == sizeof "/Filter /FlateDecode\n");

// The font program file: open for the whole output of the font, mapped when it can be.
class FontProgramFile {
  public:
    // Regular files only: anything else (a directory, a pipe that would block) counts as
    // missing.
    explicit FontProgramFile(const char* path) {
        if (path == nullptr) return;
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            return;
        }
        fd_ = fd;
        size_ = static_cast<std::size_t>(status.st_size);
    }
    FontProgramFile(const FontProgramFile&) = delete;
    FontProgramFile& operator=(const FontProgramFile&) = delete;
    ~FontProgramFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
        if (fd_ >= 0) ::close(fd_);
    }

    bool isOpen() const { return fd_ >= 0; }
    // False for an empty file too: there is nothing to map.
    bool map() {
        if (fd_ < 0 || size_ == 0) return false;
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (data == MAP_FAILED) return false;
        data_ = data;
        return true;
    }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
    std::size_t size() const { return size_; }

    // Copies the file unchanged into the output, from its start.
    void copyTo(OutputStream& out) const {
        if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return;
        char block[COPY_BLOCK];
        for (;;) {
            ssize_t got = ::read(fd_, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            out.write(block, static_cast<std::size_t>(got));
        }
    }

  private:
    int fd_ = -1;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

unsigned tick_count_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                 static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

// A linear congruential generator with values 0..32767, one per handle.
int next_random(PdfWriter* pdf) {
    pdf->randomState = pdf->randomState * 214013u + 2531011u;
    return static_cast<int>((pdf->randomState >> 16) & 0x7FFFu);
}

// Six letters A..Y: the draw r is scaled by the float nearest 1/32767, which lies just below it,
// so that even 32767 stays under 25.
void draw_subset_tag(PdfWriter* pdf, FontSlot& slot) {
    const double scale = static_cast<double>(1.0f / 32767.0f);
    for (int letter = 0; letter < TAG_LETTERS; ++letter) {
        int r = next_random(pdf);
        slot.subsetTag[letter] = static_cast<char>('A' + static_cast<int>(r * scale * 25.0));
    }
    slot.subsetTag[TAG_LETTERS] = '\0';
}

int truncate_to_int(float value) {
    if (!(value > static_cast<float>(INT_MIN))) return value != value ? 0 : INT_MIN;
    if (!(value < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(value);
}

// Whether the name already begins with a subset tag: six capital letters and "+". A document's
// own font, re-encoded for the job, comes named so.
bool has_subset_tag(const char* name) {
    for (int letter = 0; letter < TAG_LETTERS; ++letter) {
        if (name[letter] < 'A' || name[letter] > 'Z') return false;
    }
    return name[TAG_LETTERS] == '+';
}

// "/Key /Tag+Name\n" for an embedded font, "/Key /Name\n" otherwise.
void write_font_name(PdfWriter* pdf, const char* key, const FontSlot& slot, bool tagged) {
    pdf_puts(pdf, key);
    pdf->out.put(" /");
    if (tagged && !has_subset_tag(slot.name)) {
        pdf->out.write(slot.subsetTag, TAG_LETTERS);
        pdf->out.put("+");
    }
    write_name(pdf, slot.name);
    pdf->out.put("\n");
}

// "/Widths [...]" for the codes first..last, 16 to a line; returns the largest width (from 0).
// With `used` (a flag per code), a code the document never shows gets 0: no reader needs it.
int write_widths(PdfWriter* pdf, const FontSlot& slot, int first, int last,
                 const bool* used = nullptr) {
    pdf->out.put("/Widths [\n");
    int maxWidth = 0;
    for (int code = first; code <= last; ++code) {
        int width = used == nullptr || used[code] ? slot.widths[code] : 0;
        if (slot.widths[code] > maxWidth) maxWidth = slot.widths[code];
        char* p = pdf->out.reserve();
        *p++ = ' ';
        p = put_long(p, width);
        if ((code - first + 1) % 16 == 0) *p++ = '\n';
        pdf->out.commit(p);
    }
    pdf->out.put("]\n");
    return maxWidth;
}

void write_core_font(PdfWriter* pdf, int font, const FontSlot& slot) {
    pdf_begin_obj(pdf, slot.fontObject);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /Font\n/Subtype /Type1\n/Name /F");
    p = put_long(p, font);
    *p++ = '\n';
    pdf->out.commit(p);
    // In another code page the reader's own widths would be those of other glyphs: the widths
    // the text was placed with go along.
    if (has_code_page_differences(pdf, slot)) {
        pdf->out.put("/FirstChar 0\n/LastChar 255\n");
        write_widths(pdf, slot, 0, 255);
    }
    write_font_encoding(pdf, slot);
    write_font_name(pdf, "/BaseFont", slot, false);
    pdf->out.put(">>\n");
    end_obj(pdf);
}

// The dictionary of a font with a descriptor; returns the largest width written.
int write_font_dictionary(PdfWriter* pdf, int font, const FontSlot& slot, bool embedded,
                          long descriptor, long toUnicode) {
    // The caller fills first and last char of a TrueType slot; only codes 0..255 have widths.
    int first = 0;
    int last = 255;
    if (slot.kind == FONT_TRUETYPE) {
        first = slot.firstChar < 0 ? 0 : slot.firstChar;
        last = slot.lastChar > 255 ? 255 : slot.lastChar;
    }
    // The descriptor's widest glyph is of every code, shown or not.
    int maxWidth = 0;
    for (int code = first; code <= last; ++code)
        maxWidth = std::max(maxWidth, slot.widths[code]);
    // An embedded subset whose codes are the text's bytes (built-in encoding: the used-character
    // list holds those bytes) carries the widths of the codes it shows, from the first to the
    // last of them: the rest of 224 numbers in an uncompressed dictionary is a kilobyte a font.
    bool used[256] = {};
    const bool trimmed = embedded && slot.kind == FONT_TRUETYPE &&
                         slot.encoding == ENCODING_BUILTIN && slot.usedChars.count > 0;
    if (trimmed) {
        int low = 256, high = -1;
        for (std::size_t i = 0; i < slot.usedChars.count; ++i) {
            const int code = slot.usedChars.codes[i];
            if (code < first || code > last) continue;
            used[code] = true;
            low = std::min(low, code);
            high = std::max(high, code);
        }
        if (high >= low) first = low, last = high;
    }

    pdf_begin_obj(pdf, slot.fontObject);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /Font\n/Subtype ");
    if (slot.kind == FONT_TRUETYPE) {
        p = put_text(p, "/TrueType\n");
    } else {
        p = put_text(p, "/Type1\n");
    }
    p = put_text(p, "/Name /F");
    p = put_long(p, font);
    p = put_text(p, "\n/FirstChar ");
    p = put_long(p, first);
    p = put_text(p, "\n/LastChar ");
    p = put_long(p, last);
    p = put_text(p, "\n");
    pdf->out.commit(p);
    write_widths(pdf, slot, first, last, trimmed ? used : nullptr);
    write_font_encoding(pdf, slot);
    write_font_name(pdf, "/BaseFont", slot, embedded);
    p = pdf->out.reserve();
    if (toUnicode != 0) {
        p = put_text(p, "/ToUnicode ");
        p = put_long(p, toUnicode);
        p = put_text(p, " 0 R\n");
    }
    p = put_text(p, "/FontDescriptor ");
    p = put_long(p, descriptor);
    p = put_text(p, " 0 R\n>>\n");
    pdf->out.commit(p);
    end_obj(pdf);
    return maxWidth;
}

// Returns the object number of the font program (0 when none is embedded).
long write_font_descriptor(PdfWriter* pdf, const FontSlot& slot, bool embedded, long descriptor,
                           int maxWidth) {
    pdf_begin_obj(pdf, descriptor);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Type /FontDescriptor\n/Ascent ");
    p = put_long(p, slot.metrics.ascender);
    p = put_text(p, "\n/Descent ");
    p = put_long(p, slot.metrics.descender);
    p = put_text(p, "\n/CapHeight ");
    p = put_long(p, slot.metrics.capHeight);
    p = put_text(p, "\n/Flags ");
    p = put_long(p, slot.flags);
    p = put_text(p, "\n/FontBBox [");
    for (int value : slot.metrics.bbox) {
        p = put_long(p, value);
        *p++ = ' ';
    }
    p = put_text(p, "]\n");
    pdf->out.commit(p);
    write_font_name(pdf, "/FontName", slot, embedded);
    p = pdf->out.reserve();
    p = put_text(p, "/ItalicAngle ");
    p = put_long(p, truncate_to_int(slot.metrics.italicAngle));
    p = put_text(p, "\n/StemV ");
    p = put_long(p, slot.metrics.stdVW);
    p = put_text(p, "\n/StemH ");
    p = put_long(p, slot.metrics.stdHW);
    p = put_text(p, "\n/MissingWidth ");
    p = put_long(p, slot.missingWidth);
    p = put_text(p, "\n/Leading ");
    p = put_long(p, LEADING);
    p = put_text(p, "\n/MaxWidth ");
    p = put_long(p, maxWidth);
    p = put_text(p, "\n/AvgWidth ");
    p = put_long(p, maxWidth / 2);
    *p++ = '\n';
    long program = 0;
    if (embedded) {
        program = pdf_alloc_id(pdf);
        p = put_text(p, "/FontFile2 ");
        p = put_long(p, program);
        p = put_text(p, " 0 R\n");
    }
    p = put_text(p, ">>\n");
    pdf->out.commit(p);
    end_obj(pdf);
    return program;
}

// The subset of the used glyphs, or false when there is no subsetter or it failed.
bool make_subset(PdfWriter* pdf, const FontSlot& slot, const FontProgramFile& file,
                 std::vector<std::uint8_t>& subset) {
    if (pdf->subsetter == nullptr) return false;
    bool made = false;
    try {
        made = pdf->subsetter(pdf->subsetterOpaque, slot.fontFile, file.data(), file.size(),
                              slot.usedChars.codes, slot.usedChars.count, subset);
    } catch (const std::exception&) {
        made = false;  // a subset that cannot be made means the whole font, whatever the cause
    }
    if (!made || subset.empty()) {
        subset.clear();
        return false;
    }
    return true;
}

void write_font_program(PdfWriter* pdf, const FontSlot& slot, FontProgramFile& file, long program) {
    bool mapped = file.map();
    std::vector<std::uint8_t> subset;
    bool subsetMade = mapped && make_subset(pdf, slot, file, subset);
    const std::uint8_t* data = subsetMade ? subset.data() : file.data();
    std::size_t size = subsetMade ? subset.size() : file.size();

    long lengths[4];
    for (long& number : lengths)
        number = pdf_alloc_id(pdf);
    pdf_begin_obj(pdf, program);
    pdf->out.put("<<");
    long filterLine = pdf->out.tell();
    if (mapped) {
        pdf->out.put("/Filter /FlateDecode\n");
    } else {
        pdf->out.put(NO_FILTER_LINE);
    }
    static constexpr const char* KEYS[] = {"/Length ", "/Length1 ", "/Length2 ", "/Length3 "};
    char* p = pdf->out.reserve();
    for (int key = 0; key < 4; ++key) {
        p = put_text(p, KEYS[key], std::strlen(KEYS[key]));
        p = put_long(p, lengths[key]);
        p = put_text(p, " 0 R\n");
    }
    p = put_text(p, ">>\nstream\n");
    pdf->out.commit(p);
    long start = pdf->out.tell();

    long uncompressed;
    if (mapped) {
        if (!pdf_deflate_to_file(pdf, data, size)) {
            // The compressor failed (it needs memory): the program goes in as it is.
            if (pdf->out.seek(filterLine)) {
                pdf->out.put(NO_FILTER_LINE);
                pdf->out.seek(start);
            }
            pdf->out.write(reinterpret_cast<const char*>(data), size);
        }
        uncompressed = static_cast<long>(size);
    } else {
        // Not mappable (an empty file, say): the file is copied as it stands, unfiltered.
        file.copyTo(pdf->out);
        uncompressed = pdf->out.tell() - start;
    }
    long length = pdf->out.tell() - start;
    pdf->out.put("endstream\nendobj\n");
    if (!mapped) uncompressed = length;
    write_length_object(pdf, lengths[0], length);
    write_length_object(pdf, lengths[1], uncompressed);
    write_length_object(pdf, lengths[2], 0);
    write_length_object(pdf, lengths[3], 0);
}

// Whether a used code of the slot stands for known characters.
bool has_used_characters(const FontSlot& slot) {
    if (slot.characters == nullptr) return false;
    for (std::size_t i = 0; i < slot.usedChars.count; ++i) {
        const std::uint16_t code = slot.usedChars.codes[i];
        if (code < 256 && slot.characters->count[code] != 0) return true;
    }
    return false;
}

void put_hex(std::string& out, unsigned value, int digits) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(HEX[(value >> shift) & 0x0F]);
}

// The /ToUnicode CMap of the used codes that stand for known characters, deflated like the font
// program.
void write_to_unicode(PdfWriter* pdf, const FontSlot& slot, long object) {
    static constexpr int PER_BLOCK = 100;  // the most a bfchar block may hold
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i < slot.usedChars.count; ++i) {
        const std::uint16_t code = slot.usedChars.codes[i];
        if (code < 256 && slot.characters->count[code] != 0) codes.push_back(code);
    }
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // Codes that follow each other and stand for characters that follow each other ("A".."Z" at
    // 0x41..0x5A) go as one range; the rest one by one.
    const auto single = [&](std::uint16_t code) { return slot.characters->count[code] == 1; };
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;  // first and last code
    std::vector<std::uint16_t> chars;
    for (std::size_t i = 0; i < codes.size();) {
        std::size_t j = i;
        while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1 && single(codes[j]) &&
               single(codes[j + 1]) &&
               slot.characters->units[codes[j + 1]][0] == slot.characters->units[codes[j]][0] + 1 &&
               (slot.characters->units[codes[j]][0] & 0xFF) != 0xFF)
            ++j;
        if (j > i) {
            ranges.emplace_back(codes[i], codes[j]);
        } else {
            chars.push_back(codes[i]);
        }
        i = j + 1;
    }
    for (std::size_t start = 0; start < ranges.size(); start += PER_BLOCK) {
        const std::size_t end = std::min(ranges.size(), start + PER_BLOCK);
        cmap += std::to_string(end - start) + " beginbfrange\n";
        for (std::size_t i = start; i < end; ++i) {
            cmap += '<';
            put_hex(cmap, ranges[i].first, 2);
            cmap += "> <";
            put_hex(cmap, ranges[i].second, 2);
            cmap += "> <";
            put_hex(cmap, slot.characters->units[ranges[i].first][0], 4);
            cmap += ">\n";
        }
        cmap += "endbfrange\n";
    }
    for (std::size_t start = 0; start < chars.size(); start += PER_BLOCK) {
        const std::size_t end = std::min(chars.size(), start + PER_BLOCK);
        cmap += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            const std::uint16_t code = chars[i];
            cmap += '<';
            put_hex(cmap, code, 2);
            cmap += "> <";
            for (int unit = 0; unit < slot.characters->count[code]; ++unit)
                put_hex(cmap, slot.characters->units[code][unit], 4);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    const long length = pdf_alloc_id(pdf);
    pdf_begin_obj(pdf, object);
    char* p = pdf->out.reserve();
    p = put_text(p, "<</Length ");
    p = put_long(p, length);
    p = put_text(p, " 0 R\n");
    pdf->out.commit(p);
    const long filterAt = pdf->out.tell();
    pdf->out.put("/Filter /FlateDecode\n");
    pdf->out.put(">>\nstream\n");
    const long start = pdf->out.tell();
    const auto* data = reinterpret_cast<const unsigned char*>(cmap.data());
    if (!pdf_deflate_to_file(pdf, data, cmap.size())) {
        if (pdf->out.seek(filterAt)) {
            pdf->out.put(NO_FILTER_LINE);
            pdf->out.seek(start);
        }
        pdf->out.write(cmap.data(), cmap.size());
    }
    const long written = pdf->out.tell() - start;
    pdf->out.put("endstream\nendobj\n");
    write_length_object(pdf, length, written);
}

void pdf_put_t1font(PdfWriter* pdf, int font) {
    FontSlot& slot = pdf->fonts.items[font];
    if (is_core_font_name(slot.name)) {
        write_core_font(pdf, font, slot);
        return;
    }
    // Type 1 programs are never embedded; only a TrueType slot's program goes into the file.
    bool embedded = slot.kind == FONT_TRUETYPE && slot.embed != 0;
    FontProgramFile file(embedded ? slot.fontFile : nullptr);
    if (embedded) {
        if (!file.isOpen()) {
            raise_fatal(pdf, PDF_IO_ERROR, "Couldn't open font file '%s'",
                        slot.fontFile != nullptr ? slot.fontFile : "");
        }
        draw_subset_tag(pdf, slot);
    }
    long descriptor = pdf_alloc_id(pdf);
    const long toUnicode = embedded && has_used_characters(slot) ? pdf_alloc_id(pdf) : 0;
    int maxWidth = write_font_dictionary(pdf, font, slot, embedded, descriptor, toUnicode);
    long program = write_font_descriptor(pdf, slot, embedded, descriptor, maxWidth);
    if (embedded) write_font_program(pdf, slot, file, program);
    if (toUnicode != 0) write_to_unicode(pdf, slot, toUnicode);
}

bool is_regular_name_byte(unsigned char c) {
    if (c < 0x21 || c > 0x7E) return false;
    return std::strchr("()<>[]{}/%#", c) == nullptr;
}

}  // namespace

namespace pdfwriter {

void write_name(PdfWriter* pdf, const char* name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    OutputStream& out = pdf->out;
    char* p = out.reserve();
    char* limit = p + OutputStream::MAX_LINE - 3;
    for (const auto* b = reinterpret_cast<const unsigned char*>(name); *b != 0; ++b) {
        if (p >= limit) {
            out.commit(p);
            p = out.reserve();
            limit = p + OutputStream::MAX_LINE - 3;
        }
        if (is_regular_name_byte(*b)) {
            *p++ = static_cast<char>(*b);
        } else {
            *p++ = '#';
            *p++ = HEX[*b >> 4];
            *p++ = HEX[*b & 0x0F];
        }
    }
    out.commit(p);
}

}  // namespace pdfwriter

void pdf_write_fonts(PdfWriter* pdf) {
    pdf->randomState = pdf->subsetTagSeedSet ? pdf->subsetTagSeed : tick_count_ms();
    for (int font = 0; font < pdf->fontCount; ++font)
        pdf_put_t1font(pdf, font);
}

bool pdf_deflate_to_file(PdfWriter* pdf, const unsigned char* data, std::size_t size) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    unsigned char block[DEFLATE_BLOCK];
    z.next_in = const_cast<Bytef*>(data);
    std::size_t remaining = size;
    int result = Z_OK;
    int flush;
    do {
        // zlib counts its input in 32 bits.
        uInt chunk = remaining > UINT_MAX ? UINT_MAX : static_cast<uInt>(remaining);
        z.avail_in = chunk;
        remaining -= chunk;
        flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = block;
            z.avail_out = sizeof block;
            result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) break;
            pdf->out.write(reinterpret_cast<const char*>(block), sizeof block - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH && result != Z_STREAM_ERROR);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}
