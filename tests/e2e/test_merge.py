"""kest merge end to end: page order, bookmarks, named destinations, forms, the written
form (header, identifier, information dictionary), encryption, versions, every failure
with its exact output, and files left behind."""

import os
import re
import resource
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

from kesttest import (DATA, Pdf, TempDirTestCase, changing_env, mutool_check, mutool_outline, page_contents_raw, pdfinfo,
                      pdftotext, qpdf_check, render_page, run, spinner_pattern, tool)

sys.path.insert(0, str(DATA / "pdf"))
import lookalike  # noqa: E402
import pdfgen  # noqa: E402

SPINNER = spinner_pattern("Merging PDFs...")
BASE_ID = "00112233445566778899aabbccddeeff"
PDF_DATE = re.compile(r"D:\d{14}[+-]\d\d'\d\d'")


def page_texts(path):
    """The first word of each page: the text a fixture page shows."""
    return [page.split()[0] for page in pdftotext(path).split("\f")[:-1]]


def check_readers(test, path):
    qpdf_check(path)
    pdfinfo(path)
    mutool_check(path)


class MergeCase(TempDirTestCase):
    def merge(self, *inputs, outdir="out", name="merged.pdf"):
        return run("merge", *[arg for i in inputs for arg in ("-i", i)], "-d", outdir, "-o", name, cwd=self.tmp)

    def assertSucceeded(self, proc, count, name="merged.pdf"):
        out = proc.stdout.decode()
        start = f"🚀 Merging {count} files into {name}...\n"
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), out)
        self.assertTrue(out.startswith(start), out)
        self.assertTrue(out.endswith("✨ Processing complete!\n"), out)
        self.assertRegex(out[len(start):-len("✨ Processing complete!\n")], "^" + SPINNER.pattern + "$")

    def assertFailed(self, proc, count, message, name="merged.pdf", spinner=True):
        out = proc.stdout.decode()
        start = f"🚀 Merging {count} files into {name}...\n"
        end = f"Task failed: {message}\n"
        self.assertEqual((proc.returncode, proc.stderr), (1, b""), out)
        self.assertTrue(out.startswith(start), out)
        self.assertTrue(out.endswith(end), out)
        middle = out[len(start):-len(end)]
        if spinner:
            self.assertRegex(middle, "^" + SPINNER.pattern + "$")
        else:
            self.assertEqual(middle, "")


class MergeResultTest(MergeCase):
    """One merge of three inputs (the second file given twice) looked at from every side."""

    def setUp(self):
        super().setUp()
        pdfgen.make_pdf(self.tmp / "a.pdf", ["A1", "A2", "A3"], nested=True,
                        outline=[("Intro", 0, [("Sub", 1, [])]), ("Named", "na", ("closed", [("deep", 2, [])]))],
                        dests={"na": 2, "shared": 0}, links=[(0, "shared"), (0, 2)],
                        fields=[("name", 0), ("city", 1)], info={"Title": "Doc A", "Author": "Ann"},
                        form_extra=" /DA (/Helv 0 Tf 0 g) /NeedAppearances false /XFA [] /CO []")
        pdfgen.make_pdf(self.tmp / "b.pdf", ["B1", "B2"], version="1.5",
                        outline=[("Bee", 0, [("Bee2", 1, [])])], dests={"shared": 1}, links=[(1, "shared")],
                        fields=[("name", 0)], form_extra=" /NeedAppearances true /DA (/Helv 12 Tf 0 g) /Q 1")
        os.makedirs(self.tmp / "out")
        (self.tmp / "out" / "merged.pdf").write_bytes(b"an earlier file")
        self.proc = self.merge("a.pdf", "b.pdf", "b.pdf")
        self.out = self.tmp / "out" / "merged.pdf"

    def test_status_pages_and_readers(self):
        self.assertSucceeded(self.proc, 3)
        self.assertEqual(page_texts(self.out), ["A1", "A2", "A3", "B1", "B2", "B1", "B2"])
        check_readers(self, self.out)
        self.assertEqual(pdfinfo(self.out)["Page size"], "300 x 200 pts")
        self.assertEqual(os.stat(self.out).st_mode & 0o777, 0o666 & ~self.umask())

    @staticmethod
    def umask():
        mask = os.umask(0)
        os.umask(mask)
        return mask

    def test_identical_fonts_of_all_inputs_are_one_object(self):
        pdf = Pdf(self.out)
        fonts = [key for key, entry in pdf.objects.items()
                 if isinstance(entry.get("value"), dict) and entry["value"].get("/BaseFont") == "/Helvetica"]
        self.assertEqual(len(fonts), 1, fonts)

    def test_written_form(self):
        data = self.out.read_bytes()
        self.assertTrue(data.startswith(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"))
        self.assertTrue(data.endswith(b"\n%%EOF\n"))
        pdf = Pdf(self.out)
        self.assertNotIn("/Version", pdf.root)
        self.assertEqual(pdf.trailer.get("/Type"), "/XRef")
        self.assertIn(b"/Type /ObjStm", data)
        first, second = (Pdf.text(v).encode("latin-1").hex() if v.startswith("u:") else v[2:] for v in pdf.trailer["/ID"])
        self.assertEqual(first, BASE_ID)
        self.assertRegex(second, "^[0-9a-f]{32}$")
        self.assertNotEqual(second, BASE_ID)
        info = pdf.get(pdf.trailer["/Info"])
        self.assertEqual((Pdf.text(info["/Title"]), Pdf.text(info["/Author"])), ("Doc A", "Ann"))
        self.assertRegex(Pdf.text(info["/Producer"]), r"^kestpdf \(libqpdf \d+\.\d+\.\d+\)$")
        self.assertRegex(Pdf.text(info["/CreationDate"]), "^" + PDF_DATE.pattern + "$")
        self.assertEqual(info["/CreationDate"], info["/ModDate"])

    def test_page_tree_keeps_each_inputs_root(self):
        pdf = Pdf(self.out)
        tree = pdf.get(pdf.root["/Pages"])
        self.assertEqual(tree["/Count"], 7)
        kids = [pdf.get(k) for k in tree["/Kids"]]
        self.assertEqual([k["/Count"] for k in kids], [3, 2, 2])
        self.assertEqual([k["/Type"] for k in kids], ["/Pages"] * 3)
        # Inherited attributes stay where each input had them: on a's inner nodes, on b's root.
        self.assertEqual(["/MediaBox" in k for k in kids], [False, True, True])
        self.assertTrue(all("/MediaBox" in pdf.get(node) for node in kids[0]["/Kids"]))
        self.assertEqual(len(pdf.page_refs()), 7)

    def test_outline(self):
        pdf = Pdf(self.out)
        pages = pdf.page_refs()
        outline = pdf.outline()
        self.assertEqual(pdf.get(pdf.root["/Outlines"])["/Count"], 7)
        self.assertEqual([(title, count, dest) for title, count, dest, _ in outline],
                         [("a.pdf", -3, "a.pdf"), ("b.pdf", 2, "b.pdf"), ("b.pdf", 2, "b.pdf\x01")])
        self.assertEqual([t for t, *_ in outline[0][3]], ["Intro", "Named"])
        self.assertEqual(outline[0][3][1][1], -1)  # the first input's own collapsed entry stays so
        self.assertEqual([(t, c) for t, c, *_ in outline[1][3]], [("Bee", 1)])
        names = pdf.names()
        self.assertEqual(sorted(names), ["a.pdf", "b.pdf", "b.pdf\x01", "na", "shared", "shared\x01", "shared\x01\x01"])
        self.assertEqual([names[k] for k in ("a.pdf", "b.pdf", "b.pdf\x01")],
                         [[pages[0], "/Fit"], [pages[3], "/Fit"], [pages[5], "/Fit"]])
        # A clashing destination the input refers to is renamed, and its link follows.
        self.assertEqual(names["shared"][0], pages[0])
        self.assertEqual(names["shared\x01"][0], pages[4])
        self.assertEqual(names["shared\x01\x01"][0], pages[6])
        link = pdf.get(pdf.get(pages[4])["/Annots"][0])
        self.assertEqual(Pdf.text(link["/Dest"]), "shared\x01")
        # A link straight to a later page of its own input survives the copy.
        direct = pdf.get(pdf.get(pages[0])["/Annots"][1])
        self.assertEqual(direct["/Dest"][0], pages[2])
        # Titles are UTF-16BE with a byte-order mark.
        qdf = self.tmp / "qdf.pdf"
        tool("qpdf", "--qdf", "--object-streams=disable", self.out, qdf)
        self.assertIn(b"/Title <feff" + "a.pdf".encode("utf-16-be").hex().encode() + b">", qdf.read_bytes())

    def test_form(self):
        pdf = Pdf(self.out)
        form = pdf.root["/AcroForm"]
        self.assertIs(form["/NeedAppearances"], True)
        self.assertNotIn("/XFA", form)
        self.assertEqual(Pdf.text(form["/DA"]), "/Helv 0 Tf 0 g")
        self.assertEqual(form["/Q"], 1)
        fields = [pdf.get(f) for f in form["/Fields"]]
        self.assertEqual([Pdf.text(f["/T"]) for f in fields], ["name", "city", "2", "3"])
        second_b = pdf.get(fields[3]["/Kids"][0])
        self.assertEqual((Pdf.text(second_b["/DA"]), second_b["/Q"]), ("/Helv 12 Tf 0 g", 1))
        names = Pdf(self.out).form_fields()
        self.assertEqual([f["fullname"] for f in names], ["name", "city", "2.name", "3.name"])

    def test_second_run_differs_in_second_id_and_replaces_the_file(self):
        before = Pdf(self.out).trailer["/ID"]
        self.assertSucceeded(self.merge("a.pdf", "b.pdf", "b.pdf"), 3)
        after = Pdf(self.out).trailer["/ID"]
        self.assertEqual(before[0], after[0])
        self.assertNotEqual(before[1], after[1])


class MergeVersionsTest(MergeCase):
    def test_versions(self):
        pdfgen.make_pdf(self.tmp / "v14.pdf", ["P14"], version="1.4", info={"Title": "old"})
        pdfgen.make_pdf(self.tmp / "v20.pdf", ["P20"], version="2.0", info={"Title": "new"})
        pdfgen.make_pdf(self.tmp / "v14cat20.pdf", ["C20"], version="1.4", catalog_extra=" /Version /2.0",
                        info={"Title": "cat"})
        cases = [  # inputs, header, Info changed
            (["v14.pdf", "v14.pdf"], b"1.7", True),
            (["v20.pdf", "v14.pdf"], b"2.0", False),
            (["v14cat20.pdf", "v20.pdf"], b"2.0", False),
        ]
        for inputs, header, info_changed in cases:
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.tmp / "out", ignore_errors=True)
                self.assertSucceeded(self.merge(*inputs), 2)
                out = self.tmp / "out" / "merged.pdf"
                self.assertTrue(out.read_bytes().startswith(b"%PDF-" + header + b"\n%\xe2\xe3\xcf\xd3\n"))
                pdf = Pdf(out)
                self.assertNotIn("/Version", pdf.root)
                info = pdf.get(pdf.trailer["/Info"])
                self.assertEqual("/Producer" in info, info_changed)
                self.assertNotIn(Pdf.text(info["/Title"]), ["", None])
                check_readers(self, out)


class MergeEncryptionTest(MergeCase):
    def test_encryption(self):
        pdfgen.make_pdf(self.tmp / "plain.pdf", ["Plain"])
        tool("qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--", self.tmp / "plain.pdf", self.tmp / "aes-table.pdf")
        tool("qpdf", "--object-streams=generate", "--encrypt", "", "owner", "256", "--", self.tmp / "plain.pdf",
             self.tmp / "aes256-stream.pdf")
        pdfgen.make_pdf(self.tmp / "plain20.pdf", ["Plain"], version="2.0")
        tool("qpdf", "--encrypt", "", "owner", "256", "--", self.tmp / "plain20.pdf", self.tmp / "aes256-v20.pdf")
        cases = [  # inputs, encrypted result, classic table, header, extension level
            (["aes-table.pdf", "plain.pdf"], "AESv2", True, b"%PDF-1.7", None),
            (["aes256-stream.pdf", "plain.pdf"], "AESv3", False, b"%PDF-1.7", 8),
            (["plain.pdf", "aes256-stream.pdf"], None, False, b"%PDF-1.7", None),
            (["aes256-v20.pdf", "plain20.pdf"], "AESv3", True, b"%PDF-2.0", None),
        ]
        for inputs, method, classic, header, level in cases:
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.tmp / "out", ignore_errors=True)
                self.assertSucceeded(self.merge(*inputs), 2)
                out = self.tmp / "out" / "merged.pdf"
                shown = tool("qpdf", "--show-encryption", out)
                if method:
                    self.assertIn("stream encryption method: " + method, shown)
                else:
                    self.assertIn("File is not encrypted", shown)
                data = out.read_bytes()
                self.assertTrue(data.startswith(header + b"\n"))
                pdf = Pdf(out)
                extensions = pdf.get(pdf.root.get("/Extensions"))
                self.assertEqual(extensions and pdf.get(extensions["/ADBE"])["/ExtensionLevel"], level)
                self.assertEqual(b"\nxref\n" in data, classic)
                self.assertEqual(b"/ObjStm" in data, not classic)
                self.assertEqual(page_texts(out), ["Plain", "Plain"])
                check_readers(self, out)


class MergeStreamDataTest(MergeCase):
    def test_stream_data_passes_unchanged(self):
        # Contents deflated twice that decode to a megabyte each: copied as stored, never
        # decoded and encoded again, into a plain and into an encrypted result.
        pdfgen.make_pdf(self.tmp / "packed.pdf", ["P1", "P2"], padding=1 << 20)
        tool("qpdf", "--encrypt", "", "owner", "256", "--", "--decode-level=none", "--compress-streams=n",
             self.tmp / "packed.pdf", self.tmp / "locked.pdf")
        stored = page_contents_raw(self.tmp / "packed.pdf")
        self.assertEqual(stored[0][1], "[ /FlateDecode /FlateDecode ]")
        self.assertEqual(page_contents_raw(self.tmp / "locked.pdf"), stored)
        for inputs in (["packed.pdf", "packed.pdf"], ["locked.pdf", "packed.pdf"]):
            with self.subTest(inputs=inputs):
                shutil.rmtree(self.tmp / "out", ignore_errors=True)
                self.assertSucceeded(self.merge(*inputs), 2)
                self.assertEqual(page_contents_raw(self.tmp / "out" / "merged.pdf"), stored * 2)


class MergeDictionariesOfTheirOwnTest(MergeCase):
    """Inputs whose catalog keeps its form and its /Dests dictionary in objects of their own:
    each later input joins the dictionaries an earlier input brought, none is lost."""

    def test_every_inputs_fields_and_destinations_are_kept(self):
        pdfgen.make_pdf(self.tmp / "plain.pdf", ["Plain"])
        for name in ("c", "d", "e"):
            pdfgen.make_pdf(self.tmp / f"{name}.pdf", [name.upper()], fields=[(name, 0)],
                            catalog_dests={name: 0}, indirect=True)
        self.assertSucceeded(self.merge("plain.pdf", "c.pdf", "d.pdf", "e.pdf"), 4)
        out = self.tmp / "out" / "merged.pdf"
        qpdf_check(out)
        pdf = Pdf(out)
        self.assertEqual([f["fullname"] for f in pdf.form_fields()], ["c", "1.d", "2.e"])
        # The file entries' names join the dictionary (see MergeOldDestsTest).
        self.assertEqual(sorted(pdf.get(pdf.root["/Dests"])),
                         ["/c", "/c.pdf", "/d", "/d.pdf", "/e", "/e.pdf", "/plain.pdf"])


class MergeOldDestsTest(MergeCase):
    """Inputs whose bookmarks and links name destinations of the catalog's old /Dests
    dictionary: a name two inputs share keeps leading into each input's own pages. The file
    entries' names stand in that dictionary too, for viewers that look there alone."""

    def test_clashing_names_stay_in_their_input(self):
        pdfgen.make_pdf(self.tmp / "a.pdf", ["A1", "A2", "A3"], catalog_dests={"Chap": 1, "Only": 2, "Spare": 0},
                        outline=[("Chapter", "/Chap", [])], links=[(0, "/Chap")])
        pdfgen.make_pdf(self.tmp / "b.pdf", ["B1", "B2"], catalog_dests={"Chap": 0, "Spare": 1, "Bee": 1},
                        outline=[("Chapter", "/Chap", [])], links=[(1, "/Chap")])
        self.assertSucceeded(self.merge("a.pdf", "a.pdf", "b.pdf"), 3)
        out = self.tmp / "out" / "merged.pdf"
        check_readers(self, out)
        pdf = Pdf(out)
        pages = pdf.page_refs()
        dests = pdf.get(pdf.root["/Dests"])
        # Each input's bookmark and link lead to the page of that input; a clashing name the
        # input refers to is renamed, one it does not refer to gives way to the first.
        self.assertEqual(sorted(dests), ["/Bee", "/Chap", "/Chap\x01", "/Chap\x01\x01", "/Only", "/Spare",
                                         "/a.pdf", "/a.pdf\x01", "/b.pdf"])
        target = {name: pages.index(pdf.get(dests[name])[0]) + 1 for name in dests}
        self.assertEqual(target, {"/Bee": 8, "/Chap": 2, "/Chap\x01": 5, "/Chap\x01\x01": 7, "/Only": 3, "/Spare": 1,
                                  "/a.pdf": 1, "/a.pdf\x01": 4, "/b.pdf": 7})
        bookmarks = [entry[3][0][2] for entry in pdf.outline()]
        self.assertEqual([target[name] for name in bookmarks], [2, 5, 7])
        links = [pdf.get(pdf.get(pages[k])["/Annots"][0])["/Dest"] for k in (0, 3, 7)]
        self.assertEqual([target[name] for name in links], [2, 5, 7])
        self.assertEqual(mutool_outline(out), [(0, "a.pdf", 1), (1, "Chapter", 2), (0, "a.pdf", 4), (1, "Chapter", 5),
                                               (0, "b.pdf", 7), (1, "Chapter", 7)])

    def test_a_later_inputs_dictionary_holds_every_file_entry(self):
        # The dictionary comes with the second input (as Google Docs writes it); the first
        # input's file entry is found there too.
        pdfgen.make_pdf(self.tmp / "plain.pdf", ["P1", "P2"])
        pdfgen.make_pdf(self.tmp / "b.pdf", ["B1"], catalog_dests={"Own": 0}, outline=[("Own", "/Own", [])])
        self.assertSucceeded(self.merge("plain.pdf", "b.pdf"), 2)
        out = self.tmp / "out" / "merged.pdf"
        check_readers(self, out)
        self.assertEqual(mutool_outline(out), [(0, "plain.pdf", 1), (0, "b.pdf", 3), (1, "Own", 3)])


class MergeManyInputsTest(MergeCase):
    """Two thousand inputs under a limit of 1,024 open files: only a few inputs keep their
    file open at a time, and stream data is still read from each when it is written."""

    def test_two_thousand_inputs(self):
        pdfgen.make_pdf(self.tmp / "one.pdf", ["One"])
        names = [f"in{k:04d}.pdf" for k in range(2000)]
        for name in names:
            shutil.copy(self.tmp / "one.pdf", self.tmp / name)
        proc = run("merge", "-i", ",".join(names), "-d", "out", "-o", "merged.pdf", cwd=self.tmp,
                   limits={resource.RLIMIT_NOFILE: 1024})
        self.assertSucceeded(proc, 2000)
        out = self.tmp / "out" / "merged.pdf"
        qpdf_check(out)
        self.assertEqual(pdftotext(out, first=1999, last=2000).split(), ["One", "One"])


class MergeChangedInputTest(MergeCase):
    """An input that changes while the merge reads it (cut, grown or written in place, made
    from inside the run at a fixed point: change_file.c) fails the merge, which writes
    nothing; an input replaced under its name while the merge holds it open is merged as it
    was read."""

    def test_changed_inputs(self):
        pdfgen.make_pdf(self.tmp / "a.pdf", ["A"])
        size = pdfgen.make_picture_pdf(self.tmp / "b-as-read.pdf").stat().st_size
        changed = "failed to merge pdfs: read b.pdf: file changed while being read"
        cases = [  # when, change, message (None: the merge works)
            ("copy", f"cut:{size // 2}", changed),
            ("copy", "grow", changed),
            ("copy", "rewrite", changed),
            ("read:2", "cut:900", changed),
            # Another picture of the same size, its modification time put back: only the
            # time of the file's last change of status tells.
            ("copy", "overwrite:other.pdf", changed),
            ("copy", "replace:other.pdf", None),
        ]
        for when, change, message in cases:
            with self.subTest(when=when, change=change):
                shutil.copy(self.tmp / "b-as-read.pdf", self.tmp / "b.pdf")
                pdfgen.make_picture_pdf(self.tmp / "other.pdf", seed=2)
                shutil.rmtree(self.tmp / "out", ignore_errors=True)
                env = changing_env("b.pdf", when, change.replace("other.pdf", str(self.tmp / "other.pdf")), opening=1)
                proc = run("merge", "-i", "a.pdf,b.pdf", "-d", "out", "-o", "merged.pdf", cwd=self.tmp, env=env)
                if message:
                    self.assertFailed(proc, 2, message)
                    self.assertEqual(os.listdir(self.tmp / "out"), [])
                else:
                    self.assertSucceeded(proc, 2)
                    check_readers(self, self.tmp / "out" / "merged.pdf")
                    self.assertEqual(render_page(self.tmp / "out" / "merged.pdf", 2, dpi=20),
                                     render_page(self.tmp / "b-as-read.pdf", 1, dpi=20))


class MergeLookAlikesTest(MergeCase):
    """Files numbered alike whose images and fonts lead round a loop to a colour: a pair that
    differs only behind the loop keeps each page's own look, an equal pair is stored once."""

    def render(self, path, page=1):
        return subprocess.run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), str(path)],
                              stdout=subprocess.PIPE, check=True).stdout

    @staticmethod
    def parts(path):
        """The images, Type 3 fonts and streams other than page contents a file holds (object
        and cross-reference streams left aside)."""
        pdf = Pdf(path)
        contents = {"obj:" + pdf.get(page)["/Contents"] for page in pdf.page_refs()}
        count = 0
        for key, entry in pdf.objects.items():
            value = entry.get("value", entry.get("stream", {}).get("dict"))
            if not isinstance(value, dict) or value.get("/Type") in ("/ObjStm", "/XRef"):
                continue
            count += value.get("/Subtype") in ("/Image", "/Type3") or ("stream" in entry and key not in contents)
        return count

    def test_pages_keep_their_look_and_equal_pairs_are_stored_once(self):
        for kind in lookalike.KINDS:
            with self.subTest(kind=kind):
                for name, colour in (("red", "red"), ("green", "green"), ("red-again", "red")):
                    lookalike.make(self.tmp / f"{kind}-{name}.pdf", kind, colour)
                single = self.parts(self.tmp / f"{kind}-red.pdf")
                for second, copies in (("green", 2), ("red-again", 1)):
                    shutil.rmtree(self.tmp / "out", ignore_errors=True)
                    self.assertSucceeded(self.merge(f"{kind}-red.pdf", f"{kind}-{second}.pdf"), 2)
                    out = self.tmp / "out" / "merged.pdf"
                    check_readers(self, out)
                    self.assertEqual(self.render(out, 1), self.render(self.tmp / f"{kind}-red.pdf"))
                    self.assertEqual(self.render(out, 2), self.render(self.tmp / f"{kind}-{second}.pdf"))
                    self.assertEqual(self.parts(out), copies * single)


class MergeFailureTest(MergeCase):
    def setUp(self):
        super().setUp()
        pdfgen.make_pdf(self.tmp / "good.pdf", ["Good"])
        pdfgen.make_pdf(self.tmp / "v20.pdf", ["Two"], version="2.0")
        (self.tmp / "empty.pdf").write_bytes(b"")
        (self.tmp / "text.pdf").write_bytes(b"just some text, no header\n")
        (self.tmp / "broken.pdf").write_bytes(b"%PDF-1.4\nnothing here that a reader could use\n")
        data = (self.tmp / "good.pdf").read_bytes().replace(b"/Count 1", b"/Count 4")
        (self.tmp / "count.pdf").write_bytes(data)
        # A page tree that lists itself, which the PDF library refuses when it lists the pages.
        for source, name in (("good.pdf", "loop.pdf"), ("v20.pdf", "loop20.pdf")):
            data = (self.tmp / source).read_bytes()
            (self.tmp / name).write_bytes(data.replace(b"/Kids [4 0 R] /Count 1", b"/Kids [4 0 R 2 0 R] /Count 2"))
        tool("qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--", self.tmp / "good.pdf", self.tmp / "locked.pdf")
        (self.tmp / "afile").write_bytes(b"")
        (self.tmp / "folder.pdf").mkdir()

    def test_failures_leave_no_output(self):
        cases = [  # inputs, outdir, name, message
            (["good.pdf", "missing.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: open missing.pdf: No such file or directory"),
            (["good.pdf", "empty.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: The file could not be opened because it is empty."),
            (["good.pdf", "folder.pdf"], "out", "merged.pdf", "failed to merge pdfs: open folder.pdf: Is a directory"),
            (["/dev/urandom", "good.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: open /dev/urandom: not a regular file"),
            (["text.pdf", "good.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: Read: xRefTable failed: kestpdf: no header version available"),
            (["good.pdf", "locked.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: kestpdf: please provide the correct password"),
            (["good.pdf", "v20.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: kestpdf: PDF 2.0 unsupported for this operation"),
            (["good.pdf", "count.pdf"], "out", "merged.pdf", "failed to merge pdfs: kestpdf: corrupt page node at obj #2"),
            (["good.pdf", "broken.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: broken.pdf: unable to find trailer dictionary while recovering damaged file"),
            (["good.pdf", "good.pdf"], "out", "nodir/merged.pdf",
             "failed to merge pdfs: open out/nodir/merged.pdf: No such file or directory"),
            (["good.pdf", "loop.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: loop.pdf (object 4 0): Loop detected in /Pages structure (getAllPages)"),
            # The version is looked at before the pages, though the pages were listed ahead.
            (["good.pdf", "loop20.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: kestpdf: PDF 2.0 unsupported for this operation"),
            # The first failure in list order, though later inputs are read ahead.
            (["good.pdf", "count.pdf", "missing.pdf", "empty.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: kestpdf: corrupt page node at obj #2"),
            (["good.pdf", "good.pdf", "v20.pdf", "text.pdf", "missing.pdf"], "out", "merged.pdf",
             "failed to merge pdfs: kestpdf: PDF 2.0 unsupported for this operation"),
        ]
        for inputs, outdir, name, message in cases:
            with self.subTest(inputs=inputs, name=name):
                shutil.rmtree(self.tmp / "out", ignore_errors=True)
                proc = self.merge(*inputs, outdir=outdir, name=name)
                self.assertFailed(proc, len(inputs), message, name=name)
                self.assertEqual(os.listdir(self.tmp / "out"), [])

    def test_failure_keeps_an_earlier_output(self):
        os.makedirs(self.tmp / "out")
        (self.tmp / "out" / "merged.pdf").write_bytes(b"earlier")
        self.assertFailed(self.merge("good.pdf", "missing.pdf"), 2,
                          "failed to merge pdfs: open missing.pdf: No such file or directory")
        self.assertEqual((self.tmp / "out" / "merged.pdf").read_bytes(), b"earlier")
        self.assertEqual(os.listdir(self.tmp / "out"), ["merged.pdf"])

    def test_output_directory_cannot_be_created(self):
        proc = self.merge("good.pdf", "good.pdf", outdir="afile/sub")
        self.assertFailed(proc, 2, "failed to create output directory: mkdir afile/sub: Not a directory", spinner=False)

    def test_output_that_is_an_input_is_refused(self):
        os.makedirs(self.tmp / "docs")
        shutil.copy(self.tmp / "good.pdf", self.tmp / "docs" / "in.pdf")
        os.symlink("docs", self.tmp / "linkdir")
        os.link(self.tmp / "docs" / "in.pdf", self.tmp / "docs" / "hard.pdf")
        original = (self.tmp / "docs" / "in.pdf").read_bytes()
        cases = [  # outdir, name
            ("docs", "in.pdf"),
            ("linkdir", "in.pdf"),
            ("docs/../docs", "hard.pdf"),
        ]
        for outdir, name in cases:
            with self.subTest(outdir=outdir, name=name):
                proc = self.merge("good.pdf", "docs/in.pdf", outdir=outdir, name=name)
                path = os.path.normpath(f"{outdir}/{name}")
                self.assertFailed(proc, 2, f"failed to merge pdfs: output file {path} is one of the inputs",
                                  name=name, spinner=False)
                self.assertEqual((self.tmp / "docs" / "in.pdf").read_bytes(), original)
        self.assertFalse((self.tmp / "out").exists())


if __name__ == "__main__":
    unittest.main()
