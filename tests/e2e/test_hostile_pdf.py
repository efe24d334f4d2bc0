"""kest merge and split on PDFs made the way an attacker would make them: deep and long
structures, loops, pages referred to again and again, counts and versions at the edge of
the integer range. Each gives files the readers accept, or a clear error and status 1;
never a crash, and never a file left behind by a failed run."""

import os
import resource
import shutil
import sys
import unittest

from kesttest import DATA, SANITIZED, Pdf, TempDirTestCase, page_count, qpdf_check, run

sys.path.insert(0, str(DATA / "pdf"))
import hostile  # noqa: E402
import pdfgen  # noqa: E402

DONE = "✨ Processing complete!\n"


class HostileCase(TempDirTestCase):
    def setUp(self):
        super().setUp()
        pdfgen.make_pdf(self.tmp / "small.pdf", ["Small"])

    def fixture(self, name, make, *args, **kwargs):
        return os.path.basename(make(str(self.tmp / name), *args, **kwargs))

    def run_in_tmp(self, *args, limits=None):
        shutil.rmtree(self.tmp / "out", ignore_errors=True)
        return run(*args, cwd=self.tmp, limits=limits)

    def merge(self, *inputs, limits=None):
        return self.run_in_tmp("merge", "-i", ",".join(inputs), "-d", "out", "-o", "merged.pdf", limits=limits)

    def split(self, name, span, limits=None):
        return self.run_in_tmp("split", "-i", name, "-o", "out", "-s", str(span), limits=limits)

    def outputs(self):
        out = self.tmp / "out"
        return sorted(os.listdir(out)) if out.exists() else []

    def assertWorked(self, proc, files):
        """Status 0, the completion line last, exactly `files` written and each one sound."""
        out = proc.stdout.decode()
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), out)
        self.assertTrue(out.endswith(DONE), out)
        self.assertEqual(self.outputs(), sorted(files))
        for name in files:
            qpdf_check(self.tmp / "out" / name)

    def assertRefused(self, proc, message):
        """Status 1, the failure line last, and no file written."""
        out = proc.stdout.decode()
        self.assertEqual((proc.returncode, proc.stderr), (1, b""), out)
        self.assertTrue(out.endswith(f"Task failed: {message}\n"), out)
        self.assertEqual(self.outputs(), [])


class DeepStructures(HostileCase):
    """Structures far deeper than a walk by recursion could follow on an 8 MiB stack: each
    used to crash merge or split with a segmentation fault. Levels of nesting inside each
    object keep the files small (tens of kilobytes for 60,000 levels)."""

    def test_chains_off_a_page_and_a_font(self):
        chain = self.fixture("chain.pdf", hostile.page_chain, 3000, nesting=20)
        self.assertWorked(self.merge("small.pdf", chain), ["merged.pdf"])
        self.assertEqual(page_count(self.tmp / "out" / "merged.pdf"), 2)
        self.assertWorked(self.split(chain, 1), ["chain_1.pdf"])
        font = self.fixture("font.pdf", hostile.font_chain, 3000, nesting=20)
        self.assertWorked(self.merge("small.pdf", font), ["merged.pdf"])
        self.assertWorked(self.split(font, 1), ["font_1.pdf", "font_2.pdf"])

    def test_deep_outline_and_name_tree(self):
        outline = self.fixture("outline.pdf", hostile.deep_outline, 6000, direct=10)
        self.assertWorked(self.merge("small.pdf", outline), ["merged.pdf"])
        pdf = Pdf(self.tmp / "out" / "merged.pdf")
        file_entry = pdf.get(pdf.get(pdf.root["/Outlines"])["/Last"])
        self.assertEqual((Pdf.text(file_entry["/Title"]), file_entry["/Count"]), ("outline.pdf", 2))
        self.assertWorked(self.split(outline, 0), ["Level_0.pdf"])
        names = self.fixture("names.pdf", hostile.deep_name_tree, 6000, direct=10)
        self.assertWorked(self.merge("small.pdf", names), ["merged.pdf"])
        self.assertIn("deep", Pdf(self.tmp / "out" / "merged.pdf").names())
        self.assertWorked(self.split(names, 0), ["Deep.pdf"])

    def test_fonts_that_refer_to_a_page(self):
        # Through the page's parent, which merge replaces, a font leads back to itself. Each
        # description of such a font used to run in circles until its budget gave out: the
        # fonts all stayed apart, and 500 pages took two minutes.
        name = self.fixture("fonts.pdf", hostile.fonts_to_page, 300)
        for inputs in (("small.pdf", name), (name, "small.pdf")):
            with self.subTest(inputs=inputs):
                self.assertWorked(self.merge(*inputs), ["merged.pdf"])
                pdf = Pdf(self.tmp / "out" / "merged.pdf")
                pages = [pdf.get(page) for page in pdf.page_refs()]
                fonts = {page["/Resources"]["/Font"]["/F1"] for page in pages if "/Resources" in page}
                # Alike as they are, each font meets itself in another place of the page
                # tree, which a description cannot tell from the others' cheaply: all 300
                # stay apart, and the pages they lead through are described a few times only.
                self.assertEqual((len(pages), len(fonts)), (301, 300))

    def test_page_tree_as_deep_as_accepted_and_one_level_more(self):
        deepest = self.fixture("deepest.pdf", hostile.deep_page_tree, 10000)
        self.assertWorked(self.merge("small.pdf", deepest), ["merged.pdf"])
        self.assertWorked(self.split(deepest, 1), ["deepest_1.pdf"])
        too_deep = self.fixture("toodeep.pdf", hostile.deep_page_tree, 10001)
        message = "kestpdf: page tree nested deeper than 10000 levels"
        self.assertRefused(self.merge("small.pdf", too_deep), "failed to merge pdfs: " + message)
        self.assertRefused(self.merge(too_deep, "small.pdf"), "failed to merge pdfs: " + message)
        self.assertRefused(self.split(too_deep, 1), "failed to split pdf: " + message)

    def test_objects_nested_far_too_deep_for_a_recursive_copy(self):
        # 700 objects, each 400 arrays deep: more than 250,000 levels for a recursive copier.
        # Neither merge nor split copies: they write the objects where they are, without
        # recursion.
        chain = self.fixture("toonested.pdf", hostile.page_chain, 700, nesting=400)
        self.assertWorked(self.merge("small.pdf", chain), ["merged.pdf"])
        self.assertEqual(page_count(self.tmp / "out" / "merged.pdf"), 2)
        self.assertWorked(self.split(chain, 1), ["toonested_1.pdf"])
        self.assertEqual(page_count(self.tmp / "out" / "toonested_1.pdf"), 1)


@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
class MemoryRunningOut(HostileCase):
    """A few kilobytes that hold an array of three million numbers: under a limit of 250 MB
    of address space, memory runs out while the array is read. The run says so and writes
    nothing; the library's habit of reading such an object as null never makes it a success."""

    LIMIT = {resource.RLIMIT_AS: 250 << 20}

    def test_merge_and_split_fail_cleanly(self):
        huge = self.fixture("huge.pdf", hostile.huge_array, 3000000)
        for proc, lead in ((self.merge("small.pdf", huge, limits=self.LIMIT), "failed to merge pdfs: "),
                           (self.merge(huge, "small.pdf", limits=self.LIMIT), "failed to merge pdfs: "),
                           (self.split(huge, 1, limits=self.LIMIT), "failed to split pdf: ")):
            out = proc.stdout.decode()
            self.assertEqual((proc.returncode, proc.stderr), (1, b""), out)
            self.assertRegex(out.rsplit("\n", 2)[-2], "Task failed: " + lead + "(kestpdf: object 1 0 cannot be read: )?out of memory$")
            self.assertEqual(self.outputs(), [])

    def test_threads_need_little_address_space(self):
        # Merge starts three threads besides the spinner's; with the C library's memory arenas
        # (64 MB of address space for each thread that allocates), they fit a limit of 350 MB.
        limit = {resource.RLIMIT_AS: 350 << 20}
        deep = self.fixture("deep.pdf", hostile.deep_page_tree, 10000)
        self.assertWorked(self.merge("small.pdf", deep, "small.pdf", limits=limit), ["merged.pdf"])
        self.assertWorked(self.split(deep, 1, limits=limit), ["deep_1.pdf"])


class PagesOutOfProportion(HostileCase):
    def test_one_page_referred_to_400000_times(self):
        name = self.fixture("again.pdf", hostile.repeated_page, 400000)
        size = (self.tmp / name).stat().st_size
        self.assertLess(size, 10000)
        message = f"kestpdf: page tree holds 400000 pages, more than a file of {size} bytes can hold"
        self.assertRefused(self.merge("small.pdf", name), "failed to merge pdfs: " + message)
        self.assertRefused(self.split(name, 1), "failed to split pdf: " + message)

    def test_a_page_that_is_no_dictionary(self):
        # libqpdf takes it for a page and would write out a file no reader accepts.
        for kind, type_name in (("stream", "stream"), ("integer", "integer"), ("missing", "null")):
            name = self.fixture(f"{kind}.pdf", hostile.page_not_a_dictionary, kind)
            message = f"kestpdf: page tree lists an object of type {type_name} as a page"
            with self.subTest(kind=kind):
                self.assertRefused(self.merge("small.pdf", name), "failed to merge pdfs: " + message)
                self.assertRefused(self.merge(name, "small.pdf"), "failed to merge pdfs: " + message)
                self.assertRefused(self.split(name, 1), "failed to split pdf: " + message)


class Loops(HostileCase):
    def test_loops_end_cleanly(self):
        for kind in ("parent", "outline", "names", "field"):
            name = self.fixture(f"loop-{kind}.pdf", hostile.loops, kind)
            with self.subTest(kind=kind):
                self.assertWorked(self.merge("small.pdf", name), ["merged.pdf"])
                self.assertWorked(self.merge(name, "small.pdf"), ["merged.pdf"])
                self.assertWorked(self.split(name, 1), [f"loop-{kind}_1.pdf", f"loop-{kind}_2.pdf"])
        self.assertWorked(self.split("loop-outline.pdf", 0), ["A.pdf", "B.pdf"])
        # A bookmark whose named destination names itself leads to no page.
        self.assertRefused(self.split("loop-names.pdf", 0), "failed to split pdf: kestpdf: page not found")

    def test_a_page_tree_that_lists_itself(self):
        name = self.fixture("loop-kids.pdf", hostile.loops, "kids")
        message = "loop-kids.pdf (object 5 0): Loop detected in /Pages structure (getAllPages)"
        self.assertRefused(self.merge("small.pdf", name), "failed to merge pdfs: " + message)
        self.assertRefused(self.split(name, 1), "failed to split pdf: " + message)


class IntegerEdges(HostileCase):
    def test_outline_counts_at_the_largest_integer(self):
        top = 9223372036854775807
        name = self.fixture("counts.pdf", hostile.outline, [("A", 0, top), ("B", 0, top)], count=top)
        self.assertWorked(self.merge("small.pdf", name), ["merged.pdf"])
        pdf = Pdf(self.tmp / "out" / "merged.pdf")
        self.assertEqual(pdf.get(pdf.root["/Outlines"])["/Count"], top)
        self.assertEqual([count for _, count, _, _ in pdf.outline()], [None, top])

    def test_a_header_version_past_the_integer_range(self):
        (self.tmp / "huge.pdf").write_bytes((self.tmp / "small.pdf").read_bytes().replace(
            b"%PDF-1.4", b"%PDF-2147483648.0", 1))
        # As the base, the version is 2.0 or later: written as 2.0, or refused by the writer
        # (libqpdf's cannot take such a number), but never a crash.
        proc = self.merge("huge.pdf", "small.pdf")
        if proc.returncode == 0:
            self.assertWorked(proc, ["merged.pdf"])
            self.assertTrue((self.tmp / "out" / "merged.pdf").read_bytes().startswith(b"%PDF-2.0\n"))
        else:
            self.assertRefused(proc, proc.stdout.decode().rpartition("Task failed: ")[2][:-1])
        self.assertRefused(self.merge("small.pdf", "huge.pdf"),
                           "failed to merge pdfs: kestpdf: PDF 2.0 unsupported for this operation")
        self.assertWorked(self.split("huge.pdf", 1), ["huge_1.pdf"])


if __name__ == "__main__":
    unittest.main()
