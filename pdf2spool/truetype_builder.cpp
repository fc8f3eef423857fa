/*
 * Turns glyph paths into the bytes of a TrueType font. An OutlineBuilder takes a path call by
 * call, gathers rounded points in an open contour, and on close drops redundant points and keeps
 * the contour if three or more remain; finish hands over the glyph's contours. build_truetype then
 * makes one pass over the glyphs, which fills the outline, offset and advance tables and gathers
 * the extremes that the header tables need, so those are written after it. Last, the tables are
 * laid out behind a directory and a checksum of the whole goes into head.
 */
#include "pdf2spool/truetype_builder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

namespace pdf2spool {

namespace {

// Two points within this bound are at most 32000 apart on an axis, so a delta between neighbours
// still fits the signed 16 bits that glyph_data writes.
constexpr double MAX_COORDINATE = 16000;
// Limits one cubic to 2^10 = 1024 quadratics, and ends the recursion even when the error is not a
// number and so never passes the tolerance test.
constexpr int MAX_CUBIC_DEPTH = 10;

// Glyph flags.
constexpr std::uint8_t ON_CURVE = 0x01;
constexpr std::uint8_t X_SHORT = 0x02;
constexpr std::uint8_t Y_SHORT = 0x04;
// The byte after the flag then says how many more points share it.
constexpr std::uint8_t REPEAT = 0x08;
// Its meaning depends on X_SHORT: with it, the bit is the sign of the one-byte delta (set for
// positive); without it, the bit says that x is unchanged and no delta bytes follow. The y bit
// works the same way.
constexpr std::uint8_t X_SAME_OR_POSITIVE = 0x10;
constexpr std::uint8_t Y_SAME_OR_POSITIVE = 0x20;

// Big-endian, as the whole font is. Only the low 16 bits are kept, so signed values are cast to 16
// bits by the callers and come out in two's complement.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}
// Overwrites four bytes that must already exist; it fills in the directory and the checksum once
// their values are known.
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Sum of big-endian 32-bit words, wrapping at 2^32. A short last word is filled with zeros, so a
// table gives the same sum with or without its zero padding.
std::uint32_t checksum(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b)
            word = (word << 8) | (i + b < data.size() ? data[i + b] : 0);
        sum += word;
    }
    return sum;
}

// Bounds of the points added so far. The flag is needed because four zeros are also the box of a
// single point at the origin.
struct Box {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
    void add(int x, int y) {
        if (empty) {
            xMin = xMax = x;
            yMin = yMax = y;
            empty = false;
            return;
        }
        xMin = std::min(xMin, x), xMax = std::max(xMax, x);
        yMin = std::min(yMin, y), yMax = std::max(yMax, y);
    }
};

// Off-curve points count too, so the box encloses the curves but can be larger than the ink.
Box box_of(const GlyphProgram& glyph) {
    Box box;
    for (const Contour& contour : glyph.contours)
        for (const ContourPoint& p : contour)
            box.add(p.x, p.y);
    return box;
}

// One glyph's description: contour ends, no instructions, flags with repeats, deltas.
std::vector<std::uint8_t> glyph_data(const GlyphProgram& glyph, const Box& box) {
    std::vector<std::uint8_t> out;
    // No bytes at all: the glyph's offset in loca then equals the next one, which is how the
    // format marks a glyph without an outline, such as a space.
    if (glyph.contours.empty()) return out;
    put16(out, static_cast<unsigned>(glyph.contours.size()));
    put16(out, static_cast<std::uint16_t>(box.xMin));
    put16(out, static_cast<std::uint16_t>(box.yMin));
    put16(out, static_cast<std::uint16_t>(box.xMax));
    put16(out, static_cast<std::uint16_t>(box.yMax));
    unsigned end = 0;
    for (const Contour& contour : glyph.contours) {
        // The format wants the index of each contour's last point, counted through the whole
        // glyph: contours of 4 and 3 points give 3 and 6. An empty contour would break this, and
        // close() stores none.
        end += static_cast<unsigned>(contour.size());
        put16(out, end - 1);
    }
    put16(out, 0);  // no instructions

    std::vector<std::uint8_t> flags, xs, ys;
    // Deltas run on from one contour to the next; only the glyph's first point is measured from
    // the origin.
    int x = 0, y = 0;
    for (const Contour& contour : glyph.contours) {
        for (const ContourPoint& p : contour) {
            std::uint8_t flag = p.onCurve ? ON_CURVE : 0;
            const int dx = p.x - x, dy = p.y - y;
            if (dx == 0) {
                flag |= X_SAME_OR_POSITIVE;
            } else if (dx > -256 && dx < 256) {
                // A delta of -5 becomes the byte 5 with X_SHORT alone, +5 the same byte with both
                // bits; 300 does not fit a byte and is written as 0x012C with neither bit.
                flag |= X_SHORT | (dx > 0 ? X_SAME_OR_POSITIVE : 0);
                xs.push_back(static_cast<std::uint8_t>(std::abs(dx)));
            } else {
                put16(xs, static_cast<std::uint16_t>(dx));
            }
            if (dy == 0) {
                flag |= Y_SAME_OR_POSITIVE;
            } else if (dy > -256 && dy < 256) {
                flag |= Y_SHORT | (dy > 0 ? Y_SAME_OR_POSITIVE : 0);
                ys.push_back(static_cast<std::uint8_t>(std::abs(dy)));
            } else {
                put16(ys, static_cast<std::uint16_t>(dy));
            }
            flags.push_back(flag);
            x = p.x, y = p.y;
        }
    }
    for (std::size_t i = 0; i < flags.size();) {
        std::size_t run = 1;
        // A run ends at 256 points because the count byte holds the repeats after the first, at
        // most 255. Five equal flags become the flag with REPEAT and a 4.
        while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256)
            ++run;
        if (run > 1) {
            out.push_back(flags[i] | REPEAT);
            out.push_back(static_cast<std::uint8_t>(run - 1));
        } else {
            out.push_back(flags[i]);
        }
        i += run;
    }
    out.insert(out.end(), xs.begin(), xs.end());
    out.insert(out.end(), ys.begin(), ys.end());
    // Keeps the next glyph's data on a four-byte boundary within glyf.
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

// The symbol map: one format 4 segment over the codes that have glyphs, through the glyph array.
std::vector<std::uint8_t> cmap_table(const std::array<std::uint16_t, 256>& glyphOfCode) {
    int first = -1, last = -1;
    for (int code = 0; code < 256; ++code) {
        if (glyphOfCode[code] == 0) continue;
        if (first < 0) first = code;
        last = code;
    }
    std::vector<std::uint8_t> sub;
    // The format requires a closing segment for 0xFFFF; with no mapped codes it is the only one.
    const int segments = first < 0 ? 1 : 2;
    const int glyphs = first < 0 ? 0 : last - first + 1;
    put16(sub, 4);
    // Length in bytes: 14 of header and 2 of pad, four 16-bit arrays with an entry per segment,
    // then the glyph array. Codes 32 to 34 give 16 + 16 + 6 = 38.
    put16(sub, static_cast<unsigned>(16 + 8 * segments + 2 * glyphs));
    put16(sub, 0);  // language
    put16(sub, static_cast<unsigned>(2 * segments));
    // Binary search hints: the largest power of two not above the segment count, and its
    // logarithm. Two segments give 4, 1 and 0; one gives 2, 0 and 0.
    int power = 1, selector = 0;
    while (power * 2 <= segments)
        power *= 2, ++selector;
    put16(sub, static_cast<unsigned>(2 * power));
    put16(sub, static_cast<unsigned>(selector));
    put16(sub, static_cast<unsigned>(2 * segments - 2 * power));
    if (first >= 0) put16(sub, 0xF000u + static_cast<unsigned>(last));
    put16(sub, 0xFFFF);  // end codes
    put16(sub, 0);       // pad
    if (first >= 0) put16(sub, 0xF000u + static_cast<unsigned>(first));
    put16(sub, 0xFFFF);  // start codes
    if (first >= 0) put16(sub, 0);
    put16(sub, 1);  // deltas: 0xFFFF maps to glyph 0
    // The offset counts from its own position: 2 bytes for itself and 2 for the closing segment's
    // entry.
    if (first >= 0) put16(sub, 4);  // range offset: the glyph array right after the offsets
    put16(sub, 0);
    // Codes inside the range that have no glyph are written as 0 and so show .notdef.
    for (int code = first; first >= 0 && code <= last; ++code)
        put16(sub, glyphOfCode[code]);

    std::vector<std::uint8_t> out;
    put16(out, 0);  // version
    put16(out, 1);  // one subtable
    put16(out, 3);  // Windows
    put16(out, 0);  // symbol
    // Offset of the subtable: 4 bytes of table header and 8 of this one record.
    put32(out, 12);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

// Family, style, unique, full and PostScript names, each with its own copy in the string area.
// Characters are widened one by one to UTF-16, which is right only for a plain ASCII name.
std::vector<std::uint8_t> name_table(const std::string& name) {
    const std::pair<int, std::string> names[] = {
        {1, name}, {2, "Regular"}, {3, name}, {4, name}, {6, name}};
    std::vector<std::uint8_t> strings;
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, static_cast<unsigned>(std::size(names)));
    // The strings start after the 6-byte header and five 12-byte records, at 66; each record's
    // offset counts from there.
    put16(out, static_cast<unsigned>(6 + 12 * std::size(names)));
    for (const auto& [id, text] : names) {
        put16(out, 3);      // Windows
        put16(out, 1);      // Unicode BMP
        put16(out, 0x409);  // English (United States)
        put16(out, static_cast<unsigned>(id));
        put16(out, static_cast<unsigned>(2 * text.size()));
        put16(out, static_cast<unsigned>(strings.size()));
        for (char c : text)
            put16(strings, static_cast<unsigned char>(c));
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

}  // namespace

// Outlines -------------------------------------------------------------------------------------

void OutlineBuilder::point(double x, double y, bool onCurve) {
    // Written as a negated "within" so that a NaN coordinate is refused too. The point is dropped,
    // and outside_ remembers it until finish() reports it.
    if (!(std::fabs(x) <= MAX_COORDINATE && std::fabs(y) <= MAX_COORDINATE)) {
        outside_ = true;
        return;
    }
    current_.push_back({static_cast<std::int16_t>(std::lround(x)),
                        static_cast<std::int16_t>(std::lround(y)), onCurve});
}

// The only call that adds a starting point; the others add just their control and end points, so a
// contour has to begin here.
void OutlineBuilder::move_to(double x, double y) {
    close();
    point(x, y, true);
    x_ = x, y_ = y;
}

void OutlineBuilder::line_to(double x, double y) {
    point(x, y, true);
    x_ = x, y_ = y;
}

void OutlineBuilder::quad_to(double x1, double y1, double x, double y) {
    point(x1, y1, false);
    point(x, y, true);
    x_ = x, y_ = y;
}

// The curve starts from the unrounded current point, so rounding of stored points does not add up
// along the path.
void OutlineBuilder::cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
    cubic(x_, y_, x1, y1, x2, y2, x, y, 0);
    x_ = x, y_ = y;
}

// The quadratic through the cubic's ends whose control point is (3 (P1 + P2) - P0 - P3) / 4
// differs from the cubic by at most sqrt(3) / 36 |P3 - 3 P2 + 3 P1 - P0|; halves are tried until
// that is within the tolerance.
void OutlineBuilder::cubic(double x0, double y0, double x1, double y1, double x2, double y2,
                           double x3, double y3, int depth) {
    const double ex = x3 - 3 * x2 + 3 * x1 - x0, ey = y3 - 3 * y2 + 3 * y1 - y0;
    const double error = std::sqrt(3.0) / 36.0 * std::hypot(ex, ey);
    // Each halving divides the error by 8. With a third difference of 1000 units the error is
    // about 48, then 6, 0.75 and 0.09: three levels, eight quadratics.
    if (error <= CUBIC_TOLERANCE || depth >= MAX_CUBIC_DEPTH) {
        point((3 * (x1 + x2) - x0 - x3) / 4, (3 * (y1 + y2) - y0 - y3) / 4, false);
        point(x3, y3, true);
        return;
    }
    // De Casteljau's halving: m lies on the curve, and the two halves share it. The first half
    // must be emitted first, since points are appended in path order.
    const double ax = (x0 + x1) / 2, ay = (y0 + y1) / 2;
    const double bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
    const double cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
    const double dx = (ax + bx) / 2, dy = (ay + by) / 2;
    const double fx = (bx + cx) / 2, fy = (by + cy) / 2;
    const double mx = (dx + fx) / 2, my = (dy + fy) / 2;
    cubic(x0, y0, ax, ay, dx, dy, mx, my, depth + 1);
    cubic(mx, my, fx, fy, cx, cy, x3, y3, depth + 1);
}

// Does nothing when no points are waiting, so move_to and finish can call it after an explicit
// close.
void OutlineBuilder::close() {
    Contour& c = current_;
    // The closing point repeats the first; a point that repeats its on-curve neighbour adds
    // nothing.
    if (c.size() > 1 && c.back() == c.front()) c.pop_back();
    Contour tidy;
    for (const ContourPoint& p : c) {
        if (!tidy.empty() && p.onCurve && tidy.back() == p) continue;
        tidy.push_back(p);
    }
    // An on-curve point halfway between two off-curve points is implied by them; one within
    // half a unit of halfway too (a cubic's halves meet where they may, and rounding moves it).
    Contour out;
    const std::size_t n = tidy.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ContourPoint& p = tidy[i];
        // Both neighbours are off-curve and so stay in the contour, which keeps the implied middle
        // where it was tested. Doubled values avoid fractions: between 10 and 15, 12 gives |24 -
        // 25| = 1 and is dropped, 14 gives 3 and stays. The first point is kept so that the
        // contour still opens with its starting point.
        if (p.onCurve && n > 3) {
            const ContourPoint& a = tidy[(i + n - 1) % n];
            const ContourPoint& b = tidy[(i + 1) % n];
            if (!a.onCurve && !b.onCurve && std::abs(2 * p.x - (a.x + b.x)) <= 1 &&
                std::abs(2 * p.y - (a.y + b.y)) <= 1 && i != 0)
                continue;
        }
        out.push_back(p);
    }
    // A contour needs an area to draw anything.
    if (out.size() >= 3) contours_.push_back(std::move(out));
    c.clear();
}

// The contours are handed over even when the result is false, with the outside points missing.
// Contours and flag are reset, so the same builder can take the next glyph.
bool OutlineBuilder::finish(std::vector<Contour>& contours) {
    close();
    contours = std::move(contours_);
    contours_.clear();
    return !std::exchange(outside_, false);
}

// The font -------------------------------------------------------------------------------------

std::vector<std::uint8_t> build_truetype(const FontDesign& design) {
    // A font needs at least glyph 0, so a design without glyphs gets one empty glyph. The padding
    // is done on a copy.
    const std::size_t glyphCount = std::max<std::size_t>(design.glyphs.size(), 1);
    std::vector<GlyphProgram> glyphs = design.glyphs;
    glyphs.resize(glyphCount);

    Box font;
    std::vector<Box> boxes;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0;
    // Start values that any real outline replaces; INT_MAX still there after the loop means that
    // no glyph had one.
    int minLeft = INT_MAX, minRight = INT_MAX, maxExtent = INT_MIN;
    long advanceSum = 0;
    int advanceCount = 0;
    std::vector<std::uint8_t> glyf, loca, hmtx;
    for (const GlyphProgram& glyph : glyphs) {
        const Box box = box_of(glyph);
        boxes.push_back(box);
        // Taken before the data is appended, so it is the glyph's start. The extra entry after the
        // loop closes the last glyph, whose length is the difference of two neighbours.
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
        const auto data = glyph_data(glyph, box);
        glyf.insert(glyf.end(), data.begin(), data.end());
        put16(hmtx, glyph.advance);
        put16(hmtx, static_cast<std::uint16_t>(box.empty ? 0 : box.xMin));
        maxAdvance = std::max<int>(maxAdvance, glyph.advance);
        // Zero advances stay out of the average: 500, 0 and 700 give 600.
        if (glyph.advance > 0) advanceSum += glyph.advance, ++advanceCount;
        // Glyphs without an outline must not pull the font's box or side bearings towards zero.
        if (box.empty) continue;
        font.add(box.xMin, box.yMin);
        font.add(box.xMax, box.yMax);
        int points = 0;
        for (const Contour& c : glyph.contours)
            points += static_cast<int>(c.size());
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, static_cast<int>(glyph.contours.size()));
        minLeft = std::min(minLeft, box.xMin);
        // The right side bearing, negative when the outline passes the advance: 500 - 520 = -20.
        minRight = std::min(minRight, glyph.advance - box.xMax);
        maxExtent = std::max(maxExtent, box.xMax);
    }
    put32(loca, static_cast<std::uint32_t>(glyf.size()));
    if (font.empty) font.add(0, 0);
    if (minLeft == INT_MAX) minLeft = minRight = maxExtent = 0;
    const int ascent = design.ascent;
    const int descent = design.descent;
    const int avgWidth = advanceCount > 0 ? static_cast<int>(advanceSum / advanceCount) : 0;

    std::vector<std::uint8_t> head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);  // font revision
    put32(head, 0);           // checkSumAdjustment, set last
    put32(head, 0x5F0F3CF5);
    put16(head, 0x0001);  // baseline at y = 0
    put16(head, FONT_UNITS_PER_EM);
    for (int i = 0; i < 4; ++i)
        put32(head, 0);  // created, modified
    put16(head, static_cast<std::uint16_t>(font.xMin));
    put16(head, static_cast<std::uint16_t>(font.yMin));
    put16(head, static_cast<std::uint16_t>(font.xMax));
    put16(head, static_cast<std::uint16_t>(font.yMax));
    put16(head, 0);  // mac style
    put16(head, 8);  // smallest readable size
    put16(head, 2);  // font direction hint
    // Has to match the 32-bit offsets put into loca.
    put16(head, 1);  // long loca
    put16(head, 0);

    std::vector<std::uint8_t> hhea;
    put32(hhea, 0x00010000);
    put16(hhea, static_cast<std::uint16_t>(ascent));
    // The design holds the descent as a positive distance; here it is a signed height, so 200 is
    // written as -200. The Windows descent in OS/2 takes it positive.
    put16(hhea, static_cast<std::uint16_t>(-descent));
    put16(hhea, 0);  // line gap
    put16(hhea, static_cast<std::uint16_t>(maxAdvance));
    put16(hhea, static_cast<std::uint16_t>(minLeft));
    put16(hhea, static_cast<std::uint16_t>(minRight));
    put16(hhea, static_cast<std::uint16_t>(maxExtent));
    put16(hhea, 1);  // caret slope rise
    put16(hhea, 0);  // caret slope run
    for (int i = 0; i < 5; ++i)
        put16(hhea, 0);  // caret offset, four reserved
    put16(hhea, 0);      // metric data format
    // As many advances as glyphs: hmtx holds a full pair for each, with no shortened tail.
    put16(hhea, static_cast<unsigned>(glyphCount));

    std::vector<std::uint8_t> maxp;
    put32(maxp, 0x00010000);
    put16(maxp, static_cast<unsigned>(glyphCount));
    put16(maxp, static_cast<unsigned>(maxPoints));
    put16(maxp, static_cast<unsigned>(maxContours));
    put16(maxp, 0);  // composite points
    put16(maxp, 0);  // composite contours
    put16(maxp, 2);  // zones
    for (int i = 0; i < 8; ++i)
        put16(maxp, 0);  // twilight points .. component depth

    std::vector<std::uint8_t> os2;
    // This version is the one that ends with the two code page words written last.
    put16(os2, 1);  // version 1
    put16(os2, static_cast<std::uint16_t>(avgWidth));
    put16(os2, 400);  // weight
    put16(os2, 5);    // width: medium
    put16(os2, 0);    // embedding: installable
    for (int value : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250})
        put16(os2, static_cast<std::uint16_t>(value));  // sub- and superscripts, strikeout
    put16(os2, 0);                                      // family class
    for (int i = 0; i < 10; ++i)
        os2.push_back(0);  // panose
    for (int i = 0; i < 4; ++i)
        put32(os2, 0);  // Unicode ranges
    for (char c : std::string("    "))
        os2.push_back(static_cast<std::uint8_t>(c));
    put16(os2, 0x0040);  // regular
    put16(os2, 0xF020);
    put16(os2, 0xF0FF);
    put16(os2, static_cast<std::uint16_t>(ascent));
    put16(os2, static_cast<std::uint16_t>(-descent));
    put16(os2, 0);
    put16(os2, static_cast<std::uint16_t>(ascent));
    put16(os2, static_cast<std::uint16_t>(descent));
    put32(os2, 0x80000000u);  // the symbol character set
    put32(os2, 0);

    std::vector<std::uint8_t> post;
    put32(post, 0x00030000);  // no glyph names
    put32(post, 0);           // italic angle
    put16(post, static_cast<std::uint16_t>(-100));
    put16(post, 50);
    for (int i = 0; i < 5; ++i)
        put32(post, 0);

    // Tables in tag order, as the directory lists them.
    const std::map<std::string, const std::vector<std::uint8_t>*> tables = {
        {"OS/2", &os2}, {"cmap", nullptr}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", nullptr}, {"post", &post}};
    // These two have a null pointer in the map; the loop below picks them by tag.
    const std::vector<std::uint8_t> cmap = cmap_table(design.glyphOfCode);
    const std::vector<std::uint8_t> name = name_table(design.name);

    std::vector<std::uint8_t> out;
    const unsigned count = static_cast<unsigned>(tables.size());
    // Ten tables give a power of 8 and a selector of 3, so the search range is 128 and the shift
    // 32.
    int power = 1, selector = 0;
    while (power * 2 <= static_cast<int>(count))
        power *= 2, ++selector;
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, static_cast<unsigned>(16 * power));
    put16(out, static_cast<unsigned>(selector));
    put16(out, static_cast<unsigned>(16 * count - 16 * power));
    const std::size_t directory = out.size();
    // Room for the directory is made first so that out.size() is already the file offset of the
    // next table. With ten tables the first one starts at 12 + 160 = 172.
    out.resize(directory + 16 * count, 0);
    std::size_t entry = directory;
    std::size_t headAt = 0;
    for (const auto& [tag, pointer] : tables) {
        const std::vector<std::uint8_t>& data =
            pointer != nullptr ? *pointer : (tag == "cmap" ? cmap : name);
        if (tag == "head") headAt = out.size();
        std::memcpy(&out[entry], tag.data(), 4);
        set32(out, entry + 4, checksum(data));
        set32(out, entry + 8, static_cast<std::uint32_t>(out.size()));
        // The length without padding; the zeros appended below only align the next table.
        set32(out, entry + 12, static_cast<std::uint32_t>(data.size()));
        entry += 16;
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4 != 0)
            out.push_back(0);
    }
    // Must come last: the sum covers the filled directory and all tables while this field is still
    // zero. Adding the difference brings the whole file's sum to the constant, and head's
    // directory checksum stays the one taken with a zero here.
    set32(out, headAt + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

}  // namespace pdf2spool
