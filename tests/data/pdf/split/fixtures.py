"""Small PDFs made to order for the split tests: numbered pages ("Page N" in large type),
a nested page tree that passes attributes down, bookmarks with every kind of destination,
links between pages and form fields with widgets. Python standard library only.

    build(path, pages=9, outline=[("Intro", 1), ("Part A", ("goto", 3))], links=[(1, 5)])

Destinations: a page number (explicit array), ("goto", n) (GoTo action), ("named", b"key")
(string looked up in the /Names /Dests tree) and ("oldname", "key") (name looked up in the
catalog's /Dests dictionary, whose value is << /D [...] >>), each given once with its page as
a third element (("named", b"key", 5)) to enter it in its table, ("uri",) (a URI action, no
destination) and None (no destination at all). Titles are str (written as PDFDocEncoding
when they fit, else UTF-16BE) or bytes (written as they are). An outline entry may carry
children as a third element.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pdfgen import Writer  # noqa: E402  (the shared fixture writer, one folder up)


def _string(data):
    if isinstance(data, str):
        try:
            data = data.encode("latin-1")
        except UnicodeEncodeError:
            data = b"\xfe\xff" + data.encode("utf-16-be")
    return b"<" + data.hex().encode() + b">"


def build(path, pages=5, outline=(), links=(), fields=(), rotate_node=0, version="1.4", info=True):
    """Writes the PDF and returns nothing. links: (from_page, destination) pairs.
    fields: (name, [pages of its widgets]) pairs; a field with two widgets gets two kids."""
    doc = Writer()
    catalog = doc.reserve()
    root = doc.reserve()
    font = doc.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    # Two levels: the root holds an inner node with the first half of the pages, then the rest.
    # MediaBox and Resources live on the root; Rotate, when asked for, on the inner node.
    inner = doc.reserve()
    page_nums = [doc.reserve() for _ in range(pages)]
    half = (pages + 1) // 2
    named, oldnames = {}, {}

    def dest(target):
        if isinstance(target, int):
            return "[%d 0 R /Fit]" % page_nums[target - 1], None
        kind = target[0]
        if kind == "goto":
            return None, "<< /S /GoTo /D [%d 0 R /XYZ 0 800 0] >>" % page_nums[target[1] - 1]
        if kind == "named":
            return _string(target[1]).decode(), None
        if kind == "oldname":
            return "/" + target[1], None
        if kind == "uri":
            return None, "<< /S /URI /URI (https://example.org/) >>"
        raise ValueError(target)

    def register(target):
        """A named destination given with its page, ("named", key, page), enters its table."""
        if isinstance(target, tuple) and target[0] in ("named", "oldname") and len(target) == 3:
            if target[0] == "named":
                named[target[1]] = "[%d 0 R /Fit]" % page_nums[target[2] - 1]
            else:
                oldnames[target[1]] = "<< /D [%d 0 R /Fit] >>" % page_nums[target[2] - 1]
            target = target[:2]
        return dest(target)

    annots = {n: [] for n in range(1, pages + 1)}
    for src, target in links:
        d, a = register(target)
        key = "/Dest " + d if d else "/A " + a
        annots[src].append(doc.add("<< /Type /Annot /Subtype /Link /Rect [50 200 300 220] /Border [0 0 0] %s >>" % key))
    field_nums = []
    for name, widget_pages in fields:
        field = doc.reserve()
        field_nums.append(field)
        kids = []
        for p in widget_pages:
            w = doc.add("<< /Type /Annot /Subtype /Widget /Rect [50 100 250 120] /Parent %d 0 R /P %d 0 R "
                        "/F 4 /MK << >> >>" % (field, page_nums[p - 1]))
            annots[p].append(w)
            kids.append(w)
        doc.add("<< /FT /Tx /T %s /V (%s value) /Kids [%s] >>"
                % (_string(name).decode(), name, " ".join("%d 0 R" % k for k in kids)), field)

    for n, num in enumerate(page_nums, 1):
        content = doc.add_stream("", b"BT /F1 36 Tf 50 300 Td (Page %d) Tj ET" % n)
        parent = inner if n <= half else root
        extra = " /Annots [%s]" % " ".join("%d 0 R" % a for a in annots[n]) if annots[n] else ""
        doc.add("<< /Type /Page /Parent %d 0 R /Contents %d 0 R%s >>" % (parent, content, extra), num)
    rot = " /Rotate %d" % rotate_node if rotate_node else ""
    doc.add("<< /Type /Pages /Parent %d 0 R /Count %d%s /Kids [%s] >>"
            % (root, half, rot, " ".join("%d 0 R" % p for p in page_nums[:half])), inner)
    doc.add("<< /Type /Pages /Count %d /MediaBox [0 0 400 500] /Resources << /Font << /F1 %d 0 R >> >> "
            "/Kids [%d 0 R %s] >>" % (pages, font, inner, " ".join("%d 0 R" % p for p in page_nums[half:])), root)

    extra = ""
    if outline:
        top = doc.reserve()

        def items(entries, parent):
            nums = [doc.reserve() for _ in entries]
            for i, entry in enumerate(entries):
                title, target = entry[0], entry[1]
                children = entry[2] if len(entry) > 2 else ()
                body = "<< /Parent %d 0 R" % parent
                if title is not None:
                    body += " /Title " + _string(title).decode()
                if target is not None:
                    d, a = register(target)
                    body += " /Dest " + d if d else " /A " + a
                if i > 0:
                    body += " /Prev %d 0 R" % nums[i - 1]
                if i + 1 < len(nums):
                    body += " /Next %d 0 R" % nums[i + 1]
                if children:
                    kids = items(children, nums[i])
                    body += " /First %d 0 R /Last %d 0 R /Count %d" % (kids[0], kids[-1], len(kids))
                doc.add(body + " >>", nums[i])
            return nums

        tops = items(outline, top)
        doc.add("<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (tops[0], tops[-1], len(tops)), top)
        extra += " /Outlines %d 0 R /PageMode /UseOutlines /OpenAction [%d 0 R /Fit]" % (top, page_nums[0])
    if named:
        pairs = " ".join("%s %s" % (_string(k).decode(), v) for k, v in sorted(named.items()))
        extra += " /Names << /Dests << /Names [%s] >> >>" % pairs
    if oldnames:
        extra += " /Dests << %s >>" % " ".join("/%s %s" % kv for kv in sorted(oldnames.items()))
    if field_nums:
        extra += " /AcroForm << /Fields [%s] /DA (/Helv 0 Tf 0 g) /NeedAppearances true /DR << /Font << /Helv %d 0 R >> >> >>" % (
            " ".join("%d 0 R" % f for f in field_nums), font)
    doc.add("<< /Type /Catalog /Pages %d 0 R%s >>" % (root, extra), catalog)
    info_num = doc.add("<< /Title (Split fixture) /Author (Kestor tests) /Producer (pdfgen) >>") if info else None
    doc.write(path, catalog, version=version, info=info_num)



# The colours of the images of shared_resources(), page by page.
SHARED_COLOURS = [(230, 0, 0), (0, 150, 0), (0, 0, 230), (240, 150, 0), (150, 0, 150), (0, 150, 150)]


def shared_resources(path):
    """Six 20 x 20 pages that share one resource dictionary naming six one-colour images; each
    page shows its own image in another way: 1 through a form XObject without resources, 2 as
    the glyph of a Type 3 font without resources, 3 in an annotation's appearance stream
    without resources, 4 as a tiling pattern whose resources are the shared dictionary, 5
    through deflated content whose end is damaged (readers show what decodes), 6 directly."""
    import zlib

    doc = Writer()
    catalog, root, resources = doc.reserve(), doc.reserve(), doc.reserve()
    images = [doc.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8", bytes(colour) * 4) for colour in SHARED_COLOURS]

    def draw(n, size=20):
        return b"q %d 0 0 %d 0 0 cm /Im%d Do Q" % (size, size, n)

    form = doc.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", draw(1))
    glyph = doc.add_stream("", b"1000 0 d0 " + draw(2, 1000))
    font = doc.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a %d 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                   "/FirstChar 97 /LastChar 97 /Widths [1000] >>" % glyph)
    appearance = doc.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", draw(3))
    pattern = doc.add_stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                             "/XStep 20 /YStep 20 /Resources %d 0 R" % resources, draw(4))
    names = " ".join("/Im%d %d 0 R" % (i, n) for i, n in enumerate(images, 1))
    doc.add("<< /XObject << %s /Fm1 %d 0 R >> /Font << /T3 %d 0 R >> /Pattern << /P4 %d 0 R >> >>"
            % (names, form, font, pattern), resources)
    damaged = bytearray(zlib.compress(draw(5) + b" " * 400, 9))
    damaged[-6:] = b"\xff" * 6
    contents = [doc.add_stream("", b"/Fm1 Do"), doc.add_stream("", b"BT /T3 20 Tf 0 0 Td (a) Tj ET"),
                doc.add_stream("", b""), doc.add_stream("", b"/Pattern cs /P4 scn 0 0 20 20 re f"),
                doc.add_stream("/Filter /FlateDecode", bytes(damaged)), doc.add_stream("", draw(6))]
    pages = []
    for n, content in enumerate(contents, 1):
        annots = ""
        if n == 3:
            annots = " /Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 20 20] /F 4 /AP << /N %d 0 R >> >>]" \
                % appearance
        pages.append(doc.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 20 20] /Resources %d 0 R "
                             "/Contents %d 0 R%s >>" % (root, resources, content, annots)))
    doc.add("<< /Type /Pages /Count %d /Kids [%s] >>" % (len(pages), " ".join("%d 0 R" % p for p in pages)), root)
    doc.add("<< /Type /Catalog /Pages %d 0 R >>" % root, catalog)
    doc.write(path, catalog)


# How each page of odd_resource_names() names its image, and what its content is.
ODD_NAMES = [
    ("a name with a '#' that starts no escape", b"q 20 0 0 20 0 0 cm /Im#zz Do Q"),
    ("a stray '#' at the end of the name", b"q 20 0 0 20 0 0 cm /Im# Do Q"),
    ("the glyph of a Type 3 font that a graphics state sets", b"BT /GS1 gs 0 0 Td (a) Tj ET"),
    ("a plain name", b"q 20 0 0 20 0 0 cm /Im4 Do Q"),
]


def odd_resource_names(path):
    """One 20 x 20 page for each way of ODD_NAMES, all sharing one resource dictionary that
    names an image of its own for each page (the first colours of SHARED_COLOURS)."""
    doc = Writer()
    catalog, root, resources = doc.reserve(), doc.reserve(), doc.reserve()
    images = [doc.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8", bytes(colour) * 4) for colour in SHARED_COLOURS[:len(ODD_NAMES)]]
    glyph = doc.add_stream("", b"1000 0 d0 q 1000 0 0 1000 0 0 cm /Im3 Do Q")
    font = doc.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a %d 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                   "/FirstChar 97 /LastChar 97 /Widths [1000] >>" % glyph)
    doc.add("<< /XObject << /Im#zz %d 0 R /Im# %d 0 R /Im3 %d 0 R /Im4 %d 0 R >> "
            "/ExtGState << /GS1 << /Font [%d 0 R 20] >> >> >>" % (*images, font), resources)
    pages = []
    for _, content in ODD_NAMES:
        pages.append(doc.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 20 20] /Resources %d 0 R /Contents %d 0 R >>"
                             % (root, resources, doc.add_stream("", content))))
    doc.add("<< /Type /Pages /Count %d /Kids [%s] >>" % (len(pages), " ".join("%d 0 R" % p for p in pages)), root)
    doc.add("<< /Type /Catalog /Pages %d 0 R >>" % root, catalog)
    doc.write(path, catalog)
