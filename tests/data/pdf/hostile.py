"""PDFs made the way an attacker would make them, for the engine's hardening tests: deep
page trees, long chains of objects, deep outlines and name trees, loops, pages referred to
again and again, counts and versions at the edge of 64-bit integers. Each function writes
one small file (compressed where it holds many objects) and returns its path.

    hostile.page_chain("chain.pdf", 100000)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfgen import Writer, pdf_string, ref  # noqa: E402  (the shared fixture writer)


class Doc:
    """A catalog, a page tree root and pages showing "Page N", ready for hostile extras."""

    def __init__(self, pages=1):
        self.w = Writer()
        self.catalog = self.w.reserve()
        self.tree = self.w.reserve()
        self.font = self.w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        self.pages = [self.w.reserve() for _ in range(pages)]
        self.page_extra = {p: "" for p in self.pages}
        self.page_font = {}  # a page's font other than the shared one
        self.catalog_extra = ""
        self.kids = " ".join(ref(p) for p in self.pages)
        self.count = pages

    def chain(self, length, key="/Next", wrap=lambda target: target):
        """`length` linked dictionaries, each holding the next under `key`; returns the first."""
        first = None
        for _ in range(length):
            first = self.w.add(f"<< {key} {wrap(ref(first)) if first else 'null'} >>")
        return first

    def write(self, path, version="1.4", compressed=True, tree_extra="", parent=None):
        w = self.w
        for n, page in enumerate(self.pages, 1):
            content = w.add_stream("", f"BT /F1 24 Tf 20 60 Td (Page {n}) Tj ET".encode())
            w.add(f"<< /Type /Page /Parent {ref(parent or self.tree)} /MediaBox [0 0 200 100] /Contents {ref(content)} "
                  f"/Resources << /Font << /F1 {ref(self.page_font.get(page, self.font))} >> >>{self.page_extra[page]} >>", page)
        w.add(f"<< /Type /Pages /Kids [{self.kids}] /Count {self.count}{tree_extra} >>", self.tree)
        w.add(f"<< /Type /Catalog /Pages {ref(self.tree)}{self.catalog_extra} >>", self.catalog)
        w.write(path, self.catalog, version=version, compressed=compressed)
        return path


def huge_array(path, items):
    """A page that holds an array of `items` numbers, a few kilobytes in an object stream:
    far more memory than file to read."""
    doc = Doc(pages=1)
    array = doc.w.add("[" + " 0" * items + " ]")
    doc.page_extra[doc.pages[0]] = f" /Extra {ref(array)}"
    return doc.write(path)


def deep_page_tree(path, levels):
    """One page under `levels` page-tree nodes (the root included)."""
    doc = Doc(pages=1)
    nodes = [doc.w.reserve() for _ in range(levels - 1)]  # the deepest first
    parents = nodes[1:] + [doc.tree]
    below = doc.pages[0]
    for node, parent in zip(nodes, parents):
        doc.w.add(f"<< /Type /Pages /Kids [{ref(below)}] /Count 1 /Parent {ref(parent)} >>", node)
        below = node
    doc.kids = ref(below)
    return doc.write(path, parent=nodes[0] if nodes else None)


def nested(target, levels):
    """`target` inside `levels` nested arrays: each level is one more step for a walk, so a
    few objects make a structure as deep as a long chain of them would (a parser takes up
    to 500 levels of nesting inside one object)."""
    return "[" * levels + target + "]" * levels


def page_chain(path, length, pages=1, nesting=0):
    """Each page holds a chain of `length` linked dictionaries of its own, each link inside
    `nesting` arrays."""
    doc = Doc(pages=pages)
    for page in doc.pages:
        doc.page_extra[page] = f" /Chain {ref(doc.chain(length, wrap=lambda target: nested(target, nesting)))}"
    return doc.write(path)


def font_chain(path, length, pages=2, nesting=0):
    """The pages share a font that leads through a chain of `length` dictionaries, each link
    inside `nesting` arrays."""
    doc = Doc(pages=pages)
    chain = doc.chain(length, wrap=lambda target: nested(target, nesting))
    doc.font = doc.w.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Chain {ref(chain)} >>")
    return doc.write(path)


def fonts_to_page(path, pages):
    """Each page has a font of its own, all alike, and each refers to the first page (and
    so, through its /Parent, to the page tree)."""
    doc = Doc(pages=pages)
    for page in doc.pages:
        doc.page_font[page] = doc.w.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Page {ref(doc.pages[0])} >>")
    return doc.write(path)


def next_page_links(path, pages):
    """Every page links to the next one, as navigation links do."""
    doc = Doc(pages=pages)
    for page, following in zip(doc.pages, doc.pages[1:]):
        link = doc.w.add(f"<< /Type /Annot /Subtype /Link /Rect [0 0 50 20] /Border [0 0 0] /Dest [{ref(following)} /Fit] >>")
        doc.page_extra[page] = f" /Annots [{ref(link)}]"
    return doc.write(path)


def outline(path, entries, pages=1, count=None):
    """Top-level bookmarks: (title, page index, /Count or None) each."""
    doc = Doc(pages=pages)
    root = doc.w.reserve()
    numbers = [doc.w.reserve() for _ in entries]
    for k, (title, page, entry_count) in enumerate(entries):
        body = f"<< /Title {pdf_string(title)} /Parent {ref(root)} /Dest [{ref(doc.pages[page])} /Fit]"
        if k:
            body += f" /Prev {ref(numbers[k - 1])}"
        if k + 1 < len(numbers):
            body += f" /Next {ref(numbers[k + 1])}"
        if entry_count is not None:
            body += f" /Count {entry_count}"
        doc.w.add(body + " >>", numbers[k])
    total = len(entries) if count is None else count
    doc.w.add(f"<< /Type /Outlines /First {ref(numbers[0])} /Last {ref(numbers[-1])} /Count {total} >>", root)
    doc.catalog_extra += f" /Outlines {ref(root)}"
    return doc.write(path)


def deep_outline(path, levels, direct=0):
    """One bookmark nested `levels` deep, each entry the only child of the one above; each
    entry is followed by `direct` more written inside it."""
    doc = Doc(pages=1)
    root = doc.w.reserve()
    numbers = [doc.w.reserve() for _ in range(levels)]
    for k, number in enumerate(numbers):
        parent = numbers[k - 1] if k else root
        below = ref(numbers[k + 1]) if k + 1 < levels else None
        for _ in range(direct if below else 0):
            below = f"<< /Title (Inner) /First {below} /Count 1 >>"
        child = f" /First {below} /Last {below} /Count 1" if below else ""
        doc.w.add(f"<< /Title (Level {k}) /Parent {ref(parent)} /Dest [{ref(doc.pages[0])} /Fit]{child} >>", number)
    doc.w.add(f"<< /Type /Outlines /First {ref(numbers[0])} /Last {ref(numbers[0])} /Count {levels} >>", root)
    doc.catalog_extra += f" /Outlines {ref(root)}"
    return doc.write(path)


def deep_name_tree(path, levels, direct=0, bookmark=True):
    """A /Dests name tree whose one entry sits `levels` nodes deep; each node is followed by
    `direct` more written inside it. A bookmark leads through it."""
    doc = Doc(pages=1)
    node = doc.w.add(f"<< /Limits [(deep) (deep)] /Names [(deep) [{ref(doc.pages[0])} /Fit]] >>")
    for _ in range(levels - 1):
        kid = ref(node)
        for _ in range(direct):
            kid = f"<< /Kids [{kid}] >>"
        node = doc.w.add(f"<< /Limits [(deep) (deep)] /Kids [{kid}] >>")
    doc.catalog_extra += f" /Names << /Dests {ref(node)} >>"
    if bookmark:
        root = doc.w.reserve()
        entry = doc.w.add(f"<< /Title (Deep) /Parent {ref(root)} /Dest (deep) >>")
        doc.w.add(f"<< /Type /Outlines /First {ref(entry)} /Last {ref(entry)} /Count 1 >>", root)
        doc.catalog_extra += f" /Outlines {ref(root)}"
    return doc.write(path)


def repeated_page(path, references):
    """A page tree that lists one page `references` times."""
    doc = Doc(pages=1)
    doc.kids = " ".join([ref(doc.pages[0])] * references)
    doc.count = references
    return doc.write(path)


def page_not_a_dictionary(path, kind):
    """A page tree whose second kid is no page dictionary: a stream, a number, a missing object."""
    doc = Doc(pages=1)
    if kind == "stream":
        doc.kids += " " + ref(doc.w.add_stream("/Type /Page /MediaBox [0 0 200 100]", b"0 0 m 100 50 l S"))
    elif kind == "integer":
        doc.kids += " 7"
    elif kind == "missing":
        doc.kids += " 9999 0 R"
    doc.count = 2
    return doc.write(path)


def loops(path, kind):
    """One loop of the given kind in an otherwise ordinary two-page file."""
    doc = Doc(pages=2)
    w = doc.w
    if kind == "kids":  # the root lists itself among its kids
        doc.kids += f" {ref(doc.tree)}"
    elif kind == "parent":  # the catalog's /Pages is a page whose parent chain loops
        node = w.reserve()
        w.add(f"<< /Type /Pages /Kids [{ref(doc.tree)}] /Count 2 /Parent {ref(node)} >>", node)
        return doc.write(path, tree_extra=f" /Parent {ref(node)}")
    elif kind == "outline":  # siblings and children that lead back
        root, a, b = w.reserve(), w.reserve(), w.reserve()
        w.add(f"<< /Title (A) /Parent {ref(root)} /Dest [{ref(doc.pages[0])} /Fit] /Next {ref(b)} /First {ref(b)} >>", a)
        w.add(f"<< /Title (B) /Parent {ref(root)} /Dest [{ref(doc.pages[1])} /Fit] /Next {ref(a)} /First {ref(a)} >>", b)
        w.add(f"<< /Type /Outlines /First {ref(a)} /Last {ref(b)} /Count 2 >>", root)
        doc.catalog_extra += f" /Outlines {ref(root)}"
    elif kind == "names":  # a name tree node that is its own kid, and a name that names itself
        node = w.reserve()
        w.add(f"<< /Names [(self) (self) (two) [{ref(doc.pages[1])} /Fit]] /Kids [{ref(node)}] >>", node)
        root, entry = w.reserve(), w.reserve()
        w.add(f"<< /Title (Self) /Parent {ref(root)} /Dest (self) >>", entry)
        w.add(f"<< /Type /Outlines /First {ref(entry)} /Last {ref(entry)} /Count 1 >>", root)
        doc.catalog_extra += f" /Names << /Dests {ref(node)} >> /Outlines {ref(root)}"
    elif kind == "field":  # a form field that is its own parent
        field = w.reserve()
        w.add(f"<< /FT /Tx /T (loop) /Subtype /Widget /Rect [0 0 10 10] /Parent {ref(field)} /P {ref(doc.pages[0])} >>", field)
        doc.page_extra[doc.pages[0]] = f" /Annots [{ref(field)}]"
        doc.catalog_extra += f" /AcroForm << /Fields [{ref(field)}] >>"
    else:
        raise ValueError(kind)
    return doc.write(path)
