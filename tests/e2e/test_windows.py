"""The Windows build (kest.exe, run through KEST_EMULATOR such as wine): it must
print and write exactly what the native build does, keep file names and
arguments outside ASCII intact, and do the Windows-only checks: the console, the
pipe of a Cygwin or MSYS terminal, and the start from the desktop.

Skipped unless KEST names a Windows program. Comparisons with the native build
need KEST_NATIVE (default build/test/kest); the launcher that plays the desktop
and the MSYS terminal is built with KEST_WIN_CC (default x86_64-w64-mingw32-gcc)."""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from kesttest import (CORPUS, DATA, EMULATOR, KEST, SOURCE_DIR, TempDirTestCase, assert_encryption_kept, clean_env,
                      mutool_check, page_count, pdftotext, qpdf_check, run, spinner_pattern)

sys.path.insert(0, str(DATA / "pdf"))
sys.path.insert(0, str(DATA / "pdf" / "split"))
import fixtures  # noqa: E402
import hostile  # noqa: E402
import pdfgen  # noqa: E402

NATIVE = os.environ.get("KEST_NATIVE", str(SOURCE_DIR / "build" / "test" / "kest"))
WIN_CC = os.environ.get("KEST_WIN_CC") or shutil.which("x86_64-w64-mingw32-gcc")
LAUNCHERS = None  # folder of the built launchers, made once per run

# Names outside every Windows code page, and outside the BMP.
ROCKET, SPARKLES = "\U0001F680", "\u2728"

DESKTOP_NOTICE = b"This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"


def setUpModule():
    global LAUNCHERS
    if not KEST.lower().endswith(".exe"):
        raise unittest.SkipTest("KEST is no Windows build of kest")
    if WIN_CC:
        LAUNCHERS = Path(tempfile.mkdtemp(prefix="kest-launchers-"))
        subprocess.run([WIN_CC, "-municode", "-O2", "-s", "-o", LAUNCHERS / "explorer.exe",
                        DATA / "windows" / "launcher.c"], check=True)
        for name in ("Explorer.exe", "launcher.exe"):
            shutil.copy(LAUNCHERS / "explorer.exe", LAUNCHERS / name)
        subprocess.run([WIN_CC, "-municode", "-O2", "-s", "-o", LAUNCHERS / "hold.exe", DATA / "windows" / "hold.c"],
                       check=True)


def tearDownModule():
    if LAUNCHERS:
        shutil.rmtree(LAUNCHERS, ignore_errors=True)


def run_native(*args, cwd=None, env=None):
    return subprocess.run([NATIVE, *map(str, args)], cwd=cwd, env=env or clean_env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def launch(launcher, *args, env=None):
    """Runs kest.exe as the child of a launcher (see tests/data/windows/launcher.c)."""
    return subprocess.run([*EMULATOR, LAUNCHERS / launcher, *map(str, args)], env=env or clean_env(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def run_on_terminal(program, *args, columns=100, env=None):
    """Runs a Windows program on a pseudo-terminal of the given width, where wine
    gives it a console: (status, everything that reached the terminal)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(EMULATOR[0], [*EMULATOR, str(program), *map(str, args)], env or clean_env(TERM="xterm"))
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, columns, 0, 0))
    output = b""
    while select.select([fd], [], [], 120)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), output


def screen(output, columns):
    """The text lines a terminal of that width shows after `output`, for the few
    control sequences wine's console uses (colours and cursor visibility are dropped)."""
    lines, row, col = [[]], 0, 0
    for match in re.finditer(r"\x1b\[([0-9;?]*)([A-Za-z])|(.)", output.decode("utf-8", errors="replace"), re.S):
        params, command, char = match.groups()
        line = lines[row]
        number = int(params) if params and params.isdigit() else 1
        if command == "K":
            del line[col:]
        elif command == "C":
            col += number
        elif command == "D":
            col = max(0, col - number)
        elif command:
            continue
        elif char == "\r":
            col = 0
        elif char == "\n":
            row += 1
            lines.extend([] for _ in range(row + 1 - len(lines)))
        else:
            if col >= columns:
                row, col = row + 1, 0
                lines.extend([] for _ in range(row + 1 - len(lines)))
                line = lines[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = char
            col += 1
    return ["".join(line).rstrip() for line in lines]


def normalised_pdf(path):
    """The PDF in qpdf's uncompressed form with its dates and file identifier masked:
    what stays equal between two runs on the same inputs."""
    proc = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--static-id", path, "-"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode not in (0, 3):
        raise AssertionError(f"qpdf {path}: {proc.stderr.decode(errors='replace')}")
    text = re.sub(rb"\(D:[0-9+\-Z']*\)", b"(D:date)", proc.stdout)
    return re.sub(rb"/ID \[[^\]]*\]", b"/ID [masked]", text)


def files_below(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*") if p.is_file())


def without_spinner(stdout):
    """Standard output with the spinner's redraws folded into one mark: how many frames
    it draws depends on how fast the run is, which the emulator changes."""
    text = stdout.decode("utf-8", errors="surrogateescape")
    for task in ("Merging PDFs...", "Splitting PDF..."):
        text = spinner_pattern(task).sub(f"<spinner: {task}>\n", text)
    return text.encode("utf-8", errors="surrogateescape")


class NeedsNative(TempDirTestCase):
    def setUp(self):
        if not os.access(NATIVE, os.X_OK):
            self.skipTest(f"no native build at {NATIVE} to compare with (KEST_NATIVE)")
        super().setUp()


class SameMessagesAsNative(NeedsNative):
    """Help, usage, errors, guidance and completion scripts: the same bytes, streams
    and exit status as the native build (standard output is a pipe: no colour)."""

    CASES = [
        [],
        ["--version"],
        ["-vh"],
        ["help", "split"],
        ["i", "--help"],
        ["spl"],
        ["foo", "img2pdf"],
        ["img2pdf", "--bogus"],
        ["img2pdf", "--version"],
        ["img2pdf"],
        ["merge", "-i", "only-one.pdf", "-d", "out", "-o", "m"],
        ["merge", "-i", f"fehlt-{ROCKET}.pdf", "-i", "auch-fehlt.pdf", "-d", "out", "-o", "m"],
        ["split", "-i", f"fehlt-\u00fc-{ROCKET}.pdf", "-o", "out", "-s", "2"],
        ["img2pdf", "-d", f"fehlt-{SPARKLES}", "-o", "aus", "-f", "b\u00fccher"],
        ["split", "-s", "zwei"],
        # Failures of the file system, before any progress output.
        ["img2pdf", "-d", "a-file", "-o", "out", "-f", "b"],
        ["img2pdf", "-d", f"fehlt-{ROCKET}", "-o", "out", "-f", "b"],
        ["split", "-i", "g.pdf", "-o", "a-file/x"],
        ["update", "extra", "words"],
        ["completion", "powershell"],
        ["completion", "bash", "extra"],
        ["__complete", "me"],
        ["__completeNoDesc", "split", "--"],
        ["__complete", "img2pdf", "--bogus", ""],
        # Control characters in names and arguments are shown, never sent to the console (in
        # names the file system sees, only those that Windows allows: DEL and C1 controls).
        ["merge", "-i", "a\u009b2J\x7f.pdf", "-i", "b\u0085.pdf", "-d", "out", "-o", "m\u009d"],
        ["img2pdf", "-d", "\u009b\x7f", "-o", "out", "-f", "x\x1b]0;t\x07\ty"],
        ["img2pdf", "--\x1b]0;t\x07"],
        # A file past 4 GiB is measured in 64 bits: a size cut to 32 bits fails or reads as empty.
        ["merge", "-i", "huge.pdf", "-i", "g.pdf", "-d", "out", "-o", "m"],
    ]

    def test_same_output(self):
        (self.tmp / "a-file").write_text("x")
        shutil.copy(CORPUS / "pdf" / "qpdf_good13.pdf", self.tmp / "g.pdf")
        with open(self.tmp / "huge.pdf", "wb") as huge:  # sparse: takes no room on the disk
            huge.truncate((1 << 32) + 1)
        for args in self.CASES:
            with self.subTest(args=args):
                exe = run(*args, cwd=self.tmp)
                native = run_native(*args, cwd=self.tmp)
                self.assertEqual(without_spinner(exe.stdout), without_spinner(native.stdout))
                self.assertEqual(exe.stderr, native.stderr)
                self.assertEqual(exe.returncode, native.returncode)

    def test_version_line(self):
        proc = run("--version")
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"kest version 1.0.2\n", b""))


def copy_corpus(pairs, folder):
    folder.mkdir(parents=True, exist_ok=True)
    for source, name in pairs:
        shutil.copy(CORPUS / source, folder / name)


class Documents(NeedsNative):
    """img2pdf, merge and split on names outside ASCII: the files land under exactly
    the names given, and hold what the native build writes."""

    def run_both(self, make_args):
        """Runs the same command with each build, each writing into its own folder."""
        results = {}
        for name, runner in (("exe", run), ("native", run_native)):
            out = self.tmp / name
            proc = runner(*make_args(out), cwd=self.tmp)
            self.assertEqual(proc.returncode, 0, f"{name}: {proc.stdout!r} {proc.stderr!r}")
            results[name] = (proc, out)
        return results

    def test_img2pdf(self):
        images = self.tmp / f"bilder-\u00fc-{ROCKET}"
        copy_corpus([("images/png/basn2c08.png", "01-gr\u00fcn.png"),
                     ("images/png/basn6a08.png", f"02-{SPARKLES}.png"),
                     ("images/jpeg/hopper_gray.jpg", "03-\u00e9t\u00e9.jpg"),
                     ("images/gif/2x2.gif", "04.png")], images)
        (images / "notizen.txt").write_text("not an image")
        name = f"buch-\u00fc-{ROCKET}"
        results = self.run_both(lambda out: ["img2pdf", "-d", images, "-o", out / f"aus-{SPARKLES}" / "tief",
                                             "-f", name, "-p", "A5"])
        (exe, exe_out), (native, native_out) = results["exe"], results["native"]
        self.assertEqual(exe.stdout.replace(b"/exe/", b"/native/"), native.stdout)
        written = exe_out / f"aus-{SPARKLES}" / "tief" / f"{name}.pdf"
        self.assertEqual(files_below(exe_out), [str(written.relative_to(exe_out))])
        self.assertEqual(written.read_bytes(), (native_out / written.relative_to(exe_out)).read_bytes())
        qpdf_check(written)
        self.assertEqual(page_count(written), 4)

    def test_merge(self):
        inputs = [f"eins-\u00fc-{ROCKET}.pdf", f"zwei-{SPARKLES}.pdf"]
        copy_corpus([("pdf/qpdf_page-labels-and-outlines.pdf", inputs[0]),
                     ("pdf/qpdf_good17-not-qdf.pdf", inputs[1])], self.tmp)
        name = f"zusammen-\u00fc-{ROCKET}.pdf"
        results = self.run_both(lambda out: ["merge", "-i", inputs[0], "-i", inputs[1], "-d", out / "\u00e4", "-o",
                                             name])
        (exe, exe_out), (native, native_out) = results["exe"], results["native"]
        for proc in (exe, native):
            self.assertIn(name.encode(), proc.stdout)
        written = exe_out / "\u00e4" / name
        self.assertEqual(files_below(exe_out), [str(written.relative_to(exe_out))])
        qpdf_check(written)
        mutool_check(written)
        self.assertEqual(page_count(written), 60)
        self.assertEqual(normalised_pdf(written), normalised_pdf(native_out / "\u00e4" / name))

    def test_split(self):
        source = f"teile-\u00fc-{ROCKET}.pdf"
        copy_corpus([("pdf/qpdf_page-labels-and-outlines.pdf", source)], self.tmp)
        for span in ("7", "0"):
            with self.subTest(span=span):
                results = self.run_both(lambda out: ["split", "-i", source, "-o", out / span / SPARKLES, "-s", span])
                (_, exe_out), (_, native_out) = results["exe"], results["native"]
                names = files_below(exe_out / span)
                self.assertEqual(names, files_below(native_out / span))
                self.assertTrue(names)
                for name in names:
                    qpdf_check(exe_out / span / name)
                    self.assertEqual(normalised_pdf(exe_out / span / name), normalised_pdf(native_out / span / name))
                    self.assertEqual(pdftotext(exe_out / span / name), pdftotext(native_out / span / name))


class Encryption(TempDirTestCase):
    """merge keeps the first input's encryption. On Windows libqpdf draws the random data for
    AES (an initialisation vector for every string and stream) from the system's crypto
    provider; RC4 needs none. Without the provider an AES merge fails in plain words and
    writes nothing: never a file encrypted with vectors that are not random."""

    # first input, revision, stream method
    CASES = [("qpdf_enc-XI-R6_V5_O-master.pdf", 6, "AESv3"), ("qpdf_enc-R3_V2.pdf", 3, None)]
    # wine's crypto provider (the one CryptAcquireContext loads) turned off for one run
    NO_CRYPTO_PROVIDER = {"WINEDLLOVERRIDES": "mscoree=d;mshtml=d;rsaenh=d"}
    NO_RANDOM_DATA = (b"Task failed: failed to merge pdfs: kestpdf: the system gave no random data to encrypt the "
                      b"output with (")

    def merge(self, first, env=None):
        shutil.rmtree(self.tmp / "out", ignore_errors=True)
        return run("merge", "-i", CORPUS / "pdf" / first, "-i", self.tmp / "second.pdf", "-d", self.tmp / "out", "-o",
                   "merged", env=env)

    def setUp(self):
        super().setUp()
        pdfgen.make_pdf(self.tmp / "second.pdf", ["Second input"])

    def test_merges_keep_the_first_inputs_encryption(self):
        for name, revision, method in self.CASES:
            with self.subTest(name):
                proc = self.merge(name)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""), proc.stdout)
                out = self.tmp / "out" / "merged.pdf"
                assert_encryption_kept(self, CORPUS / "pdf" / name, out, revision, method)
                qpdf_check(out)
                self.assertEqual(page_count(out), 31)
                self.assertIn("Second input", pdftotext(out, first=31))

    def test_without_the_crypto_provider(self):
        # The AES-256 input opens (libqpdf draws random data there too, but never uses it);
        # the output, encrypted like it, cannot be written.
        aes, rc4 = (name for name, _, _ in self.CASES)
        proc = self.merge(aes, env=clean_env(**self.NO_CRYPTO_PROVIDER))
        self.assertEqual((proc.returncode, proc.stderr), (1, b""), proc.stdout)
        last = proc.stdout.splitlines()[-1]
        # libqpdf's words (and the system's error number) follow in brackets, on the same line.
        self.assertTrue(last.startswith(self.NO_RANDOM_DATA) and last.endswith(b")"), last)
        self.assertEqual(os.listdir(self.tmp / "out"), [])
        proc = self.merge(rc4, env=clean_env(**self.NO_CRYPTO_PROVIDER))
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), proc.stdout)
        qpdf_check(self.tmp / "out" / "merged.pdf")


class HostileInput(NeedsNative):
    """Structures deep enough to exhaust the 2 MiB stack of a Windows main thread through the
    PDF library's recursion; the engine runs on a thread of its own with a large stack, so
    Windows takes what Linux takes and refuses what Linux refuses, with the same words."""

    def test_deep_structures_as_on_linux(self):
        cases = [  # fixture, commands
            (hostile.page_chain(str(self.tmp / "chain.pdf"), 3000, nesting=20),
             [["merge", "-i", "small.pdf,chain.pdf", "-d", "out", "-o", "m"], ["split", "-i", "chain.pdf", "-o", "out"]]),
            (hostile.deep_page_tree(str(self.tmp / "deepest.pdf"), 10000),
             [["merge", "-i", "small.pdf,deepest.pdf", "-d", "out", "-o", "m"], ["split", "-i", "deepest.pdf", "-o", "out"]]),
            (hostile.deep_page_tree(str(self.tmp / "toodeep.pdf"), 10001),
             [["split", "-i", "toodeep.pdf", "-o", "out"]]),
        ]
        pdfgen.make_pdf(self.tmp / "small.pdf", ["Small"])
        for _, commands in cases:
            for args in commands:
                with self.subTest(args=args):
                    shutil.rmtree(self.tmp / "out", ignore_errors=True)
                    exe = run(*args, cwd=self.tmp)
                    shutil.rmtree(self.tmp / "out", ignore_errors=True)
                    native = run_native(*args, cwd=self.tmp)
                    self.assertEqual((exe.returncode, without_spinner(exe.stdout), exe.stderr),
                                     (native.returncode, without_spinner(native.stdout), native.stderr))
                    for name in files_below(self.tmp / "out"):
                        qpdf_check(self.tmp / "out" / name)

    def test_a_bookmark_never_replaces_the_input_in_another_letter_case(self):
        (self.tmp / "out").mkdir()
        fixtures.build(str(self.tmp / "out" / "book.pdf"), pages=2, outline=[("Book", 1), ("Intro", 2)])
        original = (self.tmp / "out" / "book.pdf").read_bytes()
        proc = run("split", "-i", "out/book.pdf", "-o", "out", "-s", "0", cwd=self.tmp)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(sorted(os.listdir(self.tmp / "out")), ["Book_2.pdf", "Intro.pdf", "book.pdf"])
        self.assertEqual((self.tmp / "out" / "book.pdf").read_bytes(), original)


class Exit(NeedsNative):
    """A finished run ends: the threads a run starts (engine, workers, spinner) once in a
    while left the threads library's key lock held, and the process then hung in its
    exit-time destructors after printing its last line."""

    def test_runs_with_threads_end_with_their_status(self):
        pdfgen.make_pdf(self.tmp / "small.pdf", ["Small", "Two"])
        hostile.deep_page_tree(str(self.tmp / "deep.pdf"), 10000)
        commands = [["merge", "-i", "small.pdf,deep.pdf", "-d", "out", "-o", "m"],
                    ["split", "-i", "small.pdf", "-o", "out"]]

        def worker(index):
            failures = []
            for attempt in range(10):
                args = [arg.replace("out", f"out{index}") for arg in commands[attempt % 2]]
                try:
                    # Four emulated processes at once now and then lose wine's own server
                    # connection ("wine client error: ... recvmsg"); that run says nothing of
                    # kest, so it is tried again, at most twice.
                    for _ in range(3):
                        proc = subprocess.run([*EMULATOR, KEST, *args], cwd=self.tmp, env=clean_env(),
                                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, timeout=60)
                        if not proc.stderr.startswith(b"wine client error"):
                            break
                except subprocess.TimeoutExpired:
                    failures.append((args, "still running after 60 s"))
                    continue
                if proc.returncode != 0 or proc.stderr:
                    failures.append((args, proc.returncode, proc.stderr))
            return failures

        with ThreadPoolExecutor(4) as pool:
            failures = [f for found in pool.map(worker, range(4)) for f in found]
        self.assertEqual(failures, [])


@unittest.skipUnless(WIN_CC, "no MinGW compiler to build the holder (KEST_WIN_CC)")
class TemporaryFiles(TempDirTestCase):
    """A run takes a temporary file in its output folder for a leftover only when it can
    open it shared with nobody. One that its writer holds open stays, whatever process id
    its name gives (a run on another host that shares the folder), and the writer can
    still delete it on its way out, as on Ctrl+C; one that nobody holds goes."""

    def test_a_held_temporary_file_stays_and_its_writer_can_delete_it(self):
        for folder in ("in", "out"):
            (self.tmp / folder).mkdir()
        shutil.copy(CORPUS / "images" / "png" / "basn2c08.png", self.tmp / "in" / "a.png")
        held = Path("out") / ".book.pdf.kest-4294967200-0-0.tmp"  # no process has this id
        left = self.tmp / "out" / ".book.pdf.kest-4294967200-1-0.tmp"
        left.write_bytes(b"%PDF-1.7 partial")
        holder = subprocess.Popen([*EMULATOR, LAUNCHERS / "hold.exe", held], cwd=self.tmp, env=clean_env(),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n")
            proc = run("img2pdf", "-d", "in", "-o", "out", "-f", "book", cwd=self.tmp)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
            self.assertEqual(sorted(os.listdir(self.tmp / "out")), sorted(["book.pdf", held.name]))
        finally:
            _, holder_stderr = holder.communicate(b"", timeout=60)
        self.assertEqual(holder.returncode, 0, holder_stderr)
        self.assertEqual(os.listdir(self.tmp / "out"), ["book.pdf"])


@unittest.skipUnless(WIN_CC, "no MinGW compiler to build the launcher (KEST_WIN_CC)")
class DesktopStart(unittest.TestCase):
    """Started by a program named exactly explorer.exe, kest shows the notice and
    ends with status 1 whatever the arguments; under any other parent it runs."""

    def test_started_by_explorer(self):
        proc = launch("explorer.exe", KEST, "update")
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (1, b"", DESKTOP_NOTICE))

    def test_other_parents(self):
        for launcher in ("Explorer.exe", "launcher.exe"):
            with self.subTest(launcher=launcher):
                proc = launch(launcher, KEST, "--version")
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"kest version 1.0.2\n", b""))


@unittest.skipUnless(WIN_CC, "no MinGW compiler to build the launcher (KEST_WIN_CC)")
class MsysTerminal(unittest.TestCase):
    """Standard output on the pipe of a Cygwin or MSYS terminal counts as a terminal:
    status lines are coloured (NO_COLOR and TERM permitting) and arrive as UTF-8."""

    ROCKET_LINE = "\U0001F680 Updating Kestor CLI to the latest version...\n".encode()

    def test_colour_decision(self):
        cases = [
            ("msys-1888ae32e00d56aa-pty0-to-master", {}, True),
            ("cygwin-1234abcd-pty3-from-master", {}, True),
            ("msys-1888ae32e00d56aa-pty0-to-slave", {}, False),
            ("kest-plain-pipe", {}, False),
            ("msys-1888ae32e00d56aa-pty0-to-master", {"NO_COLOR": "1"}, False),
            ("msys-1888ae32e00d56aa-pty0-to-master", {"NO_COLOR": ""}, True),
            ("msys-1888ae32e00d56aa-pty0-to-master", {"TERM": "dumb"}, False),
            ("msys-1888ae32e00d56aa-pty0-to-master", {"TERM": "Dumb"}, True),
        ]
        for pipe, env, coloured in cases:
            with self.subTest(pipe=pipe, env=env):
                proc = launch("launcher.exe", "--pipe", f"{pipe}-{os.getpid()}", KEST, "update",
                              env=clean_env(**env))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                first = b"\x1b[36m" + self.ROCKET_LINE + b"\x1b[0m" if coloured else self.ROCKET_LINE
                self.assertTrue(proc.stdout.startswith(first), proc.stdout[:80])
                self.assertEqual(b"\x1b[" in proc.stdout, coloured)


class WineConsole(unittest.TestCase):
    """On a console kest writes UTF-16 and colours through the console's attributes
    (wine's console lacks escape-sequence processing at start). Wine shows its
    console on a pseudo-terminal in escape sequences of its own, so the checks are
    on the screen and on the colours it shows."""

    def test_update_on_console(self):
        status, output = run_on_terminal(KEST, "update")
        self.assertEqual(status, 0)
        lines = screen(output, 100)
        # Pictographs outside the BMP are left out: wine's console can't show them.
        for line in ("Depending on how you installed Kestor, run one of the following commands:",
                     "\u25b6 If installed via Winget:", "  winget upgrade kest", "\u25b6 If installed via Chocolatey:",
                     "  choco upgrade kest"):
            self.assertIn(line, lines)
        self.assertTrue(lines[0].endswith(" Updating Kestor CLI to the latest version..."), lines[0])
        self.assertTrue(any(line.endswith(" Note: You can always verify your version by running: kest --version")
                            for line in lines))
        # Cyan, then green for the headings, then yellow, each back to plain after.
        colours = re.findall(rb"\x1b\[(3[1-7])m", output)
        self.assertEqual([c for i, c in enumerate(colours) if i == 0 or colours[i - 1] != c],
                         [b"36", b"32", b"33"])

    def test_progress_bar_fills_the_console_width(self):
        with tempfile.TemporaryDirectory(prefix="kest-e2e-") as tmp:
            images = Path(tmp) / "images"
            copy_corpus([("images/png/basn2c08.png", "a.png")], images)
            for columns in (100, 61):
                with self.subTest(columns=columns):
                    status, output = run_on_terminal(KEST, "img2pdf", "-d", images, "-o", Path(tmp) / "out", "-f",
                                                     "b", columns=columns)
                    self.assertEqual(status, 0, output)
                    # One entry: the 0 % line of width T - 1, overdrawn by the shorter 100 % line.
                    bar = [line for line in screen(output, columns) if line.startswith("Converting Images")]
                    self.assertEqual(len(bar), 1, bar)
                    self.assertRegex(bar[0], r"^Converting Images 100% \|\u2588+\| \(1/1, [^)]*\)[^|]*\[0s:0s\]$")
                    self.assertEqual(len(bar[0]), columns - 1, bar[0])

    def test_colour_attributes_on_a_console_without_escape_processing(self):
        tests = Path(KEST).parent / "tests" / "kest_unit_tests.exe"
        if not tests.exists():
            self.skipTest(f"no {tests}")
        status, output = run_on_terminal(tests, "--gtest_filter=TerminalWin32Test.ConsoleWithout*",
                                         "--gtest_color=no")
        text = "\n".join(screen(output, 100))
        self.assertEqual(status, 0, text)
        self.assertIn("[  PASSED  ] 1 test.", text)
        self.assertNotIn("SKIPPED", text)


if __name__ == "__main__":
    unittest.main()
