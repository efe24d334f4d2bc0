"""kest merge on real-world PDFs: every openable file merges after a small base and the
result passes the readers, its pages looking like the pages they come from (likeness.py);
every other file gets its clear message and leaves nothing behind; one run merges all of
them at once."""

import os
import shutil
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

import likeness
from kesttest import (CORPUS, CORPUS_SAMPLE, DATA, TempDirTestCase, assert_encryption_kept, mutool_check, pages_of,
                      pdfinfo, pdftotext, qpdf_check, run, tool)

sys.path.insert(0, str(DATA / "pdf"))
import pdfgen  # noqa: E402

PDFS = CORPUS / "pdf"
# Files that cannot be merged after a PDF 1.x base, with the reason the tool gives.
REFUSED = {
    "zero-bytes.pdf": "The file could not be opened because it is empty.",
    "qpdf_bad1.pdf": "Read: xRefTable failed: kestpdf: no header version available",
    "qpdf_issue-146.pdf": "unable to find trailer dictionary while recovering damaged file",
    "qpdf_issue-99.pdf": "unable to find /Root dictionary",
    "qpdf_pages-loop.pdf": "Loop detected in /Pages structure",
    "pikepdf_cyclic-toc.pdf": "kestpdf: corrupt page node at obj #3",
    "pdfjs_issue9105_other.pdf": "kestpdf: corrupt page node at obj #1",
}
PASSWORD = ["qpdf_enc-R2_V1_U-view_O-master.pdf", "qpdf_enc-XI-R6_V5_U-view_O-master.pdf", "qpdf_20-pages.pdf",
            "pypdf_r4-aes-user-password.pdf", "pypdf_r2-user-password.pdf", "samples_libreoffice-writer-password.pdf"]
REFUSED.update({name: "kestpdf: please provide the correct password" for name in PASSWORD})
PDF20 = ["qpdf_good13.pdf", "pdf20_Simple-PDF-2.0-file.pdf", "pdf20_pdf20-utf8-test.pdf",
         "pdf20_PDF-2.0-via-incremental-save.pdf", "pdf20_PDF-2.0-with-offset-start.pdf",
         "pdf20_PDF-2.0-image-with-BPC.pdf", "pdf20_PDF-2.0-UTF-8-string-and-annotation.pdf",
         "pdf20_PDF-2.0-with-page-level-output-intent.pdf", "pdfjs_bug2009627.pdf"]
REFUSED.update({name: "kestpdf: PDF 2.0 unsupported for this operation" for name in PDF20})


# Inputs whose own stream data is damaged: the merged file carries the same damage, so
# qpdf may warn (exit 3) and a renderer may complain about those streams.
DAMAGED_STREAMS = {"pdf20_pdf20-utf8-test.pdf"}


def check(path, render=False, damaged=False):
    """Readers accept the file; the full render (slow) only where asked."""
    if damaged:
        proc = subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert proc.returncode in (0, 3), proc.stderr.decode(errors="replace")
    else:
        qpdf_check(path)
    pages = int(pdfinfo(path)["Pages"])
    tool("mutool", "info", path)
    if render and pages > 0 and not damaged:
        mutool_check(path)
        pdftotext(path)
    return pages


@unittest.skipUnless(PDFS.is_dir(), "corpus not available")
class MergeCorpusTest(TempDirTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.base = pdfgen.make_pdf(self.tmp / "base.pdf", ["Base"])

    def merge(self, *inputs):
        shutil.rmtree(self.tmp / "out", ignore_errors=True)
        args = [arg for i in inputs for arg in ("-i", i)]
        return run("merge", *args, "-d", self.tmp / "out", "-o", "merged.pdf")

    def test_each_file_after_a_base(self):
        names = sorted(p.name for p in PDFS.glob("*.pdf"))
        self.assertGreater(len(names), 80)
        (self.tmp / "merged").mkdir()
        (self.tmp / "sources").mkdir()
        with ThreadPoolExecutor(2) as pool:
            compared = {}
            for name in names:
                with self.subTest(name):
                    proc = self.merge(self.base, PDFS / name)
                    out = proc.stdout.decode()
                    self.assertEqual(proc.stderr, b"")
                    if name in REFUSED:
                        self.assertEqual(proc.returncode, 1, out)
                        last = out.splitlines()[-1]
                        self.assertTrue(last.startswith("Task failed: failed to merge pdfs: "), last)
                        self.assertIn(REFUSED[name], last)
                        self.assertEqual(os.listdir(self.tmp / "out"), [])
                    else:
                        self.assertEqual(proc.returncode, 0, out)
                        check(self.tmp / "out" / "merged.pdf")
                        if names.index(name) % CORPUS_SAMPLE == 0:
                            kept = (self.tmp / "out" / "merged.pdf").rename(self.tmp / "merged" / name)
                            # the second input's layers as they show without its catalog
                            shown = likeness.as_written(PDFS / name, self.tmp / "sources")
                            parts = [(self.base, 1, 1), (shown, 1, pages_of(PDFS / name))]
                            compared[name] = pool.submit(likeness.differences, kept, parts)
            for name, differences in compared.items():
                with self.subTest(name):
                    self.assertEqual(differences.result(), [])

    def test_pdf20_files_after_a_pdf20_base(self):
        proc = self.merge(*[PDFS / name for name in PDF20])
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())
        out = self.tmp / "out" / "merged.pdf"
        self.assertTrue(out.read_bytes().startswith(b"%PDF-2.0\n"))
        self.assertEqual(check(out, damaged=True), 10)
        # the layers of all but the first input as they show without their catalogs
        parts = [(likeness.as_written(PDFS / name, self.tmp, layers=k == 0), 1, pages_of(PDFS / name))
                 for k, name in enumerate(PDF20)]
        self.assertEqual(likeness.differences(out, parts), [])

    def test_encrypted_first_inputs_stay_encrypted(self):
        # Every kind of encryption in the corpus that opens without a password: revision and
        # stream method of the result. libqpdf copies revision 4 with AES even where the
        # input used RC4 (its choice when it takes over encryption parameters).
        cases = [
            ("qpdf_enc-R2_V1.pdf", 2, None),
            ("qpdf_enc-R3_V2.pdf", 3, None),
            ("qpdf_leading-junk.pdf", 3, None),
            ("pypdf_encrypted_doc_no_id.pdf", 2, None),
            ("qpdf_V4.pdf", 4, "AESv2"),
            ("qpdf_V4-aes.pdf", 4, "AESv2"),
            ("pikepdf_form_dd0293.pdf", 4, "AESv2"),
            ("pypdf_r5-empty-password.pdf", 5, "AESv3"),
            ("pypdf_r6-empty-password.pdf", 6, "AESv3"),
            ("qpdf_enc-XI-R6_V5_O-master.pdf", 6, "AESv3"),
            # AES-256 under a 1.7 header without the extension level it needs
            ("pdfjs_empty_protected.pdf", 6, "AESv3"),
        ]
        for name, revision, method in cases:
            with self.subTest(name):
                proc = self.merge(PDFS / name, self.base)
                self.assertEqual(proc.returncode, 0, proc.stdout.decode())
                out = self.tmp / "out" / "merged.pdf"
                assert_encryption_kept(self, PDFS / name, out, revision, method)
                pages = pages_of(PDFS / name)
                self.assertEqual(check(out), pages + 1)
                self.assertEqual(likeness.differences(out, [(PDFS / name, 1, pages), (self.base, 1, 1)]), [])

    def test_all_openable_files_in_one_run(self):
        names = sorted(p.name for p in PDFS.glob("*.pdf") if p.name not in REFUSED)
        proc = self.merge(*[PDFS / name for name in names])
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())
        out = self.tmp / "out" / "merged.pdf"
        paths = [PDFS / name for name in names]
        with ThreadPoolExecutor(2) as pool:
            pages = list(pool.map(pages_of, paths))
            # Some inputs' forms ask readers to make their fields' appearances anew, so the
            # merged form asks that for every field: the pages of the inputs with other forms
            # are compared as they show when their forms ask it too, and the layers of all
            # but the first input as they show without their catalogs.
            self.assertTrue(any(pool.map(likeness.asks_for_appearances, paths)))
            sources = list(pool.map(lambda k: likeness.as_written(paths[k], self.tmp, layers=k == 0, appearances=True),
                                    range(len(paths))))
        self.assertEqual(check(out, render=True), sum(pages))
        # the pages of every input compared (of a sample of them under the sanitizers)
        parts = [(path if k % CORPUS_SAMPLE == 0 else None, 1, count)
                 for k, (path, count) in enumerate(zip(sources, pages))]
        self.assertEqual(likeness.differences(out, parts), [])


if __name__ == "__main__":
    unittest.main()
