"""What a reader sees of a written PDF, as plain data that two files can be compared by:
its pages (size, rotation, a digest of their text, their annotations and where each link
leads), its outline, its named destinations and its form fields. Object numbers, the
written form and the information dictionary are left out, so two files that differ only in
how they were serialised give the same summary. Built from qpdf's JSON output and pdftotext."""

import hashlib
import json
import re
import subprocess

REFERENCE = re.compile(r"\d+ \d+ R")


def _run(*args):
    return subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


class Document:
    def __init__(self, path):
        data = json.loads(_run("qpdf", "--json=2", "--json-stream-data=none", path))
        self.data = data
        self.objects = data["qpdf"][1]
        self.pages = [page["object"] for page in data["pages"]]
        self.number = {ref: k for k, ref in enumerate(self.pages, 1)}
        self.root = self.get(self.objects["trailer"]["value"].get("/Root"))
        self.names = self._named_destinations()

    def get(self, value, depth=0):
        while isinstance(value, str) and REFERENCE.fullmatch(value) and depth < 100:
            entry = self.objects.get("obj:" + value, {})
            value = entry["value"] if "value" in entry else entry.get("stream", {}).get("dict")
            depth += 1
        return value

    def _named_destinations(self):
        names = {}
        dests = self.get((self.root or {}).get("/Dests"))
        if isinstance(dests, dict):
            for key, value in dests.items():
                names.setdefault(key, value)
        tree = self.get(self.get((self.root or {}).get("/Names") or {}).get("/Dests")) if isinstance(
            self.get((self.root or {}).get("/Names")), dict) else None
        stack, seen = [tree], set()
        while stack:
            node = stack.pop()
            if isinstance(node, str):
                if node in seen:
                    continue
                seen.add(node)
            node = self.get(node)
            if not isinstance(node, dict):
                continue
            entries = self.get(node.get("/Names")) or []
            for k in range(0, len(entries) - 1, 2):
                names.setdefault(entries[k], entries[k + 1])
            stack.extend(reversed(self.get(node.get("/Kids")) or []))
        return names

    def page_of(self, destination):
        """The page number a destination leads to, or None."""
        for _ in range(8):
            destination = self.get(destination)
            if isinstance(destination, list):
                return self.number.get(destination[0]) if destination else None
            if isinstance(destination, dict):
                destination = destination.get("/D")
            elif isinstance(destination, str) and destination[:2] in ("u:", "b:"):
                destination = self.names.get(destination)
            elif isinstance(destination, str) and destination.startswith("/"):
                destination = self.names.get(destination[1:]) or self.names.get("u:" + destination[1:])
            else:
                return None
        return None

    def inherited(self, page, key):
        node, seen = self.get(page), set()
        while isinstance(node, dict):
            if key in node:
                return self.get(node[key])
            parent = node.get("/Parent")
            if parent in seen:
                break
            seen.add(parent)
            node = self.get(parent)
        return None

    def annotation(self, value):
        annot = self.get(value)
        if not isinstance(annot, dict):
            return None
        action = self.get(annot.get("/A"))
        target = annot.get("/Dest")
        if target is None and isinstance(action, dict) and action.get("/S") == "/GoTo":
            target = action.get("/D")
        return {
            "subtype": annot.get("/Subtype"),
            "rect": [round(float(x), 2) for x in self.get(annot.get("/Rect")) or []],
            "leads to page": self.page_of(target) if target is not None else None,
            "action": action.get("/S") if isinstance(action, dict) else None,
            "uri": action.get("/URI") if isinstance(action, dict) else None,
            "field": annot.get("/T"),
        }


def _value(value):
    """A field value; an object (a signature, say) as "object", whatever its number."""
    return "object" if isinstance(value, str) and REFERENCE.fullmatch(value) else value


def _outline(items):
    return [[item.get("title"), item.get("destpageposfrom1"), item.get("open"), _outline(item.get("kids", []))]
            for item in items]


def summary(path):
    """The summary of the PDF at `path` (see the module's description)."""
    doc = Document(path)
    text = _run("pdftotext", "-q", "-enc", "UTF-8", path, "-").decode("utf-8", "replace").split("\f")
    pages = []
    for k, ref in enumerate(doc.pages):
        page = doc.get(ref)
        annots = [doc.annotation(a) for a in (doc.get(page.get("/Annots")) or [])] if isinstance(page, dict) else []
        words = " ".join(text[k].split()) if k < len(text) else ""
        pages.append({
            "mediabox": [round(float(x), 2) for x in doc.inherited(ref, "/MediaBox") or []],
            "rotate": (doc.inherited(ref, "/Rotate") or 0) % 360,
            "text": hashlib.sha1(words.encode()).hexdigest()[:16],
            "annotations": annots,
        })
    fields = [[f.get("fullname"), f.get("fieldtype"), _value(f.get("value")), f.get("pageposfrom1")]
              for f in doc.data.get("acroform", {}).get("fields", [])]
    return {
        "pages": pages,
        "outline": _outline(doc.data.get("outlines", [])),
        "destinations": {name: doc.page_of(value) for name, value in sorted(doc.names.items())},
        "fields": fields,
    }
