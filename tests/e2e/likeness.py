"""Whether the pages that merge and split write look like the pages they come from: each
written page and its source page are rendered by poppler in grey at a low resolution, and
the renders must be equal pixel for pixel, the texts (pdftotext) character for character.
A page that shows another image or font, lost or gained content, or moved fails.

Where kest changes on purpose what a reader shows, the change is applied to the source
before the comparison:
- A span file of split leaves out the link annotations that lead out of it and takes the
  jump off other annotations that do, so a link drawn with a border no longer shows. A
  split page whose render differs is rendered again with annotations hidden on both sides,
  and its annotations are compared with the source page's as split changes them.
- A span file has no optional-content properties, and a merged file only the first
  input's: a reader shows every layer of the other pages, also those their own file turned
  off. Such a source is compared as a copy without them (as_written).
- A merged form asks readers to make every field's appearance anew (/NeedAppearances)
  when one input's form asks that: a reader then draws the fields of the other inputs anew
  too. Such a source is compared as a copy whose form asks it (as_written).
The rest of what merge and split change does not change what a page shows: what a page
inherited is written into it, form fields go under a new parent, outlines, names and the
structure tree are left out, and the span file's A4 MediaBox applies only to pages that
have none, which only sources that poppler cannot read have (UNREADABLE)."""

import functools
import json
import os
import subprocess
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from documents import Document
from kesttest import tool

DPI = 15

# Sources that poppler cannot read at all where libqpdf, and so kest, recovers a page: there
# is nothing to compare the written page with.
UNREADABLE = {
    # no trailer and no cross-reference table; the page tree has no /Type and no /Count
    "pdfjs_issue9105_other.pdf": "poppler finds no trailer, so no page",
    # the page tree has no /Count and its page is not the page the outline and links name
    "pikepdf_cyclic-toc.pdf": "poppler takes the page tree's missing /Count for no pages",
}


def renders(path, hide_annotations=False):
    """Each page of the PDF at `path` as poppler renders it (PGM bytes), in page order."""
    with tempfile.TemporaryDirectory(prefix="kest-render-") as folder:
        args = ["pdftoppm", "-r", str(DPI), "-gray"] + (["-hide-annotations"] if hide_annotations else [])
        subprocess.run(args + [str(path), os.path.join(folder, "p")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        names = sorted(os.listdir(folder), key=lambda name: int(name[2:-4]))
        return [Path(folder, name).read_bytes() for name in names]


def texts(path):
    """The text of each page of the PDF at `path` (pdftotext puts a form feed after every page)."""
    proc = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", str(path), "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return proc.stdout.decode("utf-8", "replace").split("\f")[:-1]


class Look:
    """What poppler shows of a PDF, page by page; the renders without annotations and the
    document's objects are made on first use."""

    def __init__(self, path):
        self.path = path
        self.renders = renders(path)
        self.texts = texts(path)

    @functools.cached_property
    def bare(self):
        return renders(self.path, hide_annotations=True)

    @functools.cached_property
    def document(self):
        return Document(self.path)

    def annotations(self, index):
        """The annotations of page `index` (0-based) as documents.py sums them up."""
        document = self.document
        values = document.get(document.get(document.pages[index]).get("/Annots")) or []
        return [document.annotation(value) for value in values]


_sources = {}
_sources_lock = threading.Lock()


def source(path):
    """The look of a source PDF, made once per run of the tests (by one thread)."""
    with _sources_lock:
        entry = _sources.setdefault(Path(path), [threading.Lock(), None])
    with entry[0]:
        if entry[1] is None:
            entry[1] = Look(Path(path))
        return entry[1]


def _catalog(path):
    """qpdf's JSON of the PDF at `path`, the catalog's reference and the catalog (a copy;
    a damaged file's trailer may hold it directly, without a reference)."""
    data = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", path, check=False))["qpdf"]
    root = data[1]["trailer"]["value"]["/Root"]
    return (data, None, dict(root)) if isinstance(root, dict) else (data, root, dict(data[1]["obj:" + root]["value"]))


def _form(data, catalog):
    """The catalog's interactive form dictionary (a copy), or None."""
    form = catalog.get("/AcroForm")
    if isinstance(form, str):
        form = data[1].get("obj:" + form, {}).get("value")
    return dict(form) if isinstance(form, dict) else None


@functools.lru_cache(maxsize=None)
def _traits(path):
    """(whether the catalog of the PDF at `path` has optional-content properties, whether it
    has a form, whether that form asks readers to make its fields' appearances anew)."""
    data, _, catalog = _catalog(path)
    form = _form(data, catalog)
    return "/OCProperties" in catalog, form is not None, (form or {}).get("/NeedAppearances") is True


def asks_for_appearances(path):
    """Whether the form of the PDF at `path` asks readers to make its fields' appearances anew."""
    return _traits(Path(path))[2]


def as_written(path, folder, layers=False, appearances=False):
    """The PDF at `path` as kest's output shows its pages: without optional-content
    properties unless `layers` (merge keeps them for its first input only), and where
    `appearances` is true with a form that asks readers to make its fields' appearances
    anew. A copy written by qpdf into `folder` under the same name where that changes the
    catalog, else `path` itself."""
    has_layers, has_form, asks = _traits(Path(path))
    drop = not layers and has_layers
    ask = appearances and has_form and not asks
    if not drop and not ask:
        return path
    # qpdf applies no update to a linearized file, nor to its copy with the object streams
    # kept: the copy is written without them first.
    plain, copy = Path(folder) / (Path(path).name + ".plain"), Path(folder) / Path(path).name
    tool("qpdf", "--object-streams=disable", path, plain, check=False)
    data, root, catalog = _catalog(plain)
    if drop:
        del catalog["/OCProperties"]
    if ask:
        catalog["/AcroForm"] = dict(_form(data, catalog), **{"/NeedAppearances": True})
    patch = Path(folder) / (Path(path).name + ".json")
    patch.write_text(json.dumps({"qpdf": [data[0], {"obj:" + root: {"value": catalog}}]}))
    tool("qpdf", plain, f"--update-from-json={patch}", copy, check=False)  # warns where the source is damaged
    assert copy.is_file(), copy
    return copy


def split_annotations(look, index, span):
    """The annotations of page `index` (0-based) of `look` as a span file of its pages
    span = (from, thru) holds them: a link that leads out of the span is left out, another
    annotation that does so loses its jump, and a page inside is numbered in the span file."""
    document, result = look.document, []
    values = document.get(document.get(document.pages[index]).get("/Annots")) or []
    for value, summary in zip(values, look.annotations(index)):
        if summary is not None:
            annot = document.get(value)
            action = document.get(annot.get("/A"))
            goto = isinstance(action, dict) and action.get("/S") == "/GoTo"
            target = summary["leads to page"]
            if ("/Dest" in annot or goto) and not (target and span[0] <= target <= span[1]):
                if summary["subtype"] == "/Link":
                    continue
                summary.update({"leads to page": None, "action": None if goto else summary["action"]})
            elif target:
                summary["leads to page"] = target - span[0] + 1
        result.append(summary)
    return result


def _pixels(first, second):
    """How two renders of a page differ, in words."""
    if first.split(b"\n", 2)[:2] != second.split(b"\n", 2)[:2]:
        return "size: " + first.split(b"\n")[1].decode() + " against " + second.split(b"\n")[1].decode()
    return f"{sum(a != b for a, b in zip(first, second))} pixels"


def _text(first, second):
    """Where two texts of a page part, in words."""
    at = next((n for n, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
    return f"from character {at} on, {first[at:at + 40]!r} against {second[at:at + 40]!r}"


def differences(written, parts, span=None):
    """What differs between the pages of the PDF `written` and the source pages they come
    from, one line per page (an empty list when every page looks like its source).
    `parts` lists (source path, first page, page count) in order: the written file's first
    pages are the first part's, and so on; a part whose path is None holds pages left
    uncompared. `span` = (from, thru) marks a span file of split of pages from..thru of its
    one source, whose links out of the span are gone."""
    with ThreadPoolExecutor(2) as pool:
        pending = pool.submit(Look, written)
        list(pool.map(source, {Path(path) for path, _, _ in parts if path}))
        look = pending.result()
    expected = sum(count for _, _, count in parts)
    if len(look.renders) != expected or len(look.texts) != expected:
        return [f"{written.name}: {len(look.renders)} pages rendered, {len(look.texts)} with text; "
                f"{expected} expected"]
    found, k = [], 0
    for path, first, count in parts:
        if path is None or Path(path).name in UNREADABLE:
            k += count
            continue
        origin = source(path)
        for j in range(first - 1, first - 1 + count):
            where = f"{written.name} page {k + 1} ({Path(path).name} page {j + 1})"
            if j >= len(origin.renders) or j >= len(origin.texts):
                found.append(f"{where}: poppler finds no such page in the source")
            else:
                if look.texts[k] != origin.texts[j]:
                    found.append(f"{where}: text differs {_text(look.texts[k], origin.texts[j])}")
                if look.renders[k] != origin.renders[j]:
                    found += _changed_look(look, k, origin, j, where, span)
            k += 1
    return found


def _changed_look(look, k, origin, j, where, span):
    """Why written page k, whose render differs from source page j, differs (one line), or
    nothing when the annotations that split changes on purpose explain it."""
    if span is None:
        return [f"{where}: render differs in {_pixels(look.renders[k], origin.renders[j])}"]
    if look.bare[k] != origin.bare[j]:
        return [f"{where}: render without annotations differs in {_pixels(look.bare[k], origin.bare[j])}"]
    made, wanted = look.annotations(k), split_annotations(origin, j, span)
    return [] if made == wanted else [f"{where}: annotations {made} against {wanted}"]
