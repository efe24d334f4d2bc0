#!/usr/bin/env python3
"""Books of a given page count for the scaling benchmark (bench/merge-split-scaling.sh), made like the kit's S1 book:
two pages of contents, then chapters of 4 sections of 3 subsections (a 3-level outline whose
top-level entries use named destinations), text, figures and links. One chapter per 40 pages,
so the outline grows with the book.

usage: make-split-books.py OUTDIR PAGES...   (writes OUTDIR/book-PAGES.pdf; the kit's generator
                                              is taken from ../shared/bench beside the repository)
"""
import os
import random
import subprocess
import sys

KIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "bench")
sys.path.insert(0, KIT)
import gen_docs  # noqa: E402


def tree(chapters):
    return [("Chapter %d %s" % (c + 1, gen_docs.line(random.Random(c), 30).title()), [
        ("%d.%d %s" % (c + 1, s + 1, gen_docs.line(random.Random(c * 10 + s), 24)), [
            ("%d.%d.%d %s" % (c + 1, s + 1, u + 1, gen_docs.line(random.Random(c * 100 + s * 10 + u), 20)), [])
            for u in range(3)])
        for s in range(4)])
        for c in range(chapters)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for pages in map(int, sys.argv[2:]):
        pdf = os.path.join(out, "book-%d.pdf" % pages)
        if os.path.exists(pdf):
            continue
        ps = pdf + ".ps"
        gen_docs.book(ps, 11, "Field Manual of Everything", tree(max(1, pages // 40)), "Times-Roman",
                      "Helvetica-Bold", 2, pages - 2)
        gen_docs.gs(ps, pdf + ".tmp")
        os.replace(pdf + ".tmp", pdf)
        os.remove(ps)
        print(pdf, subprocess.run(["qpdf", "--show-npages", pdf], capture_output=True, text=True).stdout.strip(),
              "pages")


if __name__ == "__main__":
    main()
