"""kest img2pdf end to end: what it prints on both streams, its exit status, which
entries become pages and in which order, page sizes, every failure of the table,
and the written PDF as real readers see it, rendered and compared with the sources."""

import os
import shutil
import stat
import sys
import unittest
import zlib
from pathlib import Path

from kesttest import (CORPUS, DATA, SOURCE_DIR, TempDirTestCase, changing_env, mutool_check, pdfinfo, qpdf_check,
                      run)

sys.path.insert(0, str(DATA / "images"))
import imggen  # noqa: E402

START = "\U0001F680 Converting images in {} to {}...\n"
DONE = "\u2728 Processing complete!\n"
EXAMPLES = SOURCE_DIR / "examples" / "images"
IMAGES = CORPUS / "images"


class Img2PdfCase(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.indir = self.tmp / "in"
        self.indir.mkdir()
        self.outdir = self.tmp / "out"

    def fresh(self):
        """A new scratch folder for the next case of a table."""
        self.tearDown()
        self.setUp()

    def put(self, name, data):
        path = self.indir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def img2pdf(self, name="book", pagesize=None, indir=None, outdir=None):
        args = ["img2pdf", "-d", indir or self.indir, "-o", outdir or self.outdir, "-f", name]
        if pagesize is not None:
            args += ["-p", pagesize]
        return run(*args)

    def assert_success(self, proc, name="book.pdf", indir=None, readers=True):
        self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))
        self.assertEqual(proc.stdout.decode(), START.format(indir or self.indir, name) + "\n" + DONE)
        # The bar ends its own line on standard error once it is complete.
        self.assertTrue(proc.stderr.startswith(b"\rConverting Images "), proc.stderr[:60])
        self.assertIn(b" 100% |", proc.stderr)
        self.assertTrue(proc.stderr.endswith(b"\n"))
        pdf = self.outdir / name
        if readers:
            qpdf_check(pdf)
            mutool_check(pdf)
        return pdf

    def assert_failure(self, proc, message, name="book.pdf"):
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout.decode(), START.format(self.indir, name) + f"Task failed: {message}\n")


class OutputTest(Img2PdfCase):
    def test_examples_become_pages_that_look_like_their_sources(self):
        for source in sorted(EXAMPLES.iterdir()):
            shutil.copy(source, self.indir)
        proc = self.img2pdf()
        pdf = self.assert_success(proc)
        self.assertEqual(stat.S_IMODE(os.stat(pdf).st_mode), 0o644 & ~current_umask())
        info = pdfinfo(pdf)
        self.assertEqual(info["Pages"], "3")
        self.assertEqual(info["Page size"], "595 x 842 pts (A4)")
        self.assertEqual([row[1:] for row in imggen.images_of(pdf)], [
            ("image", 240, 320, "rgb", 8, "image"),
            ("image", 320, 240, "rgb", 8, "jpeg"),
            ("image", 200, 200, "rgb", 8, "image"),
            ("smask", 200, 200, "gray", 8, "image"),
        ])
        sources = imggen.decode_many([p.read_bytes() for p in sorted(EXAMPLES.iterdir())], self.tmp)
        for page, (source, (width, height, expected)) in enumerate(zip(sorted(EXAMPLES.iterdir()), sources), 1):
            largest, _ = imggen.difference(imggen.render_cells(pdf, page, width, height), expected)
            self.assertLessEqual(largest, 2, source.name)

    def test_every_colour_arrangement_renders_like_its_source(self):
        palette = bytes(range(0, 240, 10)) * 1
        cases = [  # name, data, (largest, mean) difference allowed
            ("grey1.png", imggen.png(13, 5, 0, 1), (0, 0)),
            ("grey2.png", imggen.png(13, 5, 0, 2), (0, 0)),
            ("grey4.png", imggen.png(13, 5, 0, 4), (0, 0)),
            ("grey8.png", imggen.png(13, 5, 0, 8), (0, 0)),
            ("grey-key.png", imggen.png(9, 4, 0, 8, pixel=lambda x, y: ((x * 40) % 200,),
                                        extra=[imggen.chunk(b"tRNS", b"\x00\x28")]), (0, 0)),
            ("rgb.png", imggen.png(11, 7, 2, 8), (0, 0)),
            ("rgb-key.png", imggen.png(9, 4, 2, 8, pixel=lambda x, y: (x * 20, 0, 255) if x % 3 else (1, 2, 3),
                                       extra=[imggen.chunk(b"tRNS", b"\x00\x01\x00\x02\x00\x03")]), (0, 0)),
            ("palette2.png", imggen.png(7, 5, 3, 2, extra=[imggen.chunk(b"PLTE", palette[:12])]), (0, 0)),
            ("palette-key.png", imggen.png(7, 5, 3, 4, pixel=lambda x, y: ((x + y) % 8,),
                                           extra=[imggen.chunk(b"PLTE", palette),
                                                  imggen.chunk(b"tRNS", b"\xff\xff\x00")]), (0, 0)),
            ("grey-alpha.png", imggen.png(10, 6, 4, 8), (1, 1)),
            ("rgba.png", imggen.png(10, 6, 6, 8), (1, 1)),
            ("ycc.jpg", imggen.jpeg(16, 12), (2, 0.5)),
            ("grey.jpg", imggen.jpeg(16, 12, "Gray"), (2, 0.5)),
            ("cmyk.jpg", imggen.jpeg(16, 12, "CMYK"), (255, 45)),  # colour conversion differs between readers
            ("gif-2.png", imggen.gif(9, 5, colors=2), (0, 0)),
            ("gif-16-transparent.jpg", imggen.gif(21, 9, colors=16, transparent=True), (0, 0)),
            ("gif-256-interlaced.png", imggen.gif(40, 30, colors=200, interlace=True), (0, 0)),
        ]
        for index, (name, data, _) in enumerate(cases):
            self.put(f"{index:02d}-{name}", data)
        pdf = self.assert_success(self.img2pdf())
        self.assertEqual(pdfinfo(pdf)["Pages"], str(len(cases)))
        sources = imggen.decode_many([data for _, data, _ in cases], self.tmp)
        for page, ((name, data, (largest, mean)), (width, height, expected)) in enumerate(zip(cases, sources), 1):
            with self.subTest(name):
                got = imggen.render_cells(pdf, page, width, height)
                diff = imggen.difference(got, expected)
                self.assertLessEqual(diff[0], largest)
                self.assertLessEqual(diff[1], mean)
                if name == "cmyk.jpg":  # the inverted /Decode is right: the negative is far off
                    negative = bytes(255 - v for v in expected)
                    self.assertGreater(imggen.difference(got, negative)[1], 120)

    def test_kind_of_each_image_object(self):
        gif = imggen.gif(5, 3, colors=16, transparent=True)
        cases = [  # name, data, pdfimages rows (type, width, height, colour, bpc, encoding)
            ("a.png", imggen.jpeg(8, 6), [("image", 8, 6, "rgb", 8, "jpeg")]),
            ("b.jpg", gif, [("image", 5, 3, "index", {2: 1, 4: 2, 8: 4, 16: 4}[imggen.gif_colours(gif)], "image")]),
            ("c.jpeg", imggen.png(4, 2, 4, 8), [("image", 4, 2, "gray", 8, "image"), ("smask", 4, 2, "gray", 8, "image")]),
            ("d.png", imggen.jpeg(8, 6, "CMYK"), [("image", 8, 6, "cmyk", 8, "jpeg")]),
            ("e.png", imggen.png(3, 3, 3, 1, extra=[imggen.chunk(b"PLTE", b"\x00" * 6)]), [("image", 3, 3, "index", 1, "image")]),
        ]
        for name, data, _ in cases:
            self.put(name, data)
        pdf = self.assert_success(self.img2pdf())
        rows = imggen.images_of(pdf)
        self.assertEqual([row[1:] for row in rows], [r for _, _, rs in cases for r in rs])
        raw = pdf.read_bytes()
        self.assertIn(b"/DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0]", raw)
        self.assertIn(b"/Mask [", raw)  # the GIF's transparent colour
        self.assertIn(b"/SMask ", raw)

    def test_page_sizes(self):
        self.put("wide.png", imggen.png(300, 100, 2, 8, pixel=lambda x, y: (200, 30, 30)))
        cases = [("a3", "842 x 1190 pts", b"[0 0 842.00 1190.00]"), ("A5", "420 x 595 pts", b"[0 0 420.00 595.00]"),
                 ("A4", "595 x 842 pts", b"[0 0 595.00 842.00]"), ("Letter", "595 x 842 pts", b"[0 0 595.00 842.00]"),
                 ("", "595 x 842 pts", b"[0 0 595.00 842.00]"), (" A3", "595 x 842 pts", b"[0 0 595.00 842.00]"),
                 ("a5 ", "595 x 842 pts", b"[0 0 595.00 842.00]"), (None, "595 x 842 pts", b"[0 0 595.00 842.00]")]
        for pagesize, size, box in cases:
            with self.subTest(pagesize=pagesize):
                pdf = self.assert_success(self.img2pdf(pagesize=pagesize), readers=pagesize == "a3")
                self.assertTrue(pdfinfo(pdf)["Page size"].startswith(size))
                self.assertIn(b"/MediaBox " + box, pdf.read_bytes())
        # The 300 x 100 image covers the whole page, stretched: every rendered pixel is its colour.
        width, height, _, pixels = imggen.read_ppm(
            imggen.subprocess.run(["pdftoppm", "-r", "18", "-singlefile", str(pdf)], capture_output=True).stdout)
        self.assertEqual((width, height), (149, 211))
        self.assertLessEqual(imggen.difference(pixels, bytes([200, 30, 30]) * (width * height))[0], 1)

    def test_running_again_replaces_the_file_and_output_inside_input_is_skipped(self):
        self.put("a.png", imggen.png(4, 4, 0, 8))
        self.outdir = self.indir / "out"
        first = self.assert_success(self.img2pdf()).read_bytes()
        self.put("b.png", imggen.png(5, 5, 0, 8))
        pdf = self.assert_success(self.img2pdf())
        self.assertNotEqual(pdf.read_bytes(), first)
        self.assertEqual(pdfinfo(pdf)["Pages"], "2")
        self.assertEqual(sorted(p.name for p in self.outdir.iterdir()), ["book.pdf"])  # no temporary left

    def test_output_name_in_an_existing_subdirectory(self):
        self.put("a.png", imggen.png(4, 4, 0, 8))
        (self.outdir / "sub").mkdir(parents=True)
        proc = self.img2pdf(name="sub/Book.PDF")
        self.assert_success(proc, name="sub/Book.PDF")


class ListingTest(Img2PdfCase):
    def test_extension_and_byte_order_decide_the_pages(self):
        # Each accepted name gets an image of its own width, so the page order shows in the widths.
        accepted = [".png", "10.png", "2.png", "B.png", "Zebra.jpg", "a.png", "apple.JPEG", "photo.PnG", "x.jpeg"]
        for width, name in enumerate(sorted(accepted, reverse=True), start=1):
            self.put(name, imggen.png(width, 2, 0, 8))
        skipped = ["noext", "a.gif", "a.tif", "a.jpe", "a.jfif", "a.webp", "a.bmp", "png", "a.png.bak", "a.pdf"]
        for name in skipped:
            self.put(name, imggen.png(50, 2, 0, 8))
        (self.indir / "dir.png").mkdir()
        self.put("sub/deep.png", imggen.png(60, 2, 0, 8))
        proc = self.img2pdf()
        pdf = self.assert_success(proc)
        widths = {name: width for width, name in enumerate(sorted(accepted, reverse=True), start=1)}
        self.assertEqual([row[2] for row in imggen.images_of(pdf)], [widths[name] for name in sorted(accepted)])
        entries = len(accepted) + len(skipped) + 2
        self.assertIn(f"({entries}/{entries}, ".encode(), proc.stderr)
        self.assertIn(f"(0/{entries}, 0 it/hr)".encode(), proc.stderr)


class FailureTest(Img2PdfCase):
    def test_failure_table(self):
        corpus = IMAGES.is_dir()
        cases = [  # name, set-up, message ({in} and {out} stand for the directories)
            ("missing input", lambda: shutil.rmtree(self.indir),
             "failed to read input directory: open {in}: No such file or directory"),
            ("input is a file", lambda: (self.indir.rmdir(), self.indir.write_bytes(b"x")),
             "failed to read input directory: open {in}: Not a directory"),
            ("empty directory", lambda: None, "no valid images found in input_dir"),
            ("only directories and other names", lambda: ((self.indir / "d.png").mkdir(),
                                                          self.put("a.gif", imggen.gif(4, 4)),
                                                          self.put("b.tif", b"II*\x00")),
             "no valid images found in input_dir"),
            ("dangling link", lambda: os.symlink(self.tmp / "nowhere.png", self.indir / "x.png"),
             "failed to add image {in}/x.png: open {in}/x.png: No such file or directory"),
            ("empty file", lambda: self.put("x.png", b""), "failed to add image {in}/x.png: image: unknown format"),
            ("stray dot-file", lambda: (self.put("photo.jpg", imggen.jpeg(4, 4)), self.put("._photo.jpg", b"\0\5\26\7")),
             "failed to add image {in}/._photo.jpg: image: unknown format"),
            ("bmp named png", lambda: self.put("x.png", b"BM>\x04\x00\x00\x00\x00\x00\x00>\x00" + bytes(50)),
             "failed to add image {in}/x.png: image: unknown format"),
            ("tiff named png", lambda: self.put("x.png", b"MM\x00*\x00\x00\x00\x08\x00\x00" + bytes(8)),
             "failed to add image {in}/x.png: Image format tiff is not supported"),
            ("16-bit after a good image", lambda: (self.put("a.png", imggen.png(4, 4)),
                                                   self.put("b.png", imggen.png(4, 4, 2, 16))),
             "failed to add image {in}/b.png: 16-bit depth not supported"),
            ("interlaced", lambda: self.put("b.png", imggen.png(4, 4, interlace=1)),
             "failed to add image {in}/b.png: Interlacing not supported"),
            ("no IEND", lambda: self.put("c.png", imggen.png(4, 4, end=False)), "failed to add image {in}/c.png: EOF"),
            ("alpha data short", lambda: self.put("c.png", imggen.png(4, 4, 6, idat=imggen.zlib.compress(bytes(30)))),
             "failed to add image {in}/c.png: png: invalid format: not enough image data"),
            ("rgb-coded jpeg", lambda: self.put("r.jpg", imggen.jpeg(6, 6).replace(b"JFIF", b"JFIX").replace(
                b"\xff\xc0\x00\x11\x08\x00\x06\x00\x06\x03\x01", b"\xff\xc0\x00\x11\x08\x00\x06\x00\x06\x03R")
                .replace(b"\x11\x00\x02\x11\x01\x03\x11\x01", b"\x11\x00G\x11\x01B\x11\x01")),
             "failed to add image {in}/r.jpg: color model not support"),
            ("output directory is a file", lambda: (self.put("a.png", imggen.png(4, 4)), self.outdir.write_bytes(b"")),
             "failed to create output directory: mkdir {out}: Not a directory"),
            ("subdirectory of the name missing", lambda: self.put("a.png", imggen.png(4, 4)),
             "failed to write pdf: open {out}/sub/book.pdf: No such file or directory"),
            ("name taken by a directory", lambda: (self.put("a.png", imggen.png(4, 4)),
                                                   (self.outdir / "book.pdf").mkdir(parents=True)),
             "failed to write pdf: rename {out}/book.pdf: Is a directory"),
        ]
        if corpus:
            cases.append(("webp named jpg", lambda: shutil.copy(IMAGES / "other" / "hopper.webp", self.indir / "w.jpg"),
                          "failed to add image {in}/w.jpg: Image format webp is not supported"))
        for label, setup, message in cases:
            with self.subTest(label):
                self.setUp()
                try:
                    setup()
                    name = "sub/book" if label.startswith("subdirectory") else "book"
                    outdir_existed = self.outdir.exists()
                    proc = self.img2pdf(name=name)
                    self.assert_failure(proc, message.format(**{"in": self.indir, "out": self.outdir}),
                                        name=name + ".pdf")
                    if not message.startswith("failed to write pdf"):
                        self.assertEqual(self.outdir.exists(), outdir_existed)
                    self.assertEqual(list(self.tmp.glob("out/**/*.pdf")),
                                     [self.outdir / "book.pdf"] if label == "name taken by a directory" else [])
                finally:
                    self.tearDown()
        self.setUp()

    def test_bar_is_left_as_drawn_when_a_run_fails_early(self):
        self.put("a.png", b"not an image")
        self.put("b.png", imggen.png(4, 4))
        proc = self.img2pdf()
        self.assert_failure(proc, f"failed to add image {self.indir}/a.png: image: unknown format")
        self.assertFalse(proc.stderr.endswith(b"\n"))
        self.assertNotIn(b" 100% |", proc.stderr)

    def test_empty_directory_draws_a_complete_bar_once(self):
        proc = self.img2pdf()
        self.assert_failure(proc, "no valid images found in input_dir")
        self.assertTrue(proc.stderr.startswith(b"\rConverting Images   0% |"), proc.stderr)
        self.assertTrue(proc.stderr.endswith(b"(0/0, 0 it/hr) [0s:0s]\n"), proc.stderr)
        self.assertFalse(self.outdir.exists())


class StreamingTest(Img2PdfCase):
    """The document is written as it is made: files refused on their opening stop the run
    before anything is created; files refused later, while the document is written, leave
    no output file and no directory made for it; hostile files cost neither time nor
    memory beyond what their pixels need."""

    def good_png(self):
        return imggen.png(4, 4)

    def late_refusals(self):
        good_gif = imggen.gif(8, 8, colors=4)
        return [  # name, data, message
            ("no IEND", imggen.png(4, 4, end=False), "EOF"),
            ("alpha data that does not inflate", imggen.png(4, 4, 6, idat=b"\x12\x34" + bytes(30)),
             "incorrect header check"),
            ("alpha data short", imggen.png(4, 4, 6, idat=imggen.zlib.compress(bytes(30))),
             "png: invalid format: not enough image data"),
            ("alpha checksum", imggen.png(4, 4, 6, idat=imggen.zlib.compress(bytes(68))[:-1] + b"\x00"),
             "incorrect data check"),
            ("gif frame data cut", good_gif[:len(good_gif) - 6], "gif: Failed to read from given file"),
        ]

    def test_late_refusals_leave_nothing_behind(self):
        for label, data, cause in self.late_refusals():
            for outdir_exists in (False, True):
                with self.subTest(label, outdir_exists=outdir_exists):
                    self.fresh()
                    self.put("a.png", self.good_png())
                    self.put("b.png", data)
                    self.put("c.png", self.good_png())
                    if outdir_exists:
                        self.outdir.mkdir()
                        (self.outdir / "book.pdf").write_bytes(b"earlier")
                    else:
                        self.outdir = self.tmp / "made" / "for" / "it"
                    proc = self.img2pdf()
                    self.assert_failure(proc, f"failed to add image {self.indir}/b.png: {cause}")
                    # The bar stands at the refused entry: not finished, its line not ended.
                    self.assertNotIn(b" 100% |", proc.stderr)
                    self.assertFalse(proc.stderr.endswith(b"\n"))
                    if outdir_exists:
                        self.assertEqual(sorted(p.name for p in self.outdir.iterdir()), ["book.pdf"])
                        self.assertEqual((self.outdir / "book.pdf").read_bytes(), b"earlier")
                    else:
                        self.assertFalse((self.tmp / "made").exists())

    def test_only_regular_files_are_opened(self):
        cases = [  # name, make the entry
            ("fifo", lambda path: os.mkfifo(path)),
            ("link to a device", lambda path: os.symlink("/dev/zero", path)),
        ]
        for label, make in cases:
            with self.subTest(label):
                self.fresh()
                self.put("a.png", self.good_png())
                make(self.indir / "x.png")
                proc = run("img2pdf", "-d", self.indir, "-o", self.outdir, "-f", "book", timeout=60)
                self.assert_failure(proc, f"failed to add image {self.indir}/x.png: "
                                          f"open {self.indir}/x.png: not a regular file")
                self.assertFalse(self.outdir.exists())

    def test_huge_files_are_judged_by_their_opening(self):
        jpeg = imggen.jpeg(8, 8)
        cases = [  # size, head, message
            (100 << 30, jpeg, "image: file too large: 107374182400 bytes, more than a PDF can hold"),
            (5 << 30, b"\xff\xd8", "invalid JPEG format: missing 0xff marker start"),
            (3 << 30, b"", "image: unknown format"),
        ]
        for size, head, message in cases:
            with self.subTest(size=size):
                self.fresh()
                imggen.sparse_file(self.indir / "x.jpg", size, head)
                proc = run("img2pdf", "-d", self.indir, "-o", self.outdir, "-f", "book", timeout=60)
                self.assert_failure(proc, f"failed to add image {self.indir}/x.jpg: {message}")

    def test_gif_of_20000_by_20000_pixels(self):
        self.put("big.png", imggen.gif_one_colour(20000, 20000))
        pdf = self.assert_success(self.img2pdf(), readers=False)
        qpdf_check(pdf)
        self.assertEqual([row[1:] for row in imggen.images_of(pdf)], [("image", 20000, 20000, "index", 2, "image")])
        self.assertLess(pdf.stat().st_size, 2 << 20)

    def test_gif_of_65535_by_65535_pixels_is_read_row_by_row(self):
        # Its data ends after 300 rows: a reader that made room for every pixel first
        # would run out of memory before it got there.
        self.put("a.png", self.good_png())
        self.put("big.png", imggen.gif_one_colour(65535, 65535, rows=300))
        proc = self.img2pdf()
        self.assert_failure(proc, f"failed to add image {self.indir}/big.png: gif: Failed to read from given file")
        self.assertFalse(self.outdir.exists())

    def test_alpha_png_with_8_gib_of_image_data_is_read_to_its_last_row_only(self):
        # One RGBA pixel in a stored block, then empty blocks past the allowance, then
        # holes (not valid data) in four image data chunks of 2 GiB each. (A file of 10 GiB
        # is refused at once: more than a PDF can hold.)
        row = b"\x00\x10\x20\x30\x40"
        start = b"\x78\x01\x00\x05\x00\xfa\xff" + row + b"\x02\x08\x20\x80\x00" * 40000
        chunk_length = (2 << 30) - 16
        pieces, offset = [], 33
        for index in range(4):
            head = imggen.struct.pack(">I", chunk_length) + b"IDAT"
            pieces.append((offset, head + (start if index == 0 else b"")))
            offset += 8 + chunk_length + 4
        pieces.append((offset, imggen.chunk(b"IEND")))
        ihdr = imggen.png(1, 1, 6)[:33]
        imggen.sparse_file(self.indir / "a.png", offset + 12, ihdr, pieces)
        pdf = self.assert_success(run("img2pdf", "-d", self.indir, "-o", self.outdir, "-f", "book", timeout=120))
        self.assertEqual([row[1:] for row in imggen.images_of(pdf)],
                         [("image", 1, 1, "rgb", 8, "image"), ("smask", 1, 1, "gray", 8, "image")])


class ChangedImageTest(Img2PdfCase):
    """An image that changes after its check, before or while its bytes are taken, fails
    the run as any image refused late does; one replaced once it was opened for its page is
    embedded as it was checked. The change is made from inside the run (change_file.c,
    preloaded), at the same point every time."""

    def img2pdf_changing(self, path, when, change):
        return run("img2pdf", "-d", self.indir, "-o", self.outdir, "-f", "book", env=changing_env(path, when, change))

    def test_changed_images_fail_the_run_and_leave_nothing(self):
        jpeg = imggen.jpeg(64, 48)
        png = imggen.png(16, 16)
        # Stored deflate blocks: four reads of the image data at least.
        alpha = imggen.png(256, 256, 6, idat=zlib.compress((b"\x00" + bytes(1024)) * 256, 0))
        gif = imggen.imagemagick("-seed", "1", "-size", "160x160", "xc:", "+noise", "Random", "-colors", "256",
                                 "gif:-")
        self.assertGreater(len(gif), 16 << 10)
        other = imggen.jpeg(20, 20)
        cases = [  # name, image, when, change
            ("jpeg cut between its check and its page", "b.jpg", jpeg, "open", f"cut:{len(jpeg) // 2}"),
            ("jpeg grown between its check and its page", "b.jpg", jpeg, "open", "grow"),
            ("jpeg replaced between its check and its page", "b.jpg", jpeg, "open", "replace:{other}"),
            ("jpeg cut before its copy", "b.jpg", jpeg, "copy", f"cut:{len(jpeg) // 2}"),
            ("jpeg grown before its copy", "b.jpg", jpeg, "copy", "grow"),
            ("jpeg written in place before its copy", "b.jpg", jpeg, "copy", "rewrite"),
            ("png cut before its copy", "b.png", png, "copy", "cut:60"),
            ("alpha png cut while it is inflated", "b.png", alpha, "read:5", "cut:100000"),
            ("gif cut while it is decoded", "b.gif.png", gif, "read:7", "cut:6000"),
        ]
        for label, name, data, when, change in cases:
            with self.subTest(label):
                self.fresh()
                self.outdir = self.tmp / "made" / "for" / "it"
                self.put("a.png", png)
                target = self.put(name, data)
                self.put("c.png", png)
                (self.tmp / "other.jpg").write_bytes(other)
                proc = self.img2pdf_changing(target, when, change.format(other=self.tmp / "other.jpg"))
                self.assert_failure(proc, f"failed to add image {target}: image: file changed while it was read")
                self.assertNotIn(b" 100% |", proc.stderr)
                self.assertFalse((self.tmp / "made").exists())

    def test_image_replaced_once_opened_for_its_page_is_embedded_as_checked(self):
        jpeg = imggen.jpeg(64, 48)
        target = self.put("b.jpg", jpeg)
        (self.tmp / "other.jpg").write_bytes(imggen.jpeg(20, 20))
        pdf = self.assert_success(self.img2pdf_changing(target, "copy", f"replace:{self.tmp / 'other.jpg'}"))
        self.assertIn(jpeg, pdf.read_bytes())
        self.assertNotEqual(target.read_bytes(), jpeg)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
