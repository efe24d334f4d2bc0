"""kest split on every real-world PDF of the corpus, by single pages and by bookmarks:
each file either splits into files that qpdf accepts, whose pages look like the pages of
the input they come from (likeness.py), or fails with a clear one-line message; never a
crash."""

import json
import re
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

import likeness
from kesttest import CORPUS, CORPUS_SAMPLE, TempDirTestCase, pages_of, run, tool

PDFS = sorted((CORPUS / "pdf").glob("*.pdf"))

# Failures that the input itself explains, by file.
EXPECTED_FAILURES = {
    "zero-bytes.pdf": "The file could not be opened because it is empty.",
    "qpdf_bad1.pdf": "Read: xRefTable failed: kestpdf: no header version available",
    "qpdf_enc-R2_V1_U-view_O-master.pdf": "kestpdf: please provide the correct password",
    "qpdf_enc-XI-R6_V5_U-view_O-master.pdf": "kestpdf: please provide the correct password",
    "qpdf_20-pages.pdf": "kestpdf: please provide the correct password",
    "pypdf_r4-aes-user-password.pdf": "kestpdf: please provide the correct password",
    "pypdf_r2-user-password.pdf": "kestpdf: please provide the correct password",
    "samples_libreoffice-writer-password.pdf": "kestpdf: please provide the correct password",
}
# Damage that recovery cannot mend: libqpdf's own message names the problem.
BROKEN = {"qpdf_issue-146.pdf", "qpdf_issue-99.pdf", "qpdf_pages-loop.pdf"}


def bookmark_spans(path, pages):
    """{file name: (from, thru)} of a split by bookmarks, found without kest: the top-level
    bookmarks as qpdf reads them, each leading to the page qpdf finds or else the one mutool
    resolves (it follows named destinations and actions; a loop in the outline makes it give
    up). A bookmark without a title or a page makes no file; a file runs to the page before
    the next one's page when that is further on (else it is one page), the last to the end;
    its name is the title without control characters, with spaces and the characters
    Windows refuses made "_", numbered from the second bookmark of a name on."""
    items = json.loads(tool("qpdf", "--json", "--json-key=outlines", path, check=False))["outlines"]
    proc = subprocess.run(["mutool", "show", str(path), "outline"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    shown = [line.rsplit("\t", 1)[1] for line in proc.stdout.decode().splitlines() if re.match(r"[-+|]\t\"", line)]
    assert proc.returncode != 0 or len(shown) == len(items), shown
    resolved = [int(target[6:].split("&")[0]) if re.match(r"#page=\d", target) else None for target in shown]
    kept = [(item["title"], item["destpageposfrom1"] or (resolved[k] if k < len(resolved) else None))
            for k, item in enumerate(items)]
    kept = [(title, first) for title, first in kept if first and any(c >= " " for c in title)]
    spans, seen = {}, {}
    for k, (title, first) in enumerate(kept):
        following = kept[k + 1][1] if k + 1 < len(kept) else pages + 1
        name = "".join("_" if c in ' /\\<>:"|?*' else c for c in title if c >= " ")
        seen[name.casefold()] = seen.get(name.casefold(), 0) + 1
        suffix = f"_{seen[name.casefold()]}" if seen[name.casefold()] > 1 else ""
        spans[name + suffix + ".pdf"] = (first, following - 1 if following > first else first)
    return spans


def check_file(path, source, span):
    """(qpdf --check exit status and output, how the pages differ from the source's)."""
    proc = subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return (proc.returncode, proc.stdout.decode("utf-8", "replace"),
            likeness.differences(path, [(source, span[0], span[1] - span[0] + 1)], span))


def source_warnings_only(report, source):
    """True when every warning about the span file is one qpdf also has about the damaged
    source: stream data that does not decode is copied as it is, not repaired."""
    lines = [l for l in report.splitlines() if l.startswith("WARNING")]
    return bool(lines) and all("error decoding stream data" in l or "re-processed without filtering" in l
                               for l in lines) and subprocess.run(["qpdf", "--check", str(source)],
                                                                 stdout=subprocess.DEVNULL,
                                                                 stderr=subprocess.DEVNULL).returncode != 0


class SplitCorpus(TempDirTestCase):
    maxDiff = None

    def failure_line(self, proc):
        return proc.stdout.decode("utf-8", "replace").rsplit("\n", 2)[-2]

    def check_files(self, spans, folder, source, shown):
        """Every file that `spans` names ({file name: (from, thru)}) passes qpdf --check, and
        its pages look like those pages of the source (as `shown`)."""
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda name: check_file(folder / name, shown, spans[name]), spans))
        for name, (status, report, differences) in zip(spans, results):
            if status != 0:
                self.assertTrue(source_warnings_only(report, source), f"{name}: {report}")
            self.assertEqual(differences, [], name)

    def test_every_corpus_pdf(self):
        self.assertGreater(len(PDFS), 80, "the corpus is there")
        pdfs = PDFS[::CORPUS_SAMPLE]
        for pdf in pdfs:
            with self.subTest(pdf.name):
                out1 = self.tmp / (pdf.stem + "-1")
                proc = run("split", "-i", pdf, "-o", out1, "-s", "1")
                self.assertIn(proc.returncode, (0, 1))
                self.assertEqual(proc.stderr, b"")
                if pdf.name in EXPECTED_FAILURES or pdf.name in BROKEN:
                    self.assertEqual(proc.returncode, 1, proc.stdout)
                    line = self.failure_line(proc)
                    self.assertTrue(line.startswith("Task failed: failed to split pdf: "), line)
                    if pdf.name in EXPECTED_FAILURES:
                        self.assertEqual(line, "Task failed: failed to split pdf: " + EXPECTED_FAILURES[pdf.name])
                    self.assertEqual(list(out1.iterdir()), [])
                    continue
                self.assertEqual(proc.returncode, 0, proc.stdout)
                stem = pdf.name[:-4]
                n = pages_of(pdf)
                spans = {f"{stem}_{k}.pdf": (k, k) for k in range(1, n + 1)}
                self.assertEqual(sorted(p.name for p in out1.iterdir()), sorted(spans))
                # the layers as they show without the catalog (a span file has none of its own)
                shown = likeness.as_written(pdf, self.tmp)
                self.check_files(spans, out1, pdf, shown)

                out0 = self.tmp / (pdf.stem + "-0")
                proc = run("split", "-i", pdf, "-o", out0, "-s", "0")
                self.assertIn(proc.returncode, (0, 1))
                if proc.returncode == 1:
                    # only a kept bookmark that leads to no page of the document may fail
                    self.assertEqual(self.failure_line(proc), "Task failed: failed to split pdf: kestpdf: page not found")
                    continue
                spans = bookmark_spans(pdf, n)
                self.assertEqual(sorted(p.name for p in out0.iterdir()), sorted(spans))
                self.check_files(spans, out0, pdf, shown)

    def test_a_page_with_two_images_swapped_does_not_look_like_its_source(self):
        # The comparison itself: page 24 of this book shows four pictures; a copy of the page
        # that shows its first two (180 by 180 and 180 by 191 pixels) in each other's place
        # fails it, while the page as it is passes.
        source = CORPUS / "pdf" / "samples_GeoTopo-komprimiert.pdf"
        page = self.tmp / "page.pdf"
        tool("qpdf", "--empty", "--pages", source, "24", "--", page)
        self.assertEqual(likeness.differences(page, [(source, 24, 1)]), [])
        qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", page, "-"], stdout=subprocess.PIPE,
                             check=True).stdout
        images = dict(re.findall(rb"/(X6|X7) (\d+ 0 R)", qdf))
        swapped = re.sub(rb"/(X6|X7) \d+ 0 R", lambda m: b"/" + m[1] + b" " + images[b"X7" if m[1] == b"X6" else b"X6"],
                         qdf)
        fixed = subprocess.run(["fix-qdf"], input=swapped, stdout=subprocess.PIPE, check=True).stdout
        (self.tmp / "swapped.pdf").write_bytes(fixed)
        found = likeness.differences(self.tmp / "swapped.pdf", [(source, 24, 1)])
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0], r"^swapped.pdf page 1 \(samples_GeoTopo-komprimiert.pdf page 24\): "
                                   r"render differs in \d+ pixels$")


if __name__ == "__main__":
    unittest.main()
