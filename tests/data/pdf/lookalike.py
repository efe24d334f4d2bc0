"""One-page PDFs whose images and fonts lead round a loop, made in pairs that differ only
in what lies behind the loop (a colour) and are numbered alike object for object: the
files a merge must not mistake for each other when it shares identical fonts and images.
The page is 40 x 20 points, and each half shows one image or one glyph.

    lookalike.make("a.pdf", "palette", "red")
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfgen import Writer, ref  # noqa: E402  (the shared fixture writer)

KINDS = ("palette", "charprocs", "resources")
COLOURS = {"red": (255, 0, 0), "blue": (0, 0, 255), "green": (0, 160, 0), "yellow": (255, 220, 0)}
# Two different colours for each colour given: a palette has two entries.
SECOND = {"red": "blue", "blue": "red", "green": "yellow", "yellow": "green"}

SHOW_HALVES = b"q 20 0 0 20 0 0 cm /Im1 Do Q q 20 0 0 20 20 0 cm /Im2 Do Q"
SHOW_GLYPHS = b"BT /F1 20 Tf 0 0 Td (a) Tj /F2 20 Tf 20 0 Td (a) Tj ET"


def rgb(colour):
    return bytes(COLOURS[colour])


def fill(colour):
    return " ".join(f"{c / 255:.3f}" for c in COLOURS[colour]) + " rg"


def type3(w, charprocs, resources):
    """A Type 3 font whose one glyph, "a", is /g of `charprocs` (references as text)."""
    return w.add(f"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 f"/CharProcs {charprocs} /Encoding << /Type /Encoding /Differences [97 /g] >> "
                 f"/FirstChar 97 /LastChar 97 /Widths [1000] /Resources {resources} >>")


def make(path, kind, colour):
    """Writes the page of `kind` in `colour`:

    palette:   two indexed images; the palette stream's dictionary leads back to the
               colour space of the second, which the first image's colour space (written
               in the image) does not name.
    charprocs: two Type 3 fonts drawing the same glyph stream, which leads back to the
               second font's /CharProcs; the glyph paints the colour.
    resources: two Type 3 fonts whose /Resources is the page's own resource dictionary,
               whose image the glyphs paint.
    """
    w = Writer()
    catalog, tree, page = w.reserve(), w.reserve(), w.reserve()
    if kind == "palette":
        space, palette = w.reserve(), w.reserve()
        w.add_stream(f"/Back {ref(space)}", rgb(colour) + rgb(SECOND[colour]), palette)
        w.add(f"[/Indexed /DeviceRGB 1 {ref(palette)}]", space)
        image = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace"
        first = w.add_stream(f"{image} [/Indexed /DeviceRGB 1 {ref(palette)}]", b"\x00\x01")
        second = w.add_stream(f"{image} {ref(space)}", b"\x01\x00")
        resources, content = f"<< /XObject << /Im1 {ref(first)} /Im2 {ref(second)} >> >>", SHOW_HALVES
    elif kind == "charprocs":
        charprocs = w.reserve()
        glyph = w.add_stream(f"/Back {ref(charprocs)}", f"1000 0 d0 {fill(colour)} 0 0 1000 1000 re f".encode())
        w.add(f"<< /g {ref(glyph)} >>", charprocs)
        first = type3(w, f"<< /g {ref(glyph)} >>", "<< >>")
        second = type3(w, ref(charprocs), "<< >>")
        resources, content = f"<< /Font << /F1 {ref(first)} /F2 {ref(second)} >> >>", SHOW_GLYPHS
    elif kind == "resources":
        shared = w.reserve()
        image = w.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                             "/ColorSpace /DeviceRGB", rgb(colour))
        paint = b"1000 0 d0 q 1000 0 0 1000 0 0 cm /Im Do Q"
        first = type3(w, f"<< /g {ref(w.add_stream('', paint))} >>", ref(shared))
        second = type3(w, f"<< /g {ref(w.add_stream('', paint.replace(b'1000 0 0 1000', b'800 0 0 800')))} >>",
                       ref(shared))
        w.add(f"<< /Font << /F1 {ref(first)} /F2 {ref(second)} >> /XObject << /Im {ref(image)} >> >>", shared)
        resources, content = ref(shared), SHOW_GLYPHS
    else:
        raise ValueError(kind)
    contents = w.add_stream("", content)
    w.add(f"<< /Type /Page /Parent {ref(tree)} /MediaBox [0 0 40 20] /Resources {resources} "
          f"/Contents {ref(contents)} >>", page)
    w.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", tree)
    w.add(f"<< /Type /Catalog /Pages {ref(tree)} >>", catalog)
    w.write(path, catalog)
    return path
