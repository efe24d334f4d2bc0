"""The documents merge and split make of every corpus PDF stay what they were: the same
pages, text, outlines, named destinations, form fields and annotations (see documents.py),
however the files are serialised. The expected summaries were taken from the tool as built
from commit d6a852d, whose files libqpdf's writer wrote; an intended change of what the
documents hold is recorded by running this file with --update (KEST naming the tool).

Each corpus PDF is merged after a small base file, and split by single pages and by
bookmarks; a run that fails records that it failed."""

import json
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from documents import summary
from kesttest import CORPUS, CORPUS_SAMPLE, DATA, run

sys.path.insert(0, str(DATA / "pdf"))
import pdfgen  # noqa: E402

PDFS = sorted((CORPUS / "pdf").glob("*.pdf"))
EXPECTED = DATA / "pdf" / "corpus-documents.json"


def outcome(proc, out):
    """The summaries of the files a run wrote (by name), or "failed" (the messages are the
    other tests' business)."""
    if proc.returncode != 0:
        return "failed"
    return {p.name: summary(p) for p in sorted(Path(out).iterdir())}


def documents(pdf, base, scratch):
    """What merge and split make of one corpus PDF."""
    result = {}
    for job, args in (("merge", ["merge", "-i", base, "-i", pdf, "-d", "{out}", "-o", "merged.pdf"]),
                      ("split 1", ["split", "-i", pdf, "-o", "{out}", "-s", "1"]),
                      ("split 0", ["split", "-i", pdf, "-o", "{out}", "-s", "0"])):
        out = Path(scratch) / (pdf.stem + "-" + job.replace(" ", ""))
        proc = run(*[str(out) if a == "{out}" else a for a in args])
        result[job] = outcome(proc, out)
    return result


def all_documents(pdfs):
    with tempfile.TemporaryDirectory(prefix="kest-documents-") as scratch:
        base = pdfgen.make_pdf(Path(scratch) / "base.pdf", ["Base"], outline=[("Base", 0, [])])
        with ThreadPoolExecutor(4) as pool:
            return dict(zip((p.name for p in pdfs), pool.map(lambda p: documents(p, base, scratch), pdfs)))


@unittest.skipUnless(EXPECTED.is_file(), "no expected summaries")
class CorpusDocuments(unittest.TestCase):
    maxDiff = None

    def test_merge_and_split_make_the_same_documents(self):
        expected = json.loads(EXPECTED.read_text())
        pdfs = [p for p in PDFS if p.name in expected]
        self.assertGreater(len(pdfs), 80, "the corpus is there")
        pdfs = pdfs[::CORPUS_SAMPLE]
        for name, made in all_documents(pdfs).items():
            for job in made:
                with self.subTest(file=name, job=job):
                    self.assertEqual(made[job], expected[name][job])


if __name__ == "__main__":
    if sys.argv[1:] == ["--update"]:
        made = all_documents(PDFS)
        EXPECTED.write_text("{\n" + ",\n".join(json.dumps(name, ensure_ascii=False) + ": " + json.dumps(
            made[name], sort_keys=True, ensure_ascii=False, separators=(",", ":")) for name in sorted(made)) + "\n}\n")
        print("wrote", EXPECTED)
    else:
        unittest.main()
