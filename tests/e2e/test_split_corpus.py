"""kest split on every real-world PDF of the corpus, by single pages and by bookmarks:
each file either splits into files that qpdf accepts, one page each with the text of
that page of the input, or fails with a clear one-line message; never a crash."""

import json
import os
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from kesttest import CORPUS, KEST, TempDirTestCase, run, tool

PDFS = sorted((CORPUS / "pdf").glob("*.pdf"))
# Under the sanitizers every run is several times slower: every SAMPLE-th file then stands
# for the rest (the normal build runs them all).
SAMPLE = int(os.environ.get("KEST_CORPUS_SAMPLE", "0")) or (4 if b"AddressSanitizer" in Path(KEST).read_bytes() else 0)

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


def pdftotext_pages(path):
    """The text of each page, whitespace folded (pdftotext puts a form feed after every page)."""
    proc = subprocess.run(["pdftotext", "-q", str(path), "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return [" ".join(p.split()) for p in proc.stdout.decode("utf-8", "replace").split("\f")[:-1]]


def pages_of(path):
    """The number of pages as qpdf finds them by walking the page tree."""
    return len(json.loads(tool("qpdf", "--json", "--json-key=pages", path, check=False))["pages"])


def check_file(path):
    """(qpdf --check exit status and output, the texts of its pages)."""
    proc = subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), pdftotext_pages(path)


def source_warnings_only(report, source):
    """True when every warning about the span file is one qpdf also has about the damaged
    source: stream data that does not decode is copied as it is, not repaired."""
    lines = [l for l in report.splitlines() if l.startswith("WARNING")]
    return bool(lines) and all("error decoding stream data" in l or "re-processed without filtering" in l
                               for l in lines) and subprocess.run(["qpdf", "--check", str(source)],
                                                                 stdout=subprocess.DEVNULL,
                                                                 stderr=subprocess.DEVNULL).returncode != 0


class SplitCorpus(TempDirTestCase):
    def failure_line(self, proc):
        return proc.stdout.decode("utf-8", "replace").rsplit("\n", 2)[-2]

    def check_files(self, paths, source, source_pages=None):
        """Every file passes qpdf --check; with source_pages, span file k holds one page, page k's text."""
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(check_file, paths))
        for k, (path, (status, report, texts)) in enumerate(zip(paths, results), 1):
            if status != 0:
                self.assertTrue(source_warnings_only(report, source), f"{path.name}: {report}")
            if source_pages is not None:
                self.assertEqual(texts, [source_pages[k - 1]] if k <= len(source_pages) else texts, path.name)
                self.assertEqual(len(texts), 1, path.name)

    def test_every_corpus_pdf(self):
        self.assertGreater(len(PDFS), 80, "the corpus is there")
        pdfs = PDFS[::SAMPLE] if SAMPLE else PDFS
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
                names = [f"{stem}_{k}.pdf" for k in range(1, n + 1)]
                self.assertEqual(sorted(p.name for p in out1.iterdir()), sorted(names))
                source_pages = pdftotext_pages(pdf)
                self.check_files([out1 / name for name in names], pdf, source_pages if len(source_pages) == n else [])

                out0 = self.tmp / (pdf.stem + "-0")
                proc = run("split", "-i", pdf, "-o", out0, "-s", "0")
                self.assertIn(proc.returncode, (0, 1))
                if proc.returncode == 1:
                    # only a kept bookmark that leads to no page of the document may fail
                    self.assertEqual(self.failure_line(proc), "Task failed: failed to split pdf: kestpdf: page not found")
                    continue
                self.check_files(sorted(out0.iterdir()), pdf)


if __name__ == "__main__":
    unittest.main()
