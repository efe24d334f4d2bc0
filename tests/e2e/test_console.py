"""What kest shows on a terminal, through pseudo-terminals: coloured status lines
and when colour is off, the progress bar at the terminal's width, the busy spinner,
and standard streams that are missing or closed."""

import fcntl
import os
import re
import selectors
import shutil
import struct
import subprocess
import sys
import termios
import time
import tty
import unittest
import zlib

from kesttest import DATA, KEST, TempDirTestCase, clean_env, run, spinner_pattern

sys.path.insert(0, str(DATA / "pdf"))
import pdfgen  # noqa: E402

SGR = re.compile(rb"\x1b\[\d*m")


def open_terminal(columns):
    """A pseudo-terminal `columns` wide that passes bytes through unchanged."""
    master, slave = os.openpty()
    tty.setraw(slave)  # no "\n" to "\r\n" translation: compare what the tool wrote
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    return master, slave


def run_terminal(*args, env, stdout_tty=True, stderr_tty=False, columns=100, cwd=None, timeout=120):
    """Runs kest with standard output and/or standard error on terminals; returns
    (status, stdout bytes, stderr bytes)."""
    readers, children_ends = {}, []
    streams = {}
    for name, on_tty in (("stdout", stdout_tty), ("stderr", stderr_tty)):
        if on_tty:
            master, slave = open_terminal(columns)
        else:
            master, slave = os.pipe()
        readers[master] = name
        streams[name] = slave
        children_ends.append(slave)
    proc = subprocess.Popen([KEST, *map(str, args)], stdin=subprocess.DEVNULL, stdout=streams["stdout"],
                            stderr=streams["stderr"], env=env, cwd=cwd)
    for end in children_ends:
        os.close(end)
    output = {"stdout": b"", "stderr": b""}
    selector = selectors.DefaultSelector()
    for fd in readers:
        selector.register(fd, selectors.EVENT_READ)
    open_fds = set(readers)
    while open_fds:
        events = selector.select(timeout)
        if not events:
            proc.kill()
            raise AssertionError(f"kest {' '.join(map(str, args))} timed out")
        for key, _ in events:
            try:
                data = os.read(key.fd, 65536)
            except OSError:  # a terminal whose other side is closed reports EIO
                data = b""
            if data:
                output[readers[key.fd]] += data
            else:
                selector.unregister(key.fd)
                os.close(key.fd)
                open_fds.discard(key.fd)
    return proc.wait(timeout), output["stdout"], output["stderr"]


def png(path, width=4, height=3):
    """A small grey RGB PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80\x80\x80" * width for _ in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def columns_of(line):
    """Display columns of a line without its carriage returns (one per code point)."""
    return len(line.replace("\r", ""))


# The update command's status lines, in their colours; the text between them is plain.
UPDATE_STATUS = [
    (36, "🚀 Updating Kestor CLI to the latest version...\n"),
    (32, "▶ If installed via CMake:\n"),
    (32, "▶ If installed via Winget:\n"),
    (32, "▶ If installed via Chocolatey:\n"),
    (33, "💡 Note: You can always verify your version by running: kest --version\n"),
]


class StatusColourTest(unittest.TestCase):
    def plain_update(self):
        result = run("update")
        self.assertEqual(result.returncode, 0)
        return result.stdout

    def test_status_lines_are_coloured_on_a_terminal(self):
        status, out, err = run_terminal("update", env=clean_env(TERM="xterm-256color"))
        self.assertEqual((status, err), (0, b""))
        for colour, text in UPDATE_STATUS:
            # Colour, text with its line feed, then the reset.
            self.assertIn(f"\x1b[{colour}m{text}\x1b[0m".encode(), out)
        self.assertEqual(len(SGR.findall(out)), 2 * len(UPDATE_STATUS))
        self.assertTrue(out.startswith(b"\x1b[36m\xf0\x9f\x9a\x80 Updating"))
        self.assertEqual(SGR.sub(b"", out), self.plain_update())

    def test_environment_switches_colour_off(self):
        cases = [
            ({}, True),
            ({"NO_COLOR": ""}, True),
            ({"NO_COLOR": "1"}, False),
            ({"NO_COLOR": "false"}, False),
            ({"TERM": "dumb"}, False),
            ({"TERM": "Dumb"}, True),
            ({"TERM": "xterm", "NO_COLOR": "yes"}, False),
            ({"TERM": ""}, True),
        ]
        plain = self.plain_update()
        for overrides, coloured in cases:
            with self.subTest(env=overrides):
                status, out, _ = run_terminal("update", env=clean_env(**overrides))
                self.assertEqual(status, 0)
                if coloured:
                    self.assertIn(b"\x1b[32m\xe2\x96\xb6 If installed via CMake:\n\x1b[0m", out)
                else:
                    self.assertEqual(out, plain)

    def test_no_colour_when_standard_output_is_redirected(self):
        # Standard error on a terminal doesn't count.
        status, out, err = run_terminal("update", env=clean_env(TERM="xterm"), stdout_tty=False, stderr_tty=True)
        self.assertEqual((status, err), (0, b""))
        self.assertNotIn(b"\x1b", out)
        self.assertIn(b"\xf0\x9f\x9a\x80 Updating Kestor CLI to the latest version...\nDepending", out)

    def test_argument_error_is_red_on_a_terminal(self):
        status, out, err = run_terminal("merge", "-i", "a.pdf", env=clean_env(TERM="xterm"), stderr_tty=False)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(b"\x1b[31m"), out)
        self.assertIn(b"\n\x1b[0m", out)
        self.assertNotIn(b"\x1b", err)


class ClosedStreamsTest(TempDirTestCase):
    def test_closed_standard_output(self):
        proc = subprocess.run(["sh", "-c", 'exec "$0" update >&-', KEST], stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=clean_env(), timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

    def test_reader_gone(self):
        # Every write meets a pipe without a reader: the writes fail, the run doesn't.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = subprocess.run([KEST, "update"], stdin=subprocess.DEVNULL, stdout=write_end,
                                  stderr=subprocess.PIPE, env=clean_env(), timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

    def test_closed_standard_output_never_lands_in_the_written_file(self):
        # Without standard output, a file the tool opens could take its number: status
        # lines and spinner redraws must never end up in a written file.
        indir = self.tmp / "in"
        indir.mkdir()
        png(indir / "a.png")
        proc = subprocess.run(["sh", "-c", 'exec "$0" img2pdf -d in -o out -f book >&-', KEST], cwd=self.tmp,
                              stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, env=clean_env(), timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        data = (self.tmp / "out" / "book.pdf").read_bytes()
        self.assertTrue(data.startswith(b"%PDF-"))
        self.assertNotIn("Processing complete".encode(), data)


class ProgressBarTerminalTest(TempDirTestCase):
    def convert(self, columns, entries=3, stderr_tty=True):
        indir = self.tmp / "in"
        indir.mkdir(exist_ok=True)
        for i in range(entries):
            png(indir / f"{i:02}.png")
        status, out, err = run_terminal("img2pdf", "-d", "in", "-o", "out", "-f", "book", cwd=self.tmp,
                                        env=clean_env(TERM="xterm"), stdout_tty=False, stderr_tty=stderr_tty,
                                        columns=columns)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("\n\n✨ Processing complete!\n".encode()), out)
        return err.decode()

    def check_bar(self, err, terminal_columns, entries):
        self.assertTrue(err.startswith("\r") and err.endswith("\n"), repr(err))
        lines = [piece for piece in err[:-1].split("\r") if piece]
        # The first line at creation, exactly.
        cells = terminal_columns - 17 - len(f"(0/{entries}, 0 it/hr)") - 2 - 2 - 14
        self.assertEqual(lines[0],
                         "Converting Images   0% |" + " " * max(0, cells) + f"| (0/{entries}, 0 it/hr) [0s:0s]")
        # Every line with a time field is one column narrower than the terminal.
        for line in lines[:-1]:
            self.assertEqual(columns_of(line), terminal_columns - 1, repr(line))
        final_line = r"Converting Images 100%% \|(█*)\| (\(%d/%d, \d+ it/(?:s|min|hr)\))" % (entries, entries)
        final = re.fullmatch(final_line, lines[-1])
        self.assertIsNotNone(final, repr(lines[-1]))
        # The full bar leaves room for the missing time field: elapsed and "0s".
        elapsed_width = terminal_columns - 17 - len(final.group(2)) - 2 - 14 - len(final.group(1))
        if cells > 0:
            self.assertIn(elapsed_width, (2, 3, 4), repr(lines[-1]))

    def test_bar_fills_the_terminal_width(self):
        for columns in (100, 132):
            with self.subTest(columns=columns):
                self.check_bar(self.convert(columns), columns, 3)

    def test_narrow_terminal_shows_the_bar_ends_only(self):
        err = self.convert(40)
        self.assertTrue(err.startswith("\rConverting Images   0% || (0/3, 0 it/hr) [0s:0s]"), repr(err))
        self.assertIn("\rConverting Images 100% || (3/3, ", err)

    def test_redirected_bar_is_eighty_columns(self):
        self.check_bar(self.convert(100, stderr_tty=False), 80, 3)


# Bytes that a terminal obeys: ESC sequences set the title or clear the screen, BEL rings,
# CR rewrites the line, C1 CSI (raw or in UTF-8) starts a sequence; broken UTF-8 is no text.
HOSTILE = "\x1b]0;owned\x07\x1b[2J\r\u009b\udcff\n"
HOSTILE_SHOWN = "\\x1b]0;owned\\a\\x1b[2J\\r\\u009b\\xff\\n"


class OutsideTextTest(TempDirTestCase):
    """Names and texts that come from outside (file and directory names, arguments) are
    echoed in status lines and errors with their control characters escaped, on every
    stream; ordinary names, non-ASCII ones included, stay as they are."""

    def test_control_characters_are_shown_not_obeyed(self):
        (self.tmp / "ok.pdf").write_bytes(b"%PDF-1.4\n")
        usage = run("img2pdf", "--help").stdout.split(b"\n\n", 1)[1]
        cases = [
            (["img2pdf", "-d", "in" + HOSTILE, "-o", "out", "-f", "book\x1b[31m"], 1,
             f"🚀 Converting images in in{HOSTILE_SHOWN} to book\\x1b[31m.pdf...\n"
             f"Task failed: failed to read input directory: open in{HOSTILE_SHOWN}: No such file or directory\n", ""),
            (["img2pdf", "-d", "Ünïcødé ✨\tC:\\in", "-o", "out", "-f", "b"], 1,
             "🚀 Converting images in Ünïcødé ✨\tC:\\in to b.pdf...\n"
             "Task failed: failed to read input directory: open Ünïcødé ✨\tC:\\in: No such file or directory\n", ""),
            (["img2pdf", "--bad" + HOSTILE], 1, f"unknown flag: --bad{HOSTILE_SHOWN}\n",
             f"Error: unknown flag: --bad{HOSTILE_SHOWN}\n".encode() + usage + b"\n"),
            (["img2pdf", "-z" + HOSTILE], 1, f"unknown shorthand flag: 'z' in -z{HOSTILE_SHOWN}\n", None),
            (["help", "x" + HOSTILE], 0, "", None),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                proc = run(*args, cwd=self.tmp)
                self.assertEqual(proc.returncode, status, proc.stderr)
                if stdout is not None:
                    self.assertEqual(proc.stdout.decode(), stdout)
                if stderr is not None:
                    self.assertEqual(proc.stderr, stderr.encode() if isinstance(stderr, str) else stderr)
                for stream in (proc.stdout, proc.stderr):
                    self.assertNotRegex(stream, rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
                    stream.decode("utf-8")  # no broken sequence either

    def test_on_a_terminal_only_the_colour_sequences_remain(self):
        status, out, err = run_terminal("split", "-i", "gone" + HOSTILE + ".pdf", "-o", "out", cwd=self.tmp,
                                        env=clean_env(TERM="xterm"), stderr_tty=True)
        self.assertEqual(status, 1)
        self.assertIn(f"Task failed: failed to split pdf: open gone{HOSTILE_SHOWN}.pdf".encode(), out)
        plain = SGR.sub(b"", spinner_pattern("Splitting PDF...").sub("", out.decode()).encode())
        self.assertNotRegex(plain + err, rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


def pid_namespaces():
    """Whether unshare can run a program in a PID namespace of its own here."""
    return os.geteuid() == 0 and shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "--pid", "--fork", "--mount-proc", "true"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


class TemporaryFilesTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        for folder in ("in", "out"):
            (self.tmp / folder).mkdir()
        png(self.tmp / "in" / "a.png")
        self.out = self.tmp / "out"

    def test_a_run_removes_what_no_live_run_holds_in_its_output_directory(self):
        dead = self.out / ".book.pdf.kest-4294967200-0-0.tmp"  # no process has this id
        unheld = self.out / f".book.pdf.kest-{os.getpid()}-0-0.tmp"  # a running process's id: no matter
        held = self.out / ".book.pdf.kest-4294967200-1-0.tmp"  # locked, as a run writing it holds it
        for path in (dead, unheld, held):
            path.write_bytes(b"%PDF-1.7 partial")
        with open(held, "r+b") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            proc = run("img2pdf", "-d", "in", "-o", "out", "-f", "book", cwd=self.tmp)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(sorted(p.name for p in self.out.iterdir()), sorted(["book.pdf", held.name]))

    @unittest.skipUnless(pid_namespaces(), "needs unshare and the right to make PID namespaces (root)")
    def test_a_run_in_another_pid_namespace_leaves_a_live_run_alone(self):
        """As from another container: the process id in a live run's temporary file names no
        process there, but the file is held, and that run goes on to finish it."""
        (self.tmp / "more").mkdir()
        png(self.tmp / "more" / "b.png")
        args = ["img2pdf", "-d", "in", "-f", "book", "-o"]
        # The live run waits in a write of its progress bar, its temporary file made: its
        # standard error is a pipe with room for the bar's first drawing (at 0 %, before the
        # file is made) and the carriage return after it, but not for the next drawing, which
        # is as wide and holds more bytes. The first drawing is learnt from a run of its own.
        expected = run(*args, "rehearsal", cwd=self.tmp)
        self.assertEqual(expected.returncode, 0, expected.stdout)
        first = expected.stderr.index(b"\r", 1)
        read_end, write_end = os.pipe()
        os.write(write_end, b"\0" * (fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ) - (first + 1 + first // 2)))
        live = subprocess.Popen([KEST, *args, "out"], cwd=self.tmp, env=clean_env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=write_end)
        os.close(write_end)
        try:
            for _ in range(600):
                temporary = list(self.out.glob(".book.pdf.kest-*.tmp"))
                if temporary:
                    break
                time.sleep(0.05)
            self.assertEqual(len(temporary), 1, "the live run made no temporary file")
            other = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", KEST, "img2pdf", "-d", "more",
                                    "-o", "out", "-f", "other"], cwd=self.tmp, env=clean_env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
            self.assertEqual(other.returncode, 0, other.stdout + other.stderr)
            self.assertIsNone(live.poll(), "the live run did not wait")
            self.assertTrue(temporary[0].exists(), "the live run's file was taken for a leftover")
        finally:
            with os.fdopen(read_end, "rb") as stderr:
                stderr.read()
            live_stdout, _ = live.communicate(timeout=120)
        self.assertEqual(live.returncode, 0, live_stdout)
        self.assertEqual(live_stdout, expected.stdout.replace(b"rehearsal", b"out"))
        self.assertEqual(sorted(p.name for p in self.out.iterdir()), ["book.pdf", "other.pdf"])
        self.assertEqual((self.out / "book.pdf").read_bytes(), (self.tmp / "rehearsal" / "book.pdf").read_bytes())


class SpinnerTerminalTest(TempDirTestCase):
    SPINNER = spinner_pattern("Merging PDFs...")

    def merge(self, **env):
        for name in ("a", "b"):
            pdfgen.make_pdf(self.tmp / f"{name}.pdf", [f"page {name}"])
        return run_terminal("merge", "-i", "a.pdf", "-i", "b.pdf", "-d", "out", "-o", "all", cwd=self.tmp,
                            env=clean_env(**env))

    def test_spinner_is_coloured_even_when_status_lines_are_not(self):
        for env, coloured in (({"TERM": "xterm"}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "dumb"}, False)):
            with self.subTest(env=env):
                status, out, err = self.merge(**env)
                self.assertEqual((status, err), (0, b""))
                start = "🚀 Merging 2 files into all.pdf...\n".encode()
                done = "✨ Processing complete!\n".encode()
                if coloured:
                    start, done = b"\x1b[36m" + start + b"\x1b[0m", b"\x1b[32m" + done + b"\x1b[0m"
                self.assertTrue(out.startswith(start), out)
                self.assertTrue(out.endswith(done), out)
                spinner = out[len(start):len(out) - len(done)]
                self.assertIsNotNone(self.SPINNER.fullmatch(spinner.decode()), spinner)
                self.assertTrue(spinner.startswith("\r⠋ ".encode()), spinner)


if __name__ == "__main__":
    unittest.main()
