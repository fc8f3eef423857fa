"""Checks a font file the way a strict reader would: the whole-file checksum, every table
checksum and every glyph decompiled. Given the font it was subset from as well, every glyph
that the subset keeps must resolve (components included) to the same points as in the source.
Exit 0 when sound, 77 when fontTools is missing, 1 with a reason on standard output otherwise."""
import sys

try:
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit(77)


def fail(reason):
    print(reason)
    sys.exit(1)


path = sys.argv[1]
data = open(path, "rb").read()
if len(data) % 4:
    fail("file length %d is not a multiple of 4" % len(data))
total = sum(int.from_bytes(data[i:i + 4], "big") for i in range(0, len(data), 4)) & 0xFFFFFFFF
if total != 0xB1B0AFBA:
    fail("whole-file checksum 0x%08X" % total)
try:
    font = TTFont(path, checkChecksums=2, lazy=False)
    glyf = font["glyf"]
    for name in font.getGlyphOrder():
        glyf[name].expand(glyf)
    if len(sys.argv) > 2:
        source = TTFont(sys.argv[2])
        sourceGlyf = source["glyf"]
        if source.getGlyphOrder() != font.getGlyphOrder():
            fail("glyph order differs from the source")
        for name in font.getGlyphOrder():
            glyph = glyf[name]
            if glyph.numberOfContours == 0:
                continue
            points = glyph.getCoordinates(glyf)[0]
            expected = sourceGlyf[name].getCoordinates(sourceGlyf)[0]
            if list(points) != list(expected):
                fail("glyph %s resolves to other points than in the source" % name)
    if font["head"].flags & 0x14:
        fail("head flags 0x%04X" % font["head"].flags)
except AssertionError as e:
    fail("fontTools: %s" % e)
sys.exit(0)
