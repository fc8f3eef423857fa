#!/usr/bin/env python3
"""One invoice job in two forms, for measuring printconv side by side with Ghostscript.

usage: gen_invoice.py PAGES OUTDIR   -> OUTDIR/job.ps (PostScript) and OUTDIR/job.json (spoolgen description)

Every page holds the same kind of content: a 240 x 80 grey logo (8-bit palette bitmap), a bold title, an
address line, an invoice line, 35 table rows (number, four words, amount) each with a rule under it, and a
footer. The spool form carries what a Windows printer driver sends at 600 dpi: text records with
per-character advances, 2-point polylines with a 4-pixel pen, the logo as a bitmap record. Fonts:
Arial / Arial bold / Times New Roman in the spool form; Liberation Sans / Sans Bold / Serif in the
PostScript form (pass -sFONTPATH=<the Liberation font folder> to gs). The widths come from
pdfwriter/data/core14-widths.tsv (Helvetica for Arial, Times-Roman for Times New Roman).

Build the spool file with the project's spoolgen, then time both, e.g.:
  gs -q -dSAFER -dBATCH -dNOPAUSE -sFONTPATH=/usr/share/fonts/truetype/liberation2 \
     -sDEVICE=pdfwrite -dCompatibilityLevel=1.3 -o out.pdf job.ps
  gs ... -sDEVICE=tiffg3 -r81 -o out%d.tif job.ps      (raster devices at the same pixel size as ours)
"""
import json, os, random, sys

N = int(sys.argv[1]); OUT = sys.argv[2]
os.makedirs(OUT, exist_ok=True)
DPI, L, T = 600, 100, 100          # printable area starts 100 px right and down of the sheet's corner
S = DPI / 72.0

W = {}
for line in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "pdfwriter", "data",
                         "core14-widths.tsv")):
    if line.startswith("#"):
        continue
    f, c, w = line.split("\t")
    W.setdefault(f, [0] * 256)[int(c)] = int(w)

FACES = {"F1": ("Arial", 400, "Helvetica"), "F2": ("Arial", 700, "Helvetica-Bold"),
         "F3": ("Times New Roman", 400, "Times-Roman")}


def text(s, font, size_pt, x_pt, y_pt):
    face, weight, metrics = FACES[font]
    em = round(size_pt * S)
    ascent, descent = round(em * 0.905), round(em * 0.212)
    cell = ascent + descent
    data = s.encode("cp1252")
    return {"type": "text", "x": round(x_pt * S) - L, "y": round((842 - y_pt) * S) - T - ascent,
            "textHex": data.hex(), "faceName": face, "cellHeight": cell, "internalLeading": cell - em,
            "ascent": ascent, "weight": weight, "clip": [0, 0, 4960 - 2 * L, 7016 - 2 * T],
            "advances": [round(W[metrics][c] * em / 1000) for c in data]}


def ps_str(s):
    b = s.encode("latin-1")
    return "".join(chr(c) if 32 <= c < 127 and c not in b"()\\" else "\\%03o" % c for c in b)


random.seed(1)
words = "Lieferung Prüfung Größe Überweisung Maße Straße Bestellung Rechnung Artikel Menge Preis".split()
logo = bytes((x * 7 + y * 3) % 256 if (x // 20 + y // 20) % 2 else 255 for y in range(80) for x in range(240))
logo_rows = [logo[y * 240:(y + 1) * 240].hex() for y in reversed(range(80))]   # stored bottom-up
ps = ["%%!PS-Adobe-3.0\n%%%%Pages: %d\n%%%%EndComments\n" % N,
      """/reenc { findfont dup length dict begin {1 index /FID ne {def}{pop pop} ifelse} forall
 /Encoding ISOLatin1Encoding def currentdict end definefont pop } bind def
/F1 /LiberationSans reenc /F2 /LiberationSans-Bold reenc /F3 /LiberationSerif reenc
/s { moveto show } bind def
"""]
records = [{"type": "jobFields", "items": ["aarechnung@example.com", "edRechnung"]}]
for p in range(1, N + 1):
    rows = [(" ".join(random.choice(words) for _ in range(4)), random.randint(1, 999), random.randint(0, 99))
            for _ in range(35)]
    page = []
    ps.append("%%%%Page: %d %d\ngsave\n" % (p, p))
    ps.append("gsave 40 760 translate 120 40 scale 240 80 8 [240 0 0 -80 0 80] {<%s>} image grestore\n" % logo.hex())
    page.append({"type": "bitmap", "width": 240, "height": 80, "bitCount": 8,
                 "dest": [round(40 * S) - L, round((842 - 800) * S) - T, round(120 * S), round(40 * S)],
                 "src": [0, 0, 240, 80], "xPelsPerMeter": 0, "yPelsPerMeter": 0, "coloursUsed": 256, "palette": ["#%02X%02X%02X" % (g, g, g) for g in range(256)],
                 "rows": logo_rows})
    lines = [("F2", 16, "Muster GmbH über alles", 200, 780),
             ("F1", 9, "Hauptstraße 1, 12345 München - Tel. 089 123456", 200, 766),
             ("F3", 11, "Rechnung Nr. 2024-%05d   Seite %d" % (p, p), 40, 720)]
    for f, size, s, x, y in lines:
        ps.append("/%s findfont %d scalefont setfont (%s) %d %d s\n" % (f, size, ps_str(s), x, y))
        page.append(text(s, f, size, x, y))
    ps.append("0.5 setlinewidth\n")
    y = 690
    for r, (t, eur, ct) in enumerate(rows):
        amount = "%d,%02d EUR" % (eur, ct)
        ps.append("/F1 findfont 9 scalefont setfont (%d) 45 %d s (%s) 80 %d s (%s) 480 %d s\n"
                  % (r + 1, y, ps_str(t), y, amount, y))
        ps.append("40 %d moveto 555 %d lineto stroke\n" % (y - 4, y - 4))
        for s, x in ((str(r + 1), 45), (t, 80), (amount, 480)):
            page.append(text(s, "F1", 9, x, y))
        yy = round((842 - (y - 4)) * S) - T
        page.append({"type": "graphics", "style": "POLYLINE",
                     "points": [[round(40 * S) - L, yy], [round(555 * S) - L, yy]],
                     "pen": {"colour": "#000000", "style": 0, "widthX": 4, "widthY": 4}})
        y -= 16
    foot = "Zahlbar innerhalb 14 Tagen ohne Abzug. USt-IdNr. DE123456789"
    ps.append("/F3 findfont 8 scalefont setfont (%s) 40 60 s\n" % ps_str(foot))
    page.append(text(foot, "F3", 8, 40, 60))
    ps.append("grestore showpage\n")
    records.append({"type": "page", "records": page})
ps.append("%%EOF\n")
open(os.path.join(OUT, "job.ps"), "w", encoding="latin-1").write("".join(ps))
job = {"documentName": "Rechnung", "resolution": DPI, "printable": [L, T, 4960 - L, 7016 - T], "records": records}
json.dump(job, open(os.path.join(OUT, "job.json"), "w"))
print("wrote", OUT, "pages", N)
