"""A tiny PDF writer for test fixtures: pages that show a short text, outlines,
named destinations, link annotations, text fields, an information dictionary and a
chosen header version. Files are written with a classic cross-reference table, or
compressed: objects in object streams and a cross-reference stream, so that fixtures
with hundreds of thousands of objects stay small."""

import struct
import zlib


def pdf_string(text):
    """A literal string for ASCII text; UTF-16BE with BOM (hex) for anything else."""
    if all(32 <= ord(c) < 127 for c in text):
        return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"
    return "<FEFF" + text.encode("utf-16-be").hex().upper() + ">"


class Writer:
    """Numbered objects; `add` returns the number, `ref` the reference text."""

    def __init__(self):
        self.objects = {}
        self.count = 0

    def reserve(self):
        self.count += 1
        return self.count

    def add(self, body, number=None):
        number = number or self.reserve()
        self.objects[number] = body.encode("latin-1") if isinstance(body, str) else body
        return number

    def add_stream(self, dictionary, data, number=None):
        body = (f"<< {dictionary} /Length {len(data)} >>\nstream\n").encode("latin-1") + data + b"\nendstream"
        return self.add(body, number)

    def write(self, path, root, version="1.4", info=None, trailer_extra="", compressed=False):
        if compressed:
            return self._write_compressed(path, root, version, info, trailer_extra)
        out = bytearray(f"%PDF-{version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
        offsets = {}
        for number in range(1, self.count + 1):
            offsets[number] = len(out)
            out += f"{number} 0 obj\n".encode() + self.objects.get(number, b"null") + b"\nendobj\n"
        xref = len(out)
        out += f"xref\n0 {self.count + 1}\n0000000000 65535 f \n".encode()
        for number in range(1, self.count + 1):
            out += f"{offsets[number]:010d} 00000 n \n".encode()
        info_ref = f" /Info {info} 0 R" if info else ""
        out += f"trailer\n<< /Size {self.count + 1} /Root {root} 0 R{info_ref}{trailer_extra} >>\nstartxref\n{xref}\n%%EOF\n".encode()
        with open(path, "wb") as f:
            f.write(out)

    def _write_compressed(self, path, root, version, info, trailer_extra, per_stream=1000):
        out = bytearray(f"%PDF-{version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
        entries = {}  # number -> (type, field 2, field 3) of its cross-reference stream entry
        plain = [n for n in range(1, self.count + 1) if b"stream\n" in self.objects.get(n, b"")]
        packed = [n for n in range(1, self.count + 1) if n not in plain]
        for n in plain:
            entries[n] = (1, len(out), 0)
            out += f"{n} 0 obj\n".encode() + self.objects[n] + b"\nendobj\n"
        number = self.count
        for start in range(0, len(packed), per_stream):
            group = packed[start:start + per_stream]
            number += 1
            header, body = [], bytearray()
            for index, n in enumerate(group):
                header.append(f"{n} {len(body)}")
                body += self.objects.get(n, b"null") + b"\n"
                entries[n] = (2, number, index)
            head = (" ".join(header) + "\n").encode()
            data = zlib.compress(head + bytes(body))
            entries[number] = (1, len(out), 0)
            out += (f"{number} 0 obj\n<< /Type /ObjStm /N {len(group)} /First {len(head)} /Filter /FlateDecode "
                    f"/Length {len(data)} >>\nstream\n").encode() + data + b"\nendstream\nendobj\n"
        xref_number = number + 1
        entries[xref_number] = (1, len(out), 0)
        rows = b"\x00" + struct.pack(">IH", 0, 65535)
        for n in range(1, xref_number + 1):
            kind, second, third = entries[n]
            rows += struct.pack(">BIH", kind, second, third)
        data = zlib.compress(rows)
        info_ref = f" /Info {info} 0 R" if info else ""
        xref = len(out)
        out += (f"{xref_number} 0 obj\n<< /Type /XRef /Size {xref_number + 1} /W [1 4 2] /Root {root} 0 R{info_ref}"
                f"{trailer_extra} /Filter /FlateDecode /Length {len(data)} >>\nstream\n").encode()
        out += data + f"\nendstream\nendobj\nstartxref\n{xref}\n%%EOF\n".encode()
        with open(path, "wb") as f:
            f.write(out)


def deflated_padding(data, padding):
    """zlib data of `data` followed by `padding` spaces, made in pieces."""
    z = zlib.compressobj(9)
    out = [z.compress(data)]
    block = b" " * (1 << 20)
    for start in range(0, padding, len(block)):
        out.append(z.compress(block[:min(len(block), padding - start)]))
    out.append(z.flush())
    return b"".join(out)


def ref(n):
    return f"{n} 0 R"


def make_picture_pdf(path, side=300, seed=1):
    """One page that shows a picture of `side` x `side` grey noise pixels, stored
    uncompressed (`side` squared bytes of stream data), under a caption."""
    import random
    w = Writer()
    catalog, tree, page = w.reserve(), w.reserve(), w.reserve()
    pixels = random.Random(seed).randbytes(side * side)
    picture = w.add_stream(f"/Type /XObject /Subtype /Image /Width {side} /Height {side} /ColorSpace /DeviceGray "
                           f"/BitsPerComponent 8", pixels)
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    content = w.add_stream("", b"q 200 0 0 200 50 50 cm /Im1 Do Q BT /F1 24 Tf 50 20 Td (Picture) Tj ET")
    w.add(f"<< /Type /Page /Parent {ref(tree)} /MediaBox [0 0 300 300] /Contents {ref(content)} "
          f"/Resources << /XObject << /Im1 {ref(picture)} >> /Font << /F1 {ref(font)} >> >> >>", page)
    w.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", tree)
    w.add(f"<< /Type /Catalog /Pages {ref(tree)} >>", catalog)
    w.write(path, catalog)
    return path


def make_pdf(path, texts, version="1.4", outline=None, dests=None, links=None, fields=None,
             info=None, catalog_extra="", form_extra="", nested=False, page_extra="", padding=0,
             catalog_dests=None, indirect=False):
    """Writes a PDF with one page per text in `texts` (each shows its text in Helvetica).

    outline: list of (title, target, children) where target is a page index, a str
             naming a destination in `dests`, or "/name", a destination in `catalog_dests`;
             children is a list of the same kind.
             A child list given as ("closed", [...]) starts collapsed.
    dests:   {name: page index}, written as the catalog's /Names /Dests tree.
    links:   list of (page index, target) link annotations; target as in outline.
    fields:  list of (name, page index) text fields with one widget each.
    info:    dict of information dictionary entries (strings).
    nested:  put the pages under two intermediate nodes (inherited MediaBox/Resources).
    padding: that many spaces after each page's text, the contents then deflated twice
             (/Filter [/FlateDecode /FlateDecode]): a few kilobytes that decode to a lot.
    catalog_dests: {name: page index}, written as the catalog's /Dests dictionary.
    indirect: the catalog's /AcroForm and /Dests dictionaries as objects of their own.
    """
    w = Writer()
    catalog = w.reserve()
    tree = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pages = [w.reserve() for _ in texts]
    annots = {i: [] for i in range(len(texts))}

    def dest(target):
        if isinstance(target, str) and target.startswith("/"):
            return target
        if isinstance(target, str):
            return pdf_string(target)
        return f"[{ref(pages[target])} /Fit]"

    for i, target in links or []:
        annots[i].append(w.add(f"<< /Type /Annot /Subtype /Link /Rect [50 50 150 80] /Border [0 0 0] /Dest {dest(target)} >>"))
    field_refs = []
    for name, i in fields or []:
        widget = w.add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T {pdf_string(name)} /V {pdf_string(name + ' value')} "
                       f"/Rect [50 100 250 130] /P {ref(pages[i])} /F 4 >>")
        annots[i].append(widget)
        field_refs.append(widget)

    if nested:
        half = (len(texts) + 1) // 2
        groups = [pages[:half], pages[half:]]
        nodes = [w.reserve() for _ in groups]
        for node, group in zip(nodes, groups):
            w.add(f"<< /Type /Pages /Parent {ref(tree)} /Kids [{' '.join(ref(p) for p in group)}] /Count {len(group)} "
                  f"/MediaBox [0 0 300 200] /Resources << /Font << /F1 {ref(font)} >> >> >>", node)
        parent_of = {p: node for node, group in zip(nodes, groups) for p in group}
        w.add(f"<< /Type /Pages /Kids [{' '.join(ref(n) for n in nodes)}] /Count {len(pages)} >>", tree)
    else:
        parent_of = {p: tree for p in pages}
        w.add(f"<< /Type /Pages /Kids [{' '.join(ref(p) for p in pages)}] /Count {len(pages)} "
              f"/MediaBox [0 0 300 200] /Resources << /Font << /F1 {ref(font)} >> >> >>", tree)
    for i, (page, text) in enumerate(zip(pages, texts)):
        data = f"BT /F1 24 Tf 40 120 Td ({text}) Tj ET".encode()
        if padding:
            content = w.add_stream("/Filter [/FlateDecode /FlateDecode]", zlib.compress(deflated_padding(data, padding), 9))
        else:
            content = w.add_stream("", data)
        annot_text = f" /Annots [{' '.join(ref(a) for a in annots[i])}]" if annots[i] else ""
        w.add(f"<< /Type /Page /Parent {ref(parent_of[page])} /Contents {ref(content)}{annot_text}{page_extra} >>", page)

    extra = catalog_extra
    if outline:
        root = w.reserve()

        def build(items, parent):
            numbers = [w.reserve() for _ in items]
            total = 0
            for k, (number, (title, target, children)) in enumerate(zip(numbers, items)):
                closed = isinstance(children, tuple)
                kids = children[1] if closed else children
                body = f"<< /Title {pdf_string(title)} /Parent {ref(parent)} /Dest {dest(target)}"
                if k > 0:
                    body += f" /Prev {ref(numbers[k - 1])}"
                if k + 1 < len(numbers):
                    body += f" /Next {ref(numbers[k + 1])}"
                if kids:
                    first, last, count = build(kids, number)
                    body += f" /First {ref(first)} /Last {ref(last)} /Count {-count if closed else count}"
                    total += 0 if closed else count
                w.add(body + " >>", number)
                total += 1
            return numbers[0], numbers[-1], total

        first, last, count = build(outline, root)
        w.add(f"<< /Type /Outlines /First {ref(first)} /Last {ref(last)} /Count {count} >>", root)
        extra += f" /Outlines {ref(root)}"
    if dests:
        entries = " ".join(f"{pdf_string(k)} {dest(v)}" for k, v in sorted(dests.items()))
        extra += f" /Names << /Dests << /Names [{entries}] >> >>"
    def dictionary(body):
        return ref(w.add(body)) if indirect else body

    if catalog_dests:
        entries = " ".join(f"/{k} {dest(v)}" for k, v in sorted(catalog_dests.items()))
        extra += f" /Dests {dictionary(f'<< {entries} >>')}"
    if fields:
        extra += f" /AcroForm {dictionary(f'<< /Fields [{chr(32).join(ref(f) for f in field_refs)}]{form_extra} >>')}"
    w.add(f"<< /Type /Catalog /Pages {ref(tree)}{extra} >>", catalog)
    info_number = None
    if info:
        info_number = w.add("<< " + " ".join(f"/{k} {pdf_string(v)}" for k, v in info.items()) + " >>")
    w.write(path, catalog, version=version, info=info_number,
            trailer_extra=" /ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]")
    return path
