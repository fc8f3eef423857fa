/*
 * Encodes a FontDesc as big-endian TrueType tables and joins them into a file in memory.
 * build_tables returns each table as its own byte vector, so a caller can change, shorten or erase
 * one. assemble_font then lays out what is left and derives offsets, lengths and checksums from
 * it, so a changed table still gets a matching directory entry. The put functions append and the
 * set functions overwrite, which lets a length or checksum be filled in once the bytes it depends
 * on exist.
 */
#include "test_font_builder.h"

#include <algorithm>

namespace testfont {

// High byte first on every host: 0x1234 is stored as 12 34. The second cast keeps only the low
// eight bits.
void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Overwrites in place and does not grow the buffer; at() throws std::out_of_range when the offset
// lies outside it.
void set16(Bytes& out, std::size_t offset, std::uint16_t value) {
    out.at(offset) = static_cast<std::uint8_t>(value >> 8);
    out.at(offset + 1) = static_cast<std::uint8_t>(value);
}

void set32(Bytes& out, std::size_t offset, std::uint32_t value) {
    set16(out, offset, static_cast<std::uint16_t>(value >> 16));
    set16(out, offset + 2, static_cast<std::uint16_t>(value));
}

std::uint16_t get16(const Bytes& in, std::size_t offset) {
    return static_cast<std::uint16_t>(in.at(offset) << 8 | in.at(offset + 1));
}

// The first half is widened to 32 unsigned bits before the shift; as a plain int, a half of 0x8000
// or more would not fit after moving up 16 bits.
std::uint32_t get32(const Bytes& in, std::size_t offset) {
    return std::uint32_t{get16(in, offset)} << 16 | get16(in, offset + 2);
}

namespace {

// Negative coordinates go out in two's complement: -200 becomes 0xFF38.
void put_box(Bytes& out, Rect box) {
    put16(out, static_cast<std::uint16_t>(box.xMin));
    put16(out, static_cast<std::uint16_t>(box.yMin));
    put16(out, static_cast<std::uint16_t>(box.xMax));
    put16(out, static_cast<std::uint16_t>(box.yMax));
}

// The result is 54 bytes. Tests patch it by offset (magicNumber at 12, unitsPerEm at 18, the loca
// format at 50), so the order and width of the fields must stay as they are.
Bytes head_table(const FontDesc& desc) {
    Bytes t;
    put32(t, 0x00010000);  // version
    put32(t, 0x00010000);  // fontRevision
    // Stays zero here because the value depends on the whole file; assemble_font fills it in last.
    put32(t, 0);           // checkSumAdjustment
    put32(t, 0x5F0F3CF5);  // magicNumber
    put16(t, desc.headFlags);
    put16(t, desc.unitsPerEm);
    for (int i = 0; i < 4; ++i)
        put32(t, 0);  // created, modified
    put_box(t, Rect{0, -200, 1000, 800});
    put16(t, 0);  // macStyle
    put16(t, 8);  // lowestRecPPEM
    put16(t, 2);  // fontDirectionHint
    put16(t, desc.longLoca ? 1 : 0);
    put16(t, 0);  // glyphDataFormat
    return t;
}

// Comes to 36 bytes with the metric count in the last two, at offset 34, where a test overwrites
// it.
Bytes hhea_table(const FontDesc& desc) {
    Bytes t;
    put32(t, 0x00010000);
    put16(t, 800);                               // ascender
    put16(t, static_cast<std::uint16_t>(-200));  // descender
    put16(t, 0);                                 // lineGap
    put16(t, 1000);                              // advanceWidthMax
    for (int i = 0; i < 3; ++i)
        put16(t, 0);  // minLSB, minRSB, xMaxExtent
    put16(t, 1);      // caretSlopeRise
    for (int i = 0; i < 7; ++i)
        put16(t, 0);  // run, offset, reserved x4, format
    put16(t, static_cast<std::uint16_t>(desc.hmetrics.size()));
    return t;
}

// The glyph count includes empty glyphs, since each entry of desc.glyphs takes a glyph number
// whether or not it has bytes.
Bytes maxp_table(const FontDesc& desc) {
    Bytes t;
    put32(t, 0x00010000);
    put16(t, static_cast<std::uint16_t>(desc.glyphs.size()));
    const std::uint16_t values[] = {64, 8, 128, 16, 2, 0, 0, 0, 0, 64, 0, 4, 4};
    for (std::uint16_t v : values)
        put16(t, v);
    return t;
}

Bytes cmap_subtable(const CmapDesc& c) {
    Bytes t;
    if (c.format == 0) {
        put16(t, 0);
        // Six header bytes plus one byte for each of the 256 codes.
        put16(t, 262);
        put16(t, 0);
        for (int code = 0; code < 256; ++code) {
            auto it = c.map.find(static_cast<std::uint16_t>(code));
            // This layout holds only codes 0 to 255 and one-byte glyph numbers; higher codes in
            // the map are not written.
            t.push_back(it == c.map.end() ? 0 : static_cast<std::uint8_t>(it->second));
        }
        return t;
    }
    if (c.format == 6) {
        const std::uint16_t first = c.map.empty() ? 0 : c.map.begin()->first;
        // The map is sorted, so its first and last keys bound the range. With the space (32) and
        // 'A' to 'H' (65 to 72), first is 32 and count is 41, and the gap from 33 to 64 is filled
        // with glyph 0.
        const std::uint16_t count =
            c.map.empty() ? 0 : static_cast<std::uint16_t>(c.map.rbegin()->first - first + 1);
        put16(t, 6);
        put16(t, static_cast<std::uint16_t>(10 + 2 * count));
        put16(t, 0);
        put16(t, first);
        put16(t, count);
        for (std::uint16_t i = 0; i < count; ++i) {
            auto it = c.map.find(static_cast<std::uint16_t>(first + i));
            put16(t, it == c.map.end() ? 0 : it->second);
        }
        return t;
    }
    // Format 4: one segment per mapped code, then the closing 0xFFFF segment.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> segs(c.map.begin(), c.map.end());
    const std::size_t segCount = segs.size() + 1;
    put16(t, 4);
    put16(t, 0);  // length, set below
    put16(t, 0);
    put16(t, static_cast<std::uint16_t>(segCount * 2));
    std::uint16_t entrySelector = 0;
    // Ends with the largest power of two that fits in segCount. For 10 segments entrySelector is
    // 3, searchRange is 16 and the range shift written after them is 20 - 16 = 4.
    while ((2u << entrySelector) <= segCount)
        ++entrySelector;
    const auto searchRange = static_cast<std::uint16_t>(2u << entrySelector);
    put16(t, searchRange);
    put16(t, entrySelector);
    put16(t, static_cast<std::uint16_t>(segCount * 2 - searchRange));
    // The four parallel arrays follow in fixed order: end codes, start codes, deltas, range
    // offsets. A segment covers a single code, so its end and start are equal, and the sorted map
    // keeps the end codes ascending as the format requires.
    for (auto& s : segs)
        put16(t, s.first);
    put16(t, 0xFFFF);
    put16(t, 0);  // pad
    for (auto& s : segs)
        put16(t, s.first);
    put16(t, 0xFFFF);
    for (auto& s : segs) {
        // The delta is added to the code modulo 65536: for 'A' (65) and glyph 1 it is -64, stored
        // as 0xFFC0. With a glyph array it is zero, so the array value is the glyph number itself.
        put16(t, c.glyphArray ? 0 : static_cast<std::uint16_t>(s.second - s.first));
    }
    // Code 0xFFFF plus 1 wraps to 0, so the closing segment yields the missing glyph.
    put16(t, 1);
    // The distance is the same for each i: segCount - i words remain up to the array, then i
    // entries are skipped.
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // Entry i of the glyph array lies segCount words past range-offset word i.
        put16(t, c.glyphArray ? static_cast<std::uint16_t>(segCount * 2) : 0);
    }
    put16(t, 0);
    if (c.glyphArray) {
        for (auto& s : segs)
            put16(t, s.second);
    }
    // Written last because the size depends on the segment count and on whether a glyph array
    // follows.
    set16(t, 2, static_cast<std::uint16_t>(t.size()));
    return t;
}

// Subtables are built first because each record needs the sizes of those before it. Offsets count
// from the start of the cmap table: with one record the subtable starts at 4 + 8 = 12, with three
// the first starts at 28.
Bytes cmap_table(const FontDesc& desc) {
    Bytes t;
    put16(t, 0);
    put16(t, static_cast<std::uint16_t>(desc.cmaps.size()));
    std::vector<Bytes> subs;
    for (const CmapDesc& c : desc.cmaps)
        subs.push_back(cmap_subtable(c));
    std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(desc.cmaps.size());
    for (std::size_t i = 0; i < desc.cmaps.size(); ++i) {
        put16(t, desc.cmaps[i].platform);
        put16(t, desc.cmaps[i].encoding);
        put32(t, offset);
        offset += static_cast<std::uint32_t>(subs[i].size());
    }
    for (const Bytes& s : subs)
        t.insert(t.end(), s.begin(), s.end());
    return t;
}

Bytes name_table() {
    const std::string family = "Test";
    Bytes t;
    put16(t, 0);
    put16(t, 1);
    // Six header bytes plus one 12-byte record; the string offset written below counts from here.
    put16(t, 18);  // string storage
    put16(t, 3);
    put16(t, 1);
    put16(t, 0x409);
    put16(t, 1);  // family name
    put16(t, static_cast<std::uint16_t>(family.size() * 2));
    put16(t, 0);
    // Platform 3 strings are UTF-16 in big-endian order, so each ASCII character takes two bytes,
    // hence the doubled length above.
    for (char ch : family)
        put16(t, static_cast<std::uint8_t>(ch));
    return t;
}

// Version 3.0 carries no glyph names, so the table is just its 32-byte header.
Bytes post_table() {
    Bytes t;
    put32(t, 0x00030000);
    for (int i = 0; i < 7; ++i)
        put32(t, 0);
    return t;
}

// The length picks the version: 86 gives 1, 78 gives 0, anything else 4. It must be at least 8, or
// the writes below throw.
Bytes os2_table(std::size_t length) {
    Bytes t(length, 0);
    set16(t, 0, length == 86 ? 1 : length == 78 ? 0 : 4);
    set16(t, 2, 500);  // xAvgCharWidth
    set16(t, 4, 400);  // usWeightClass
    set16(t, 6, 5);    // usWidthClass
    return t;
}

}  // namespace

// Needs at least one rectangle, as front() has no meaning on an empty vector. An empty glyph is
// given as empty Bytes instead.
Bytes simple_glyph(const std::vector<Rect>& rects) {
    Rect box = rects.front();
    for (const Rect& r : rects) {
        box.xMin = std::min(box.xMin, r.xMin);
        box.yMin = std::min(box.yMin, r.yMin);
        box.xMax = std::max(box.xMax, r.xMax);
        box.yMax = std::max(box.yMax, r.yMax);
    }
    Bytes g;
    put16(g, static_cast<std::uint16_t>(rects.size()));
    put_box(g, box);
    // Index of the last point in each contour: 3, 7, 11 and so on.
    for (std::size_t i = 0; i < rects.size(); ++i)
        put16(g, static_cast<std::uint16_t>(i * 4 + 3));
    put16(g, 0);  // no instructions
    // With the short and repeat bits clear, a point has its own flag byte and two signed 16-bit
    // deltas.
    for (std::size_t i = 0; i < rects.size() * 4; ++i)
        g.push_back(0x01);  // on curve, words
    int x = 0, y = 0;
    std::vector<std::pair<int, int>> points;
    for (const Rect& r : rects) {
        // Bottom left, top left, top right, bottom right: clockwise, the direction TrueType uses
        // for filled outlines.
        points.insert(points.end(),
                      {{r.xMin, r.yMin}, {r.xMin, r.yMax}, {r.xMax, r.yMax}, {r.xMax, r.yMin}});
    }
    // All x deltas precede all y deltas, and the running position carries over from one contour to
    // the next. For {100, 0, 300, 700} the x deltas are 100, 0, 200, 0 and the y deltas 0, 700, 0,
    // -700.
    for (auto& p : points) {
        put16(g, static_cast<std::uint16_t>(p.first - x));
        x = p.first;
    }
    for (auto& p : points) {
        put16(g, static_cast<std::uint16_t>(p.second - y));
        y = p.second;
    }
    return g;
}

// A contour count of -1 marks a composite. The box comes from the caller because only component
// numbers are known here, not their outlines.
Bytes composite_glyph(const std::vector<Component>& components, Rect box) {
    Bytes g;
    put16(g, static_cast<std::uint16_t>(-1));
    put_box(g, box);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        std::uint16_t flags = 0x0001 | 0x0002;  // word arguments, x/y offsets
        // Tells a reader that another component follows; the last one must leave it clear.
        if (i + 1 < components.size()) flags |= 0x0020;
        if (c.transform == Transform::SCALE) flags |= 0x0008;
        if (c.transform == Transform::XY_SCALE) flags |= 0x0040;
        if (c.transform == Transform::TWO_BY_TWO) flags |= 0x0080;
        put16(g, flags);
        put16(g, c.glyph);
        put16(g, static_cast<std::uint16_t>(c.dx));
        put16(g, static_cast<std::uint16_t>(c.dy));
        // Each transform is the identity, so the choice changes only the record's length (0, 2, 4
        // or 8 extra bytes), not the shape.
        const std::uint16_t one = 0x4000;  // 1.0 in 2.14
        if (c.transform == Transform::SCALE) put16(g, one);
        if (c.transform == Transform::XY_SCALE) {
            put16(g, one);
            put16(g, one);
        }
        if (c.transform == Transform::TWO_BY_TWO) {
            put16(g, one);
            put16(g, 0);
            put16(g, 0);
            put16(g, one);
        }
    }
    return g;
}

std::map<std::string, Bytes> build_tables(const FontDesc& desc) {
    std::map<std::string, Bytes> tables;
    tables["head"] = head_table(desc);
    tables["hhea"] = hhea_table(desc);
    tables["maxp"] = maxp_table(desc);
    tables["cmap"] = cmap_table(desc);
    Bytes& hmtx = tables["hmtx"];
    for (auto& [advance, lsb] : desc.hmetrics) {
        put16(hmtx, advance);
        put16(hmtx, static_cast<std::uint16_t>(lsb));
    }
    for (std::int16_t lsb : desc.lsbs)
        put16(hmtx, static_cast<std::uint16_t>(lsb));
    Bytes& glyf = tables["glyf"];
    Bytes& loca = tables["loca"];
    // Runs once past the last glyph, because a glyph's length is the next offset minus its own.
    // Ten glyphs give eleven entries, and an empty glyph repeats its start.
    for (std::size_t i = 0; i <= desc.glyphs.size(); ++i) {
        const auto offset = static_cast<std::uint32_t>(glyf.size());
        if (desc.longLoca) {
            put32(loca, offset);
        } else {
            // Short entries hold half the offset: a glyph starting at byte 34 is stored as 17.
            // This is why glyph data is padded to an even size below.
            put16(loca, static_cast<std::uint16_t>(offset / 2));
        }
        if (i < desc.glyphs.size()) {
            glyf.insert(glyf.end(), desc.glyphs[i].begin(), desc.glyphs[i].end());
            if (glyf.size() % 2) glyf.push_back(0);
        }
    }
    // The length matters only for "OS/2"; the other tags have fixed contents, and an unknown tag
    // adds nothing.
    for (auto& [tag, length] : desc.optional) {
        if (tag == "OS/2") tables[tag] = os2_table(length);
        if (tag == "name") tables[tag] = name_table();
        if (tag == "post") tables[tag] = post_table();
        if (tag == "cvt ") tables[tag] = Bytes(4, 0);
        if (tag == "fpgm" || tag == "prep") tables[tag] = Bytes{0xB0, 0x00, 0x21};  // push, pop
    }
    return tables;
}

Bytes assemble_font(const std::map<std::string, Bytes>& tables) {
    const auto n = static_cast<std::uint16_t>(tables.size());
    std::uint16_t entrySelector = 0;
    while ((2u << entrySelector) <= n)
        ++entrySelector;
    Bytes font;
    put32(font, 0x00010000);
    put16(font, n);
    put16(font, static_cast<std::uint16_t>(16u << entrySelector));
    put16(font, entrySelector);
    put16(font, static_cast<std::uint16_t>(16u * n - (16u << entrySelector)));
    // Reserves the zeroed directory first, so table offsets are final as soon as the data is
    // appended. Ten tables put the first one at 172.
    font.resize(12 + 16 * n);
    // Sums big-endian words modulo 2^32. The range must be a multiple of four bytes, which the
    // padding below ensures.
    auto checksum = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        std::uint32_t sum = 0;
        for (std::size_t i = from; i < to; i += 4)
            sum += get32(bytes, i);
        return sum;
    };
    std::size_t entry = 12, headAt = 0;
    for (auto& [tag, data] : tables) {
        const std::size_t start = font.size();
        if (tag == "head") headAt = start;
        font.insert(font.end(), data.begin(), data.end());
        // Rounds up to a multiple of four: a 54-byte head table takes 56 bytes, while its
        // directory entry keeps 54.
        font.resize((font.size() + 3) & ~std::size_t{3}, 0);
        for (std::size_t k = 0; k < 4; ++k)
            font[entry + k] = static_cast<std::uint8_t>(tag.at(k));
        set32(font, entry + 4, checksum(font, start, font.size()));
        set32(font, entry + 8, static_cast<std::uint32_t>(start));
        set32(font, entry + 12, static_cast<std::uint32_t>(data.size()));
        entry += 16;
    }
    // The file is summed after the directory is complete, and the difference brings its total to
    // 0xB1B0AFBA. A head table that was erased or cut below 12 bytes has no such field, so the
    // step is skipped.
    if (tables.count("head") && tables.at("head").size() >= 12) {
        set32(font, headAt + 8, 0xB1B0AFBA - checksum(font, 0, font.size()));
    }
    return font;
}

FontDesc ten_glyph_font() {
    FontDesc desc;
    // Composite boxes are worked out by hand. For glyph 5, glyph 1 spans x 100 to 300 and glyph 2
    // moved by 300 spans 400 to 600, giving 100 to 600.
    desc.glyphs = {
        simple_glyph({{50, 0, 450, 700}}),                                           // 0 .notdef
        simple_glyph({{100, 0, 300, 700}}),                                          // 1
        simple_glyph({{100, 0, 300, 300}, {100, 400, 300, 700}}),                    // 2
        simple_glyph({{10, -100, 90, 100}, {110, 0, 190, 50}, {210, 0, 290, 650}}),  // 3
        simple_glyph({{0, 0, 500, 500}}),                                            // 4
        composite_glyph({{1, 0, 0, Transform::SCALE}, {2, 300, 0, Transform::XY_SCALE}},
                        {100, 0, 600, 700}),                                                  // 5
        composite_glyph({{5, 0, 0, Transform::TWO_BY_TWO}, {4, 600, 0}}, {0, 0, 1100, 700}),  // 6
        simple_glyph({{20, 0, 520, 720}}),                                                    // 7
        simple_glyph({{0, 0, 100, 100}, {200, 200, 300, 300}}),                               // 8
        Bytes{},  // 9 space
    };
    // Eight pairs and the two bearings below must add up to the ten glyphs; changing the glyph
    // list means changing these too.
    desc.hmetrics = {{500, 50}, {400, 100}, {400, 100}, {300, 10},
                     {500, 0},  {700, 100}, {1100, 0},  {600, 20}};
    desc.lsbs = {0, 0};  // glyphs 8 and 9 share the last advance, 600
    CmapDesc cmap;
    for (std::uint16_t g = 1; g <= 8; ++g)
        cmap.map[static_cast<std::uint16_t>('A' + g - 1)] = g;
    cmap.map[' '] = 9;
    desc.cmaps = {cmap};
    desc.optional = {{"OS/2", 96}, {"name", 0}, {"post", 0}};
    return desc;
}

}  // namespace testfont
