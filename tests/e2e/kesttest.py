"""Shared helpers of the end-to-end tests: run the built tool, make scratch
folders, and ask real PDF readers what they think of a file."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("KEST_SOURCE_DIR", Path(__file__).resolve().parents[2]))
KEST = os.environ.get("KEST", str(SOURCE_DIR / "build" / "test" / "kest"))
# The command that runs a cross-built tool (wine for kest.exe), or nothing.
EMULATOR = os.environ.get("KEST_EMULATOR", "").split()
CORPUS = Path(os.environ.get("KEST_CORPUS", SOURCE_DIR.parent / "shared" / "corpus"))
DATA = SOURCE_DIR / "tests" / "data"
# A tool built with AddressSanitizer: several times slower, and blind to address-space limits.
# It calls the sanitizer's start-up, whose name is in its symbol table (the sanitizer itself,
# with its messages, is in a shared library).
SANITIZED = Path(KEST).is_file() and b"__asan_init" in Path(KEST).read_bytes()
# Under the sanitizers every CORPUS_SAMPLE-th file of the corpus stands for the rest (the
# normal build runs them all: 1).
CORPUS_SAMPLE = int(os.environ.get("KEST_CORPUS_SAMPLE", "0")) or (4 if SANITIZED else 1)
# ImageMagick by its own name: another `convert` may stand first on the PATH.
IMAGEMAGICK = shutil.which("convert-im6.q16") or "/usr/bin/convert"


def clean_env(**overrides):
    """The environment of a run: the caller's, without what changes the tool's output."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("NO_COLOR", "TERM", "BASH_COMP_DEBUG_FILE", "KEST_COMPLETION_DESCRIPTIONS")
           and not k.startswith(("ASAN_", "UBSAN_")) or k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}
    env.update(overrides)
    return env


def run(*args, cwd=None, env=None, stdin=subprocess.DEVNULL, timeout=600, limits=None):
    """Runs kest with the arguments; returns the CompletedProcess with bytes. `limits` maps
    resource limits (resource.RLIMIT_AS, ...) to the value the run gets."""
    def limit():
        import resource
        for which, value in (limits or {}).items():
            resource.setrlimit(which, (value, value))

    return subprocess.run([*EMULATOR, KEST, *map(str, args)], cwd=cwd, env=env or clean_env(),
                          stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, preexec_fn=limit if limits else None)


_change_library = None


def changing_env(path, when, change, opening=2):
    """The environment of a run in which `path` changes at a chosen moment, from inside the
    run (tests/e2e/change_file.c, preloaded: see there for `when`, `change` and `opening`).
    Skips the test when no C compiler can build the library."""
    global _change_library
    if _change_library is None:
        compiler = shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            raise unittest.SkipTest("no C compiler for the preloaded library")
        build = Path(tempfile.mkdtemp(prefix="kest-e2e-change-"))
        _change_library = build / "change_file.so"
        subprocess.run([compiler, "-shared", "-fPIC", "-o", _change_library,
                        SOURCE_DIR / "tests" / "e2e" / "change_file.c", "-ldl"], check=True)
    asan = os.environ.get("ASAN_OPTIONS")
    # The sanitizer runtime need not come first: the library only passes calls on.
    return clean_env(LD_PRELOAD=str(_change_library), KEST_CHANGE_PATH=str(path), KEST_CHANGE_AT=when,
                     KEST_CHANGE_DO=change, KEST_CHANGE_OPENING=str(opening),
                     ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")


def tool(*args, check=True, **kwargs):
    """Runs another program and returns its standard output as text."""
    proc = subprocess.run(list(map(str, args)), stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
    return proc.stdout.decode("utf-8", errors="replace")


def qpdf_check(path):
    """qpdf --check must pass without warnings (exit 0)."""
    return tool("qpdf", "--check", path)


def pdfinfo(path):
    """pdfinfo's fields as a dict."""
    out = tool("pdfinfo", path)
    return {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in out.splitlines())}


def page_count(path):
    return int(pdfinfo(path)["Pages"])


def pages_of(path):
    """The number of pages as qpdf finds them by walking the page tree (as kest does)."""
    return len(json.loads(tool("qpdf", "--json", "--json-key=pages", path, check=False))["pages"])


def pdftotext(path, first=None, last=None):
    args = ["pdftotext", "-layout"]
    if first:
        args += ["-f", str(first)]
    if last:
        args += ["-l", str(last)]
    return tool(*args, path, "-")


def page_contents_raw(path):
    """The stored (still encoded, decrypted) bytes of each page's first content stream, and
    that stream's /Filter, page by page."""
    pages = json.loads(tool("qpdf", "--json", "--json-key=pages", path))["pages"]
    result = []
    for page in pages:
        number = page["contents"][0].split()[0]
        raw = subprocess.run(["qpdf", f"--show-object={number}", "--raw-stream-data", str(path)],
                             stdout=subprocess.PIPE, check=True).stdout
        dictionary = tool("qpdf", f"--show-object={number}", path)
        result.append((raw, re.search(r"/Filter (\[[^]]*\]|/\w+)", dictionary).group(1)))
    return result


def mutool_check(path):
    """mutool must read every page without complaint."""
    proc = subprocess.run(["mutool", "info", str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0 or b"error" in proc.stderr.lower():
        raise AssertionError(f"mutool info {path}: {proc.stderr.decode(errors='replace')}")
    proc = subprocess.run(["mutool", "draw", "-o", os.devnull, "-F", "ppm", str(path)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0 or b"error" in proc.stderr.lower():
        raise AssertionError(f"mutool draw {path}: {proc.stderr.decode(errors='replace')}")


def mutool_outline(path):
    """The outline as MuPDF reads it: (depth, title, page number or None) of every entry, in
    order. MuPDF looks a named destination up in the catalog's old /Dests dictionary alone
    when the document has one."""
    entries = []
    for line in tool("mutool", "show", path, "outline").splitlines():
        *marks, title, target = line.split("\t")
        page = re.match(r"#page=(\d+)", target)
        entries.append((len(marks) - 1, title.strip('"'), int(page.group(1)) if page else None))
    return entries


# The busy spinner's frames, and its output: redraws after carriage returns, each the
# frame, the task name in cyan and the elapsed time, the last one ended by a line feed.
FRAMES = "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏"


def spinner_pattern(task):
    """A compiled pattern for the spinner's whole output while `task` runs."""
    return re.compile("(\r*[" + FRAMES + "] \x1b\\[36m" + re.escape(task) +
                      "\x1b\\[0m  \\[\\d+s\\] \x1b\\[0m\r*)+\n")


def assert_encryption_kept(test, source, merged, revision, method=None):
    """`merged` (a merge whose first input was `source`) is encrypted as `source` is: the
    revision, the stream method where one is given, the same permissions, and in PDF 1.7
    the extension level that AES-256 needs (3 for revision 5, 8 for revision 6)."""
    shown = tool("qpdf", "--show-encryption", merged)
    test.assertIn(f"R = {revision}\n", shown)
    if method:
        test.assertIn(f"stream encryption method: {method}\n", shown)

    def permissions(text):
        return [line for line in text.splitlines() if line.startswith("P = ")]

    test.assertEqual(permissions(shown), permissions(tool("qpdf", "--show-encryption", source, check=False)))
    pdf = Pdf(merged)
    test.assertEqual(pdf.version, "1.7")
    level = pdf.get(pdf.get(pdf.root.get("/Extensions", {})).get("/ADBE", {})).get("/ExtensionLevel", 0)
    test.assertEqual(level, {5: 3, 6: 8}.get(revision, 0))


class Pdf:
    """A written PDF's objects as qpdf's JSON shows them, with references resolved."""

    def __init__(self, path):
        self.path = path
        data = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", path))["qpdf"]
        self.version = data[0]["pdfversion"]
        self.objects = data[1]
        self.trailer = self.objects["trailer"]["value"]
        self.root = self.get(self.trailer["/Root"])

    def get(self, value):
        while isinstance(value, str) and re.fullmatch(r"\d+ \d+ R", value):
            entry = self.objects.get("obj:" + value, {})
            value = entry["value"] if "value" in entry else entry.get("stream", {}).get("dict")
        return value

    @staticmethod
    def text(value):
        """A string's text: "u:" strings as they are, "b:" ones as Latin-1 bytes."""
        return value[2:] if value.startswith("u:") else bytes.fromhex(value[2:]).decode("latin-1")

    def outline(self, node=None):
        """[(title, count or None, dest, children)] of the outline entries under `node`."""
        node = self.get(node or self.root["/Outlines"])
        items, item, seen = [], node.get("/First"), set()
        while item and item not in seen:
            seen.add(item)
            entry = self.get(item)
            dest = entry.get("/Dest")
            items.append((self.text(entry["/Title"]), entry.get("/Count"),
                          self.text(dest) if isinstance(dest, str) and dest[:2] in ("u:", "b:") else dest,
                          self.outline(item) if "/First" in entry else []))
            item = entry.get("/Next")
        return items

    def names(self, kind="/Dests"):
        """{key: value} of one name tree (flat or with kids)."""
        result = {}

        def walk(node):
            node = self.get(node)
            entries = node.get("/Names", [])
            for k in range(0, len(entries) - 1, 2):
                result[self.text(entries[k])] = self.get(entries[k + 1])
            for kid in node.get("/Kids", []):
                walk(kid)

        walk(self.get(self.root["/Names"])[kind])
        return result

    def form_fields(self):
        """qpdf's list of the interactive form's fields, with their names and pages."""
        return json.loads(tool("qpdf", "--json=2", "--json-key=acroform", self.path))["acroform"]["fields"]

    def page_refs(self):
        refs = []

        def walk(node):
            value = self.get(node)
            if "/Kids" in value:
                for kid in value["/Kids"]:
                    walk(kid)
            else:
                refs.append(node)

        walk(self.root["/Pages"])
        return refs


def read_ppm(data):
    """(width, height, maxval, pixel bytes) of a binary PPM/PGM."""
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    return int(parts[1]), int(parts[2]), int(parts[3]), data[pos + 1:]


def render_page(path, page=1, dpi=72, gray=False):
    """Renders one page with poppler: (width, height, maxval, pixels)."""
    args = ["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(dpi), "-singlefile"]
    if gray:
        args.append("-gray")
    proc = subprocess.run(args + [str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return read_ppm(proc.stdout)


class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh scratch folder in self.tmp."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="kest-e2e-")
        self.tmp = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()
