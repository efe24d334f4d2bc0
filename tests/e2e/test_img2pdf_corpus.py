"""kest img2pdf on the real-world image corpus: every file is either embedded as
its expectation says or refused with its reason, never a crash. Refused files run
one to a directory (a refusal ends the run); accepted files run together, one page
each, checked by the PDF readers and, where small enough, rendered and compared
with the source."""

import re
import shutil
import subprocess
import sys
import unittest

from kesttest import CORPUS, DATA, TempDirTestCase, mutool_check, pdfinfo, qpdf_check, read_ppm, run

sys.path.insert(0, str(DATA / "images"))
import imggen  # noqa: E402

IMAGES = CORPUS / "images"
START = "\U0001F680 Converting images in {} to corpus.pdf...\n"


def expectations():
    """(path, outcome, details) from the expectations file."""
    rows = []
    for line in (DATA / "images" / "corpus-expectations.tsv").read_text().splitlines():
        if line and not line.startswith("#"):
            fields = line.split("\t")
            rows.append((fields[0], fields[1], fields[2] if len(fields) > 2 else ""))
    return rows


def tried_name(path):
    """A name img2pdf tries: the file's own when its extension is one it takes."""
    name = path.split("/")[-1]
    return name if name.lower().endswith((".png", ".jpg", ".jpeg")) else name + ".png"


def image_dictionaries(pdf):
    """The page images' dictionaries in page order (soft masks left out)."""
    raw = pdf.read_bytes()
    masks = set(re.findall(rb"/SMask (\d+) 0 R", raw))
    found = re.findall(rb"\n(\d+) 0 obj\n<< (/Type /XObject /Subtype /Image [^\n]*)>>\nstream", raw)
    return [dictionary.decode() for number, dictionary in found if number not in masks]


@unittest.skipUnless(IMAGES.is_dir(), "corpus not available")
class CorpusTest(TempDirTestCase):
    def test_expectations_cover_the_corpus(self):
        listed = sorted(path for path, _, _ in expectations())
        present = sorted(f"{p.parent.name}/{p.name}" for p in IMAGES.glob("*/*") if p.is_file())
        self.assertEqual(listed, present)

    def test_refused_files_each_give_their_reason(self):
        for path, outcome, _ in expectations():
            if outcome == "ok":
                continue
            with self.subTest(path):
                indir = self.tmp / path.replace("/", "_")
                indir.mkdir()
                name = tried_name(path)
                shutil.copy(IMAGES / path, indir / name)
                proc = run("img2pdf", "-d", indir, "-o", indir / "out", "-f", "corpus")
                self.assertEqual(proc.returncode, 1, proc.stderr[-300:])
                self.assertEqual(proc.stdout.decode(),
                                 START.format(indir) + f"Task failed: failed to add image {indir}/{name}: {outcome}\n")
                self.assertFalse((indir / "out").exists())

    def test_accepted_files_become_one_page_each(self):
        accepted = [(path, details) for path, outcome, details in expectations() if outcome == "ok"]
        # Files whose data readers warn about go in a run of their own.
        for batch in ([a for a in accepted if "data-warnings" not in a[1]],
                      [a for a in accepted if "data-warnings" in a[1]]):
            with self.subTest(warnings="data-warnings" in batch[0][1]):
                indir = self.tmp / ("warnings" if "data-warnings" in batch[0][1] else "clean")
                indir.mkdir()
                for index, (path, _) in enumerate(batch):
                    shutil.copy(IMAGES / path, indir / f"{index:03d}-{tried_name(path)}")
                proc = run("img2pdf", "-d", indir, "-o", indir / "out", "-f", "corpus")
                self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))
                pdf = indir / "out" / "corpus.pdf"
                self.assertEqual(pdfinfo(pdf)["Pages"], str(len(batch)))
                self.check_images(pdf, batch)
                if "data-warnings" in batch[0][1]:
                    self.check_only_data_warnings(pdf)
                else:
                    qpdf_check(pdf)
                    mutool_check(pdf)
                    self.compare_small_pages(pdf, batch)

    def check_images(self, pdf, batch):
        rows = imggen.images_of(pdf)
        got = []
        for page, kind, width, height, colour, bpc, _ in rows:
            if kind == "smask":
                got[-1] += " smask"
            else:
                got.append(f"{width}x{height} {colour} {bpc}")
        dictionaries = image_dictionaries(pdf)
        for index, dictionary in enumerate(dictionaries):
            mask = re.search(r"/Mask (\[[0-9 ]+\])", dictionary)
            if mask:
                got[index] += f" mask={mask.group(1)}"
        expected = [details.replace(" data-warnings", "") for _, details in batch]
        self.assertEqual(got, expected)

    def check_only_data_warnings(self, pdf):
        proc = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
        self.assertIn(proc.returncode, (0, 3))
        for line in proc.stderr.splitlines():
            if line.startswith("WARNING"):
                self.assertRegex(line, r"error decoding stream data for object \d+ 0|"
                                       r"stream will be re-processed without filtering")

    def compare_small_pages(self, pdf, batch):
        """Pages of PNG and GIF images up to 64 pixels a side, rendered at a size that
        gives each image pixel several device pixels, sampled at the pixels' centres,
        against ImageMagick's reading of the source (colour chunks removed, laid on white)."""
        chosen = []
        for page, (path, details) in enumerate(batch, start=1):
            width, height = map(int, details.split()[0].split("x"))
            # tm3n3p02 has partly transparent palette entries, which the page leaves opaque;
            # the reference decoder refuses the broken x* files (checksum, no image data).
            if (path.endswith((".png", ".gif")) and max(width, height) <= 64 and "tm3n3p02" not in path
                    and not path.startswith("png/x")):
                chosen.append((page, path, width, height, 1 if "smask" in details else 0))
        sources = imggen.decode_many([(IMAGES / path).read_bytes() for _, path, *_ in chosen], self.tmp)
        # Pages are 595 x 842 points; 36 dpi gives at least 4.6 device pixels per image pixel.
        pages = [page for page, *_ in chosen]
        for first in pages:  # one renderer run per stretch of consecutive pages
            if first - 1 not in pages:
                last = first
                while last + 1 in pages:
                    last += 1
                subprocess.run(["pdftoppm", "-r", "36", "-f", str(first), "-l", str(last), str(pdf),
                                str(self.tmp / "page")], check=True)
        digits = len(str(len(batch)))
        for (page, path, width, height, tolerance), (w, h, expected) in zip(chosen, sources):
            with self.subTest(path):
                self.assertEqual((w, h), (width, height))
                pw, ph, _, pixels = read_ppm((self.tmp / f"page-{page:0{digits}d}.ppm").read_bytes())
                cells = bytearray()
                for y in range(height):
                    row = int((y + 0.5) * ph / height) * pw
                    for x in range(width):
                        i = (row + int((x + 0.5) * pw / width)) * 3
                        cells += pixels[i:i + 3]
                # Blending with a soft mask may round one level off.
                self.assertLessEqual(imggen.difference(bytes(cells), expected)[0], tolerance)


if __name__ == "__main__":
    unittest.main()
