"""kest split: span files and bookmark files, their names, pages and form, links and
form fields inside a span, and every failure with its exact output."""

import os
import random
import re
import subprocess
import sys
import unittest
from pathlib import Path

from kesttest import (DATA, Pdf, TempDirTestCase, changing_env, mutool_check, page_contents_raw, page_count, pdftotext,
                      qpdf_check, render_page, run, spinner_pattern)

sys.path.insert(0, str(DATA / "pdf" / "split"))
sys.path.insert(0, str(DATA / "pdf"))
sys.path.insert(0, str(DATA / "images"))
import fixtures  # noqa: E402
import imggen  # noqa: E402
import pdfgen  # noqa: E402

START = "🚀 Splitting {} into span of {} pages...\n"
DONE = "✨ Processing complete!\n"
SPINNER = spinner_pattern("Splitting PDF...")


def texts(path):
    """The "Page N" texts of a file, page by page."""
    return [" ".join(page.split()) for page in pdftotext(path).split("\f")[:-1]]


def page_labels(path):
    return [re.search(r"Page \d+", t).group(0) for t in texts(path)]


class SplitTestCase(TempDirTestCase):
    def split(self, *args, status=0):
        proc = run("split", *args, cwd=self.tmp)
        self.assertEqual(proc.returncode, status, proc.stdout.decode() + proc.stderr.decode())
        return proc.stdout.decode(), proc.stderr.decode()

    def assertOutput(self, stdout, start, last):
        """stdout is the start line, the spinner, then `last`."""
        self.assertTrue(stdout.startswith(start), stdout)
        self.assertTrue(stdout.endswith(last), stdout)
        self.assertRegex(stdout[len(start):len(stdout) - len(last)], SPINNER)
        self.assertEqual(SPINNER.fullmatch(stdout[len(start):len(stdout) - len(last)]) is not None, True, stdout)

    def files(self, directory="out"):
        d = self.tmp / directory
        return sorted(p.name for p in d.iterdir()) if d.exists() else None

    def make(self, name="doc.pdf", **kwargs):
        path = self.tmp / name
        path.parent.mkdir(parents=True, exist_ok=True)
        fixtures.build(str(path), **kwargs)
        return path


class SpanSplit(SplitTestCase):
    def test_spans_give_files_of_consecutive_pages(self):
        cases = [
            ("doc.pdf", 5, ["-s", "2"], 2, {"doc_1-2.pdf": [1, 2], "doc_3-4.pdf": [3, 4], "doc_5.pdf": [5]}),
            ("doc.pdf", 5, [], 1, {f"doc_{n}.pdf": [n] for n in range(1, 6)}),
            ("doc.pdf", 5, ["-s", "5"], 5, {"doc_1-5.pdf": [1, 2, 3, 4, 5]}),
            ("doc.pdf", 5, ["--span", "9"], 9, {"doc_1-5.pdf": [1, 2, 3, 4, 5]}),
            ("doc.pdf", 1, ["-s", "1"], 1, {"doc_1.pdf": [1]}),
            ("Doc.PDF", 2, [], 1, {"Doc.PDF_1.pdf": [1], "Doc.PDF_2.pdf": [2]}),
            ("in/deeper/doc", 3, ["-s", "2"], 2, {"doc_1-2.pdf": [1, 2], "doc_3.pdf": [3]}),
        ]
        for name, pages, args, span, expected in cases:
            with self.subTest(name=name, args=args):
                self.make(name, pages=pages)
                out = f"out-{len(args)}-{span}-{pages}"
                stdout, stderr = self.split("-i", name, "-o", out, *args)
                self.assertOutput(stdout, START.format(name, span), DONE)
                self.assertEqual(stderr, "")
                self.assertEqual(self.files(out), sorted(expected))
                for file, numbers in expected.items():
                    self.assertEqual(page_labels(self.tmp / out / file), [f"Page {n}" for n in numbers])
                    qpdf_check(self.tmp / out / file)

    def test_files_appear_in_order_and_replace_existing_ones(self):
        self.make(pages=3)
        out = self.tmp / "out" / "new"
        out.mkdir(parents=True)
        (out / "doc_2.pdf").write_bytes(b"old contents")
        (out / "other.txt").write_bytes(b"kept")
        self.split("-i", "doc.pdf", "-o", "out/new")
        self.assertEqual(page_labels(out / "doc_2.pdf"), ["Page 2"])
        self.assertEqual((out / "other.txt").read_bytes(), b"kept")
        times = [(out / f"doc_{n}.pdf").stat().st_mtime_ns for n in (1, 2, 3)]
        self.assertEqual(times, sorted(times))
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["doc_1.pdf", "doc_2.pdf", "doc_3.pdf", "other.txt"])

    def test_stream_data_passes_unchanged(self):
        # Contents deflated twice that decode to a megabyte each are copied as stored.
        pdfgen.make_pdf(self.tmp / "packed.pdf", ["P1", "P2", "P3"], padding=1 << 20)
        stored = page_contents_raw(self.tmp / "packed.pdf")
        self.split("-i", "packed.pdf", "-o", "out")
        self.assertEqual([page_contents_raw(self.tmp / "out" / f"packed_{n}.pdf")[0] for n in (1, 2, 3)], stored)

    def test_span_file_form(self):
        self.make(pages=4, outline=[("Intro", 1), ("Rest", ("named", b"rest", 3))],
                  links=[(1, ("named", b"rest"))], version="1.4")
        self.split("-i", "doc.pdf", "-o", "out", "-s", "2")
        ids = set()
        for name in ("doc_1-2.pdf", "doc_3-4.pdf"):
            path = self.tmp / "out" / name
            data = path.read_bytes()
            self.assertTrue(data.startswith(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"), data[:20])
            self.assertTrue(data.endswith(b"%%EOF\n"))
            self.assertNotIn(b"\r", data[:20])
            doc = Pdf(path)
            trailer = doc.trailer
            catalog = doc.get(trailer["/Root"])
            self.assertEqual(sorted(catalog), ["/Pages", "/Type"])
            tree = doc.get(catalog["/Pages"])
            self.assertEqual(tree["/MediaBox"], [0, 0, 595, 842])
            self.assertEqual(tree["/Count"], 2)
            info = doc.get(trailer["/Info"])
            self.assertEqual(sorted(info), ["/CreationDate", "/ModDate", "/Producer"])
            self.assertRegex(info["/CreationDate"], r"^u:D:\d{14}[+-]\d\d'\d\d'$")
            self.assertEqual(info["/Producer"].split(":", 1)[1].split()[0], "kestpdf")
            first, second = trailer["/ID"]
            self.assertEqual(first, second)
            self.assertRegex(first, r"^b:[0-9a-f]{32}$")
            ids.add(first)
            self.assertNotIn("/Encrypt", trailer)
            self.assertIn("File is not encrypted", qpdf_check(path))
        self.assertEqual(len(ids), 2, "every span file gets its own identifier")

    def test_pages_keep_what_they_inherited(self):
        self.make(pages=4, rotate_node=90)
        self.split("-i", "doc.pdf", "-o", "out", "-s", "3")
        for name, numbers in (("doc_1-3.pdf", [1, 2, 3]), ("doc_4.pdf", [4])):
            doc = Pdf(self.tmp / "out" / name)
            for index, number in enumerate(numbers):
                page = doc.get(doc.page_refs()[index])
                self.assertEqual(page["/MediaBox"], [0, 0, 400, 500])
                self.assertIn("/F1", doc.get(page["/Resources"])["/Font"])
                # the first half of the pages sat under a node with /Rotate 90
                self.assertEqual(page.get("/Rotate"), 90 if number <= 2 else None)
                self.assertEqual(render_page(self.tmp / "out" / name, index + 1),
                                 render_page(self.tmp / "doc.pdf", number))

    def test_links_inside_the_span_lead_to_the_copies_and_others_are_removed(self):
        self.make(pages=6, outline=[("Named", ("named", b"five", 5)), ("Old", ("oldname", "six", 6))],
                  links=[(1, 2), (1, 6), (2, ("goto", 1)), (2, ("goto", 4)), (3, ("named", b"five")),
                         (4, ("oldname", "six")), (5, ("uri",)), (5, 5)])
        self.split("-i", "doc.pdf", "-o", "out", "-s", "3")
        expected = {"doc_1-3.pdf": [[2], [1], []], "doc_4-6.pdf": [[6], ["uri", 5], []]}
        for name, per_page in expected.items():
            doc = Pdf(self.tmp / "out" / name)
            page_refs = doc.page_refs()
            first = int(name.split("_")[1].split("-")[0])
            for index, wanted in enumerate(per_page):
                page = doc.get(page_refs[index])
                got = []
                for annot in doc.get(page.get("/Annots", [])):
                    annot = doc.get(annot)
                    dest = annot.get("/Dest")
                    if dest is None and "/A" in annot:
                        action = doc.get(annot["/A"])
                        dest = action.get("/D") if action["/S"] == "/GoTo" else "uri"
                    dest = doc.get(dest)
                    got.append(dest if dest == "uri" else first + page_refs.index(dest[0]))
                self.assertEqual(got, wanted, f"{name} page {index + 1}")

    def test_form_fields_come_along_with_their_widgets(self):
        self.make(pages=4, fields=[("alpha", [1]), ("beta", [3]), ("both", [2, 4])])
        self.split("-i", "doc.pdf", "-o", "out", "-s", "2")
        for name, fields in (("doc_1-2.pdf", ["alpha", "both"]), ("doc_3-4.pdf", ["beta", "both"])):
            doc = Pdf(self.tmp / "out" / name)
            catalog = doc.root
            self.assertEqual(sorted(catalog), ["/AcroForm", "/Pages", "/Type"])
            form = doc.get(catalog["/AcroForm"])
            self.assertEqual([doc.get(f)["/T"] for f in form["/Fields"]], [f"u:{f}" for f in fields])
            self.assertEqual(form["/DA"], "u:/Helv 0 Tf 0 g")
            self.assertTrue(form["/NeedAppearances"])
            self.assertEqual(sorted({f["fullname"] for f in doc.form_fields() if f["pageposfrom1"] >= 1}),
                             fields, "every field with a widget on these pages, and no other")

    def test_encrypted_and_pdf20_inputs(self):
        self.make("plain.pdf", pages=3)
        cases = [
            ("aes256.pdf", ["qpdf", "--encrypt", "", "owner", "256", "--", "plain.pdf", "aes256.pdf"]),
            ("rc4.pdf", ["qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--",
                         "plain.pdf", "rc4.pdf"]),
            ("v20.pdf", ["qpdf", "--force-version=2.0", "plain.pdf", "v20.pdf"]),
        ]
        for name, command in cases:
            with self.subTest(name):
                subprocess.run(command, cwd=self.tmp, check=True)
                self.split("-i", name, "-o", "out-" + name, "-s", "2")
                stem = name[:-4]
                for file, numbers in ((f"{stem}_1-2.pdf", [1, 2]), (f"{stem}_3.pdf", [3])):
                    path = self.tmp / ("out-" + name) / file
                    self.assertTrue(path.read_bytes().startswith(b"%PDF-1.7\n"))
                    self.assertIn("File is not encrypted", qpdf_check(path))
                    self.assertEqual(page_labels(path), [f"Page {n}" for n in numbers])


class SharedResources(SplitTestCase):
    """Pages that share one resource dictionary naming every image: each span file keeps only
    what its own pages draw."""

    @staticmethod
    def image_count(path):
        return sum(1 for entry in Pdf(path).objects.values()
                   if isinstance(entry, dict) and entry.get("stream", {}).get("dict", {}).get("/Subtype") == "/Image")

    def test_a_scan_splits_into_files_of_their_own_images(self):
        scans = self.tmp / "scans"
        scans.mkdir()
        noise = random.Random(5)
        for n in range(5):  # 40 x 40 pixels of noise: about 4.8 KB of image data each
            pixels = [tuple(noise.randrange(256) for _ in range(3)) for _ in range(40 * 40)]
            (scans / f"{n}.png").write_bytes(imggen.png(40, 40, pixel=lambda x, y, p=pixels: p[y * 40 + x]))
        proc = run("img2pdf", "-d", "scans", "-o", ".", "-f", "scan", cwd=self.tmp)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())
        scan = self.tmp / "scan.pdf"
        for span, files in ((1, {f"scan_{n}.pdf": [n] for n in range(1, 6)}),
                            (2, {"scan_1-2.pdf": [1, 2], "scan_3-4.pdf": [3, 4], "scan_5.pdf": [5]})):
            with self.subTest(span=span):
                out = f"out-{span}"
                self.split("-i", "scan.pdf", "-o", out, "-s", str(span))
                self.assertEqual(self.files(out), sorted(files))
                for name, numbers in files.items():
                    path = self.tmp / out / name
                    qpdf_check(path)
                    self.assertEqual(self.image_count(path), len(numbers), name)
                    # its share of the input, and about a kilobyte of its own
                    self.assertLess(path.stat().st_size, scan.stat().st_size * len(numbers) / 5 + 1200, name)
                    for index, number in enumerate(numbers, 1):
                        self.assertEqual(render_page(path, index, dpi=8), render_page(scan, number, dpi=8),
                                         f"{name} page {index}")

    def test_what_forms_glyphs_appearances_and_patterns_draw_is_kept(self):
        fixtures.shared_resources(self.tmp / "shared.pdf")
        self.split("-i", "shared.pdf", "-o", "out")
        # Page 5's content cannot be decoded whole: its file keeps every image.
        for n, images in enumerate([1, 1, 1, 1, 6, 1], 1):
            with self.subTest(page=n):
                path = self.tmp / "out" / f"shared_{n}.pdf"
                if n != 5:  # whose damage readers report
                    qpdf_check(path)
                    mutool_check(path)
                self.assertEqual(self.image_count(path), images)
                rendered = render_page(path)
                self.assertEqual(rendered, render_page(self.tmp / "shared.pdf", n))
                width, height, _, pixels = rendered
                middle = (height // 2 * width + width // 2) * 3
                self.assertEqual(tuple(pixels[middle:middle + 3]), fixtures.SHARED_COLOURS[n - 1])

    def test_images_named_oddly_or_reached_without_a_name_are_kept(self):
        # A stray '#' is a NUL byte to libqpdf, which reads the resource dictionary, and a
        # graphics state sets its font without naming it: each used to lose its page's image.
        fixtures.odd_resource_names(self.tmp / "odd.pdf")
        self.split("-i", "odd.pdf", "-o", "out")
        for n, (way, _) in enumerate(fixtures.ODD_NAMES, 1):
            with self.subTest(way):
                path = self.tmp / "out" / f"odd_{n}.pdf"
                self.assertEqual(self.image_count(path), 1)
                width, height, _, pixels = render_page(path)
                middle = (height // 2 * width + width // 2) * 3
                self.assertEqual(tuple(pixels[middle:middle + 3]), fixtures.SHARED_COLOURS[n - 1])


class OutlineSplit(SplitTestCase):
    def split0(self, name="doc.pdf"):
        stdout, stderr = self.split("-i", name, "-o", "out", "-s", "0")
        self.assertOutput(stdout, START.format(name, 0), DONE)
        self.assertEqual(stderr, "")

    def assertFiles(self, expected):
        self.assertEqual(self.files(), sorted(expected))
        for name, numbers in expected.items():
            path = self.tmp / "out" / name
            self.assertEqual(page_labels(path), [f"Page {n}" for n in numbers], name)
            qpdf_check(path)
            catalog = Pdf(path).root
            self.assertNotIn("/Outlines", catalog)

    def test_one_file_per_kept_top_level_bookmark(self):
        cases = [
            ("three parts", dict(pages=9, outline=[("Intro", 1, [("Deeper", 2)]), ("Part A", 3), ("Part B", 7)]),
             {"Intro.pdf": [1, 2], "Part_A.pdf": [3, 4, 5, 6], "Part_B.pdf": [7, 8, 9]}),
            ("first bookmark on page 3", dict(pages=5, outline=[("Start", 3), ("End", 5)]),
             {"Start.pdf": [3, 4], "End.pdf": [5]}),
            ("every kind of destination", dict(pages=8, outline=[
                ("array", 1), ("goto", ("goto", 2)), ("tree", ("named", b"t", 4)), ("old", ("oldname", "o", 6))]),
             {"array.pdf": [1], "goto.pdf": [2, 3], "tree.pdf": [4, 5], "old.pdf": [6, 7, 8]}),
            ("entries that are not kept", dict(pages=6, outline=[
                ("no destination", None), (None, 2), ("\x01\x02", 3), ("web", ("uri",)), ("kept", 4),
                (b"\xfe\xff\xd8\x00", 5)]),
             {"kept.pdf": [4, 5, 6]}),
            ("separators and text encodings", dict(pages=4, outline=[
                ("a/b\\c d", 1), ("Caf\u00e9 \u65e5\u672c", 2), (b"\xef\xbb\xbfUTF-8 \xc3\xa9", 3), ("Tab\there", 4)]),
             {"a_b_c_d.pdf": [1], "Caf\u00e9_\u65e5\u672c.pdf": [2], "UTF-8_\u00e9.pdf": [3], "Tabhere.pdf": [4]}),
            ("a bookmark pointing back", dict(pages=5, outline=[("One", 3), ("Two", 2)]),
             {"One.pdf": [3], "Two.pdf": [2, 3, 4, 5]}),
        ]
        for label, layout, expected in cases:
            with self.subTest(label):
                for old in (self.tmp / "out").glob("*"):
                    old.unlink()
                self.make(**layout)
                self.split0()
                self.assertFiles(expected)

    def test_no_bookmarks_no_files(self):
        for label, layout in (("no outline", dict(pages=3)), ("nothing kept", dict(pages=3, outline=[("x", ("uri",))]))):
            with self.subTest(label):
                self.make(**layout)
                self.split0()
                self.assertEqual(self.files(), [])

    def test_names_that_would_clash_or_that_file_systems_refuse(self):
        long_title = "L" * 300
        self.make(pages=9, outline=[("Intro", 1), ("intro", 2), ("Intro", 3), ("Intro_2", 4), ("CON", 5),
                                    ('What? "Yes" <no> a|b*c:d', 6), (".", 7), ("Dots...", 8), (long_title, 9)])
        self.split0()
        self.assertFiles({"Intro.pdf": [1], "intro_3.pdf": [2], "Intro_4.pdf": [3], "Intro_2.pdf": [4],
                          "_CON.pdf": [5], "What___Yes___no__a_b_c_d.pdf": [6], "_.pdf": [7], "Dots___.pdf": [8],
                          "L" * 251 + ".pdf": [9]})

    def test_a_bookmark_never_replaces_the_input(self):
        # The input sits in the output directory, and a bookmark bears its name.
        self.make("out/book.pdf", pages=3, outline=[("book", 1), ("Intro", 2), ("book", 3)])
        original = (self.tmp / "out" / "book.pdf").read_bytes()
        self.split0("out/book.pdf")
        self.assertEqual((self.tmp / "out" / "book.pdf").read_bytes(), original)
        (self.tmp / "out" / "book.pdf").rename(self.tmp / "book.pdf")
        self.assertFiles({"book_2.pdf": [1], "Intro.pdf": [2], "book_3.pdf": [3]})

    def test_bookmark_leading_to_no_page_fails(self):
        self.make(pages=3, outline=[("Good", 1), ("Bad", ("named", b"missing"))])
        stdout, stderr = self.split("-i", "doc.pdf", "-o", "out", "-s", "0", status=1)
        self.assertOutput(stdout, START.format("doc.pdf", 0), "Task failed: failed to split pdf: kestpdf: page not found\n")
        self.assertEqual(stderr, "")
        self.assertEqual(self.files(), [])


class Failures(SplitTestCase):
    def test_unreadable_inputs(self):
        (self.tmp / "empty.pdf").write_bytes(b"")
        (self.tmp / "junk.pdf").write_bytes(b"oops\n")
        (self.tmp / "folder.pdf").mkdir()
        self.make("plain.pdf", pages=2)
        subprocess.run(["qpdf", "--encrypt", "secret", "owner", "256", "--", "plain.pdf", "locked.pdf"],
                       cwd=self.tmp, check=True)
        cases = [
            ("missing.pdf", "open missing.pdf: No such file or directory"),
            ("sub/missing.pdf", "open sub/missing.pdf: No such file or directory"),
            ("empty.pdf", "The file could not be opened because it is empty."),
            ("folder.pdf", "open folder.pdf: Is a directory"),
            ("/dev/urandom", "open /dev/urandom: not a regular file"),
            ("junk.pdf", "Read: xRefTable failed: kestpdf: no header version available"),
            ("locked.pdf", "kestpdf: please provide the correct password"),
        ]
        for name, message in cases:
            for span in ("1", "0"):
                with self.subTest(name=name, span=span):
                    out = f"out-{span}-{name.replace('/', '-')}"
                    stdout, stderr = self.split("-i", name, "-o", out, "-s", span, status=1)
                    self.assertOutput(stdout, START.format(name, span), f"Task failed: failed to split pdf: {message}\n")
                    self.assertEqual(stderr, "")
                    self.assertEqual(self.files(out), [], "the output directory exists, empty")

    def test_output_directory_cannot_be_created(self):
        self.make(pages=1)
        (self.tmp / "file").write_bytes(b"")
        proc = run("split", "-i", "doc.pdf", "-o", "file/out", cwd=self.tmp)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout.decode(), START.format("doc.pdf", 1) +
                         "Task failed: failed to create output directory: mkdir file/out: Not a directory\n")

    def test_failed_write_keeps_earlier_files_and_leaves_no_partial_file(self):
        self.make(pages=3)
        out = self.tmp / "out"
        out.mkdir()
        (out / "doc_2.pdf").mkdir()  # a directory where the second file should go
        (out / "doc_2.pdf" / "x").write_bytes(b"")
        stdout, _ = self.split("-i", "doc.pdf", "-o", "out", status=1)
        self.assertTrue(stdout.endswith("Task failed: failed to split pdf: rename out/doc_2.pdf: Is a directory\n"), stdout)
        self.assertEqual(self.files(), ["doc_1.pdf", "doc_2.pdf"])
        self.assertEqual(page_labels(out / "doc_1.pdf"), ["Page 1"])

    def test_input_cut_while_split_reads_it(self):
        # Page 2 holds a picture whose data is copied from the input when its file is written:
        # the input is cut right then, from inside the run. The file of page 1 stays.
        pdfgen.make_pdf(self.tmp / "a.pdf", ["Page 1"])
        pdfgen.make_picture_pdf(self.tmp / "b.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", "a.pdf", "b.pdf", "--", "doc.pdf"], cwd=self.tmp, check=True)
        env = changing_env("doc.pdf", "copy", "cut:1000", opening=1)
        proc = run("split", "-i", "doc.pdf", "-o", "out", cwd=self.tmp, env=env)
        self.assertEqual((proc.returncode, proc.stderr), (1, b""), proc.stdout)
        self.assertOutput(proc.stdout.decode(), START.format("doc.pdf", 1),
                          "Task failed: failed to split pdf: read doc.pdf: file changed while being read\n")
        self.assertEqual(self.files(), ["doc_1.pdf"])


if __name__ == "__main__":
    unittest.main()
