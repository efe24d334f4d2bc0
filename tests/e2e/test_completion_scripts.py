"""The completion scripts in real shells, against a stand-in `kest` on the PATH that logs
each completion request and answers with canned candidates and a directive. Every
directive bit is checked in bash (with and without the bash-completion package), zsh
(through its completion system in a pseudo-terminal) and fish; the PowerShell script,
which cannot run here, is checked for balanced brackets and quotes.

The helpers at the top (shell drivers, the stand-in, the PowerShell checker) also
serve test_completion_scripts_real.py."""

import os
import pty
import re
import select
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import fcntl
import termios
import time
import unittest
from pathlib import Path

from kesttest import TempDirTestCase, clean_env, run

BASH_COMPLETION = Path("/usr/share/bash-completion/bash_completion")
# bash is tested without the bash-completion package, and with it where it is installed.
BASH_COMPLETION_MODES = (False, True) if BASH_COMPLETION.exists() else (False,)
needs_zsh = unittest.skipUnless(shutil.which("zsh"), "zsh is not installed")
needs_fish = unittest.skipUnless(shutil.which("fish"), "fish is not installed")


def script_text(shell, *flags):
    """The script that the built tool writes for the shell."""
    proc = run("completion", shell, *flags)
    if proc.returncode != 0:
        raise AssertionError(f"kest completion {shell} failed: {proc.stderr.decode(errors='replace')}")
    return proc.stdout.decode()


def write_executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


# The stand-in: logs its arguments (each in <>) with the value of KEST_ACTIVE_HELP, then
# prints the answer file. The scripts find it on the PATH like the real tool.
STAND_IN = """#!/bin/sh
{ printf 'active-help=%s' "${KEST_ACTIVE_HELP-unset}"; for a in "$@"; do printf ' <%s>' "$a"; done; echo; } >> "$STAND_IN_LOG"
cat "$STAND_IN_ANSWER"
"""


def bash_words(line):
    """COMP_WORDS and COMP_CWORD as bash makes them from a line that ends at the cursor:
    split at blanks, and runs of "=" and ":" stand as words of their own."""
    tokens = line.split(" ")
    words = []
    for i, token in enumerate(tokens):
        if token == "" and i < len(tokens) - 1:
            continue
        words.extend(re.findall(r"[=:]+|[^=:]+", token) or [""])
    return words, len(words) - 1


class PtyShell:
    """An interactive shell in a pseudo-terminal. Keys go in with send(); a key binding
    (Ctrl-T) that each test sets up appends the line being edited to `dump` and clears
    it, so that tests read what completion put into the line."""

    def __init__(self, argv, env, cwd, dump):
        self.dump = Path(dump)
        self.dump.write_text("")
        self.output = bytearray()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 160, 0, 0))

    def _pump(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            self.output += data

    def wait_for(self, condition, what, limit=30):
        """Reads the terminal until condition() holds; fails after `limit` seconds (a guard
        against a hung shell, not a measurement)."""
        deadline = time.monotonic() + limit
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"shell never showed {what}; screen so far:\n"
                                     + self.output.decode(errors="replace")[-3000:])
            self._pump(0.05)

    def lines(self):
        return self.dump.read_text().splitlines()

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def complete(self, keys):
        """Types the keys, then Ctrl-T; returns the dumped line and the screen output
        that came meanwhile."""
        count = len(self.lines())
        start = len(self.output)
        self.send(keys + "\x14")
        self.wait_for(lambda: len(self.lines()) > count, f"the line after {keys!r}")
        # What the shell wrote before it ran the binding is all there by now: drain it.
        seen = -1
        while seen != len(self.output):
            seen = len(self.output)
            self._pump(0.05)
        return self.lines()[count], self.output[start:].decode(errors="replace")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def start_bash(home, script, cwd, with_bash_completion, env):
    """Interactive bash with the script loaded and Ctrl-T bound to dump the line."""
    rc = home / "bashrc"
    rc.write_text(
        "PS1='$ '\n"
        + (f"source {BASH_COMPLETION}\n" if with_bash_completion else "")
        + f"source {shlex.quote(str(script))}\n"
        + "bind 'set bell-style none'\n"
        + "bind -x '\"\\C-t\": printf \"<%s>\\n\" \"$READLINE_LINE\" >> \"$DUMP\"; READLINE_LINE=\"\"'\n"
        + "echo READY\n")
    shell = PtyShell(["bash", "--noprofile", "--rcfile", str(rc), "-i"], env, cwd, env["DUMP"])
    shell.wait_for(lambda: b"READY" in shell.output, "bash starting")
    return shell


def start_zsh(home, cwd, env, script=None, fpath=None):
    """zsh with compinit, the script sourced (or autoloaded from `fpath`), Ctrl-T bound."""
    # ZDOTDIR and -d keep zsh away from every startup file but this one.
    (home / ".zshrc").write_text(
        "PS1='%% '\n"
        + (f"fpath=({shlex.quote(str(fpath))} $fpath)\n" if fpath else "")
        + "autoload -U compinit && compinit -u -D\n"
        + (f"source {shlex.quote(str(script))}\n" if script else "")
        + "unsetopt beep\n"
        + "kest-dump() { print -r -- \"<$BUFFER>\" >> $DUMP; BUFFER= }\n"
        + "zle -N kest-dump\nbindkey '^T' kest-dump\n"
        + "echo READY\n")
    env = dict(env, ZDOTDIR=str(home))
    shell = PtyShell(["zsh", "-d", "-i"], env, cwd, env["DUMP"])
    shell.wait_for(lambda: b"READY" in shell.output, "zsh starting")
    return shell


def start_fish(home, script, cwd, env):
    """Interactive fish with the script loaded and Ctrl-T bound to dump the line."""
    init = (f"source {shlex.quote(str(script))}; "
            "function fish_prompt; echo '> '; end; "
            "function fish_greeting; end; "
            "bind \\ct 'printf \"<%s>\\n\" (commandline) >> $DUMP; commandline \"\"'; "
            "echo READY")
    shell = PtyShell(["fish", "--no-config", "-i", "-C", init], env, cwd, env["DUMP"])
    shell.wait_for(lambda: b"READY" in shell.output, "fish starting")
    return shell


def powershell_problems(text):
    """Scans a PowerShell script: brackets, quotes and $( ) inside double-quoted strings must
    pair up; returns the list of problems found (empty when the script is well formed)."""
    problems = []
    pairs = {"(": ")", "{": "}", "[": "]"}

    def code(i, closer):
        stack = [closer] if closer else []
        while i < len(text):
            c = text[i]
            if c == "#" and (i == 0 or text[i - 1] != "`"):
                if i > 0 and text[i - 1] == "<":
                    end = text.find("#>", i)
                    i = len(text) if end < 0 else end + 2
                else:
                    end = text.find("\n", i)
                    i = len(text) if end < 0 else end
                continue
            if c == "`":
                i += 2
                continue
            if c == "'":
                i = single(i + 1)
                continue
            if c == '"':
                i = double(i + 1)
                continue
            if c in pairs:
                stack.append(pairs[c])
            elif c in ")}]":
                if not stack or stack[-1] != c:
                    problems.append(f"unexpected {c!r} at offset {i}")
                    return i + 1
                stack.pop()
                if closer and not stack:
                    return i + 1
            i += 1
        if stack:
            problems.append(f"unclosed brackets at the end: {''.join(reversed(stack))}")
        return i

    def single(i):
        while i < len(text):
            if text[i] == "'":
                if text[i + 1:i + 2] == "'":
                    i += 2
                    continue
                return i + 1
            i += 1
        problems.append("unterminated single-quoted string")
        return i

    def double(i):
        while i < len(text):
            c = text[i]
            if c == "`":
                i += 2
            elif c == '"':
                if text[i + 1:i + 2] == '"':
                    i += 2
                    continue
                return i + 1
            elif c == "$" and text[i + 1:i + 2] == "(":
                i = code(i + 2, ")")
            else:
                i += 1
        problems.append("unterminated double-quoted string")
        return i

    code(0, None)
    return problems


class StandInCase(TempDirTestCase):
    """A scratch folder with the stand-in on the PATH and a few files to complete."""

    def setUp(self):
        super().setUp()
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        write_executable(self.bin / "kest", STAND_IN)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.work = self.tmp / "work"
        self.work.mkdir()
        for name in ("apple.pdf", "apple.png", "berry.txt", "sub/inner/x", "sub/plum.png", "sample.txt"):
            path = self.work / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("x")
        self.log = self.tmp / "requests.log"
        self.answer_file = self.tmp / "answer"
        self.debug = self.tmp / "debug.log"
        self.env = clean_env(PATH=f"{self.bin}{os.pathsep}{os.environ['PATH']}", HOME=str(self.home),
                             XDG_CONFIG_HOME=str(self.home / ".config"),
                             XDG_DATA_HOME=str(self.home / ".local/share"),
                             XDG_CACHE_HOME=str(self.home / ".cache"),
                             STAND_IN_LOG=str(self.log), STAND_IN_ANSWER=str(self.answer_file),
                             DUMP=str(self.tmp / "dump"), TERM="xterm", LC_ALL="C.UTF-8")
        self.log.write_text("")
        self.answer("")

    def answer(self, text):
        self.answer_file.write_text(text)

    def requests(self):
        return self.log.read_text().splitlines()

    def save(self, shell, name, *flags):
        path = self.tmp / name
        path.write_text(script_text(shell, *flags))
        return path


# Candidates the stand-in answers with: commands with descriptions, an active-help line
# that must never be offered, and a line without a description.
COMMANDS = "img2pdf\tConvert images\nimport\tImport things\n_activeHelp_ imagine this\nmerge\tMerge PDFs\nsplit\n"

# Directive cases shared by the shells: (name, answer, line typed, what must happen).
# `offers` are the values offered (order ignored unless `ordered`), `files` whether the
# shell may fall back to file names, `nospace` whether the one candidate ends the word.
DIRECTIVE_CASES = [
    ("plain, commands filtered by the word", COMMANDS + ":4\n", "kest im", dict(offers=["img2pdf", "import"])),
    ("error drops the candidates", COMMANDS + ":1\n", "kest im", dict(offers=[], files=False)),
    ("default falls back to file names", ":0\n", "kest app", dict(offers=[], files=True)),
    ("no file completion", ":4\n", "kest app", dict(offers=[], files=False)),
    ("no space after the one candidate", "--name=\tA name\n:6\n", "kest --na", dict(offers=["--name="], nospace=True)),
    ("file extensions filter", "png\ntxt\n:8\n", "kest ", dict(offers=["apple.png", "berry.txt", "sample.txt", "sub/"])),
    ("directories only", ":16\n", "kest s", dict(offers=["sub/"])),
    ("directories inside the one candidate", "sub\n:16\n", "kest ", dict(offers=["inner/"])),
    ("keep order", "zeta\nalpha\nmid\n:36\n", "kest ", dict(offers=["zeta", "alpha", "mid"], ordered=True)),
]


class BashTest(StandInCase):
    """Calls the completion function the way bash does (COMP_* variables set), with
    compopt recorded instead of applied, with and without bash-completion loaded."""

    def complete(self, line, with_bash_completion, script=None, comp_type=9):
        script = script or self.save("bash", "kest.bash")
        words, cword = bash_words(line)
        opts = self.tmp / "compopt.log"
        opts.write_text("")
        driver = "\n".join([
            f"source {BASH_COMPLETION}" if with_bash_completion else "",
            f"source {shlex.quote(str(script))}",
            f"complete -p kest > {shlex.quote(str(self.tmp / 'registration'))}",
            f"compopt() {{ while (($# > 1)); do printf '%s %s\\n' \"$1\" \"$2\" >> {shlex.quote(str(opts))}; shift 2; done; }}",
            f"COMP_LINE={shlex.quote(line)}; COMP_POINT=${{#COMP_LINE}}; COMP_TYPE={comp_type}",
            "COMP_WORDS=(" + " ".join(shlex.quote(w) for w in words) + f"); COMP_CWORD={cword}",
            "__kest_complete",
            "printf '%s\\n' \"${COMPREPLY[@]}\"",
        ])
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver], cwd=self.work, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(proc.stderr, "")
        reply = proc.stdout.splitlines()
        return [r for r in reply if r != ""] if reply != [""] else [], opts.read_text().split("\n")[:-1]

    def test_directive_bits(self):
        for bc in BASH_COMPLETION_MODES:
            for name, answer, line, want in DIRECTIVE_CASES:
                with self.subTest(name, bash_completion=bc):
                    self.answer(answer)
                    reply, opts = self.complete(line, bc)
                    # Readline itself adds the "/" after directory names in the working directory.
                    values = [r.split("  (")[0].rstrip().rstrip("/") for r in reply]
                    offers = [o.rstrip("/") for o in want["offers"]]
                    if want.get("ordered"):
                        self.assertEqual(values, offers)
                        self.assertIn("-o nosort", opts)
                    else:
                        self.assertEqual(sorted(values), sorted(offers))
                        self.assertNotIn("-o nosort", opts)
                    # An empty reply lets readline fall back to file names (-o default)
                    # unless the script switched that off.
                    if not want["offers"]:
                        self.assertEqual("+o default" not in opts, want["files"])
                    # Directory names end in "/" and take no space, so the next level can follow.
                    self.assertEqual("-o nospace" in opts, bool(want.get("nospace")) or name.startswith("directories"))
                    if name.startswith(("file", "directories")):
                        self.assertIn("-o filenames", opts)

    def test_descriptions_listed_after_values_only_when_several(self):
        self.answer(COMMANDS + ":4\n")
        reply, _ = self.complete("kest ", False)
        self.assertEqual(sorted(reply), ["img2pdf  (Convert images)", "import   (Import things)",
                                         "merge    (Merge PDFs)", "split"])
        reply, _ = self.complete("kest me", False)
        self.assertEqual(reply, ["merge"])
        # Menu completion inserts the entries themselves: values only.
        reply, _ = self.complete("kest ", False, comp_type=37)
        self.assertEqual(sorted(reply), ["img2pdf", "import", "merge", "split"])

    def test_request_words(self):
        # (line typed, arguments the tool receives)
        cases = [
            ("kest ", "<__complete> <>"),
            ("kest img2pdf -d some/dir --p", "<__complete> <img2pdf> <-d> <some/dir> <--p>"),
            ("kest img2pdf --pagesize=A", "<__complete> <img2pdf> <--pagesize=A>"),
            ("kest merge -i a:b.pdf -", "<__complete> <merge> <-i> <a:b.pdf> <->"),
            ("kest merge --output= ", "<__complete> <merge> <--output=> <>"),
        ]
        self.answer(":4\n")
        for bc in BASH_COMPLETION_MODES:
            for line, request in cases:
                with self.subTest(line, bash_completion=bc):
                    self.log.write_text("")
                    self.complete(line, bc)
                    self.assertEqual(self.requests(), ["active-help=unset " + request])

    def test_value_after_equals_replaces_only_the_value(self):
        # Readline replaces the text after the "=", so the candidates lose what stands before it.
        self.answer("--pagesize=A4\tA4 page\n--pagesize=A5\tA5 page\n--pagesize=B5\n:4\n")
        for bc in BASH_COMPLETION_MODES:
            with self.subTest(bash_completion=bc):
                reply, _ = self.complete("kest img2pdf --pagesize=A", bc)
                self.assertEqual(sorted(reply), ["A4  (A4 page)", "A5  (A5 page)"])

    def test_no_descriptions_script_and_registration(self):
        script = self.save("bash", "nodesc.bash", "--no-descriptions")
        self.answer(":4\n")
        self.complete("kest x", False, script=script)
        self.assertEqual(self.requests(), ["active-help=unset <__completeNoDesc> <x>"])
        registration = (self.tmp / "registration").read_text()
        self.assertIn("-o default", registration)
        self.assertIn("-F __kest_complete", registration)
        self.assertNotIn("nospace", registration)  # bash has compopt: no space is chosen per completion

    def test_unusable_answer_gives_nothing(self):
        for answer in ("", "img2pdf\nmerge\n", "img2pdf\n:x\n"):
            with self.subTest(answer=answer):
                self.answer(answer)
                reply, opts = self.complete("kest ", False)
                self.assertEqual(reply, [])
                self.assertIn("+o default", opts)

    def test_interactive(self):
        """A real interactive bash: what TAB puts into the line and shows on the screen."""
        script = self.save("bash", "kest.bash")
        for bc in BASH_COMPLETION_MODES:
            with self.subTest(bash_completion=bc):
                shell = start_bash(self.home, script, self.work, bc, self.env)
                try:
                    self.answer(COMMANDS + ":4\n")
                    self.assertEqual(shell.complete("kest me\t")[0], "<kest merge >")
                    line, screen = shell.complete("kest im\t\t")
                    self.assertEqual(line, "<kest im>")
                    self.assertIn("img2pdf  (Convert images)", screen)
                    self.assertIn("import   (Import things)", screen)
                    self.answer("--name=\tA name\n:6\n")
                    self.assertEqual(shell.complete("kest --na\t")[0], "<kest --name=>")
                    self.answer(":0\n")
                    self.assertEqual(shell.complete("kest berr\t")[0], "<kest berry.txt >")
                    self.assertEqual(shell.complete("kest --outdir=berr\t")[0], "<kest --outdir=berry.txt >")
                    self.answer(":4\n")
                    self.assertEqual(shell.complete("kest berr\t")[0], "<kest berr>")
                    self.answer("png\n:8\n")
                    self.assertEqual(shell.complete("kest app\t")[0], "<kest apple.png >")
                    self.answer(":16\n")
                    self.assertEqual(shell.complete("kest s\t")[0], "<kest sub/>")
                    self.answer("--pagesize=A4\tA4 page\n:4\n")
                    self.assertEqual(shell.complete("kest --pagesize=\t")[0], "<kest --pagesize=A4 >")
                finally:
                    shell.close()


@needs_zsh
class ZshTest(StandInCase):
    """zsh's completion system in a pseudo-terminal, the script sourced and autoloaded."""

    def test_directive_bits(self):
        script = self.save("zsh", "kest.zsh")
        shell = start_zsh(self.home, self.work, self.env, script=script)
        try:
            # (answer, keys typed, the line afterwards, texts on the screen in this order)
            cases = [
                (COMMANDS + ":4\n", "kest me\t", "kest merge ", []),
                (COMMANDS + ":4\n", "kest im\t", "kest im", ["img2pdf", "Convert images", "import", "Import things"]),
                (COMMANDS + ":1\n", "kest me\t", "kest me", []),
                (":0\n", "kest berr\t", "kest berry.txt ", []),
                (":4\n", "kest berr\t", "kest berr", []),
                ("--name=\tA name\n:6\n", "kest --na\t", "kest --name=", []),
                ("png\n:8\n", "kest app\t", "kest apple.png ", []),
                (":0\n", "kest --outdir=berr\t", "kest --outdir=berry.txt ", []),
                ("png\n:8\n", "kest -d=app\t", "kest -d=apple.png ", []),
                (":16\n", "kest s\t", "kest sub/", []),
                ("sub\n:16\n", "kest \t", "kest inner/", []),
                ("zeta\nalpha\nmid\n:36\n", "kest \t", "kest ", ["zeta", "alpha", "mid"]),
                ("zeta\nalpha\nmid\n:4\n", "kest \t", "kest ", ["alpha", "mid", "zeta"]),
            ]
            for answer, keys, line, screen_texts in cases:
                with self.subTest(answer=answer, keys=keys):
                    self.answer(answer)
                    got, screen = shell.complete(keys)
                    self.assertEqual(got, f"<{line}>")
                    at = 0
                    for text in screen_texts:
                        found = screen.find(text, at)
                        self.assertGreaterEqual(found, 0, f"{text!r} after offset {at} in {screen!r}")
                        at = found + len(text)
                    self.assertNotIn("imagine this", screen)
            self.log.write_text("")
            self.answer(":4\n")
            shell.complete("kest img2pdf -d 'my dir' --p\t")
            self.assertEqual(self.requests(), ["active-help=unset <__complete> <img2pdf> <-d> <my dir> <--p>"])
        finally:
            shell.close()

    def test_autoloaded_from_fpath(self):
        functions = self.tmp / "functions"
        functions.mkdir()
        (functions / "_kest").write_text(script_text("zsh", "--no-descriptions"))
        shell = start_zsh(self.home, self.work, self.env, fpath=functions)
        try:
            self.answer(COMMANDS + ":4\n")
            self.assertEqual(shell.complete("kest me\t")[0], "<kest merge >")
            self.assertEqual(shell.complete("kest sp\t")[0], "<kest split >")
            self.assertEqual(self.requests(), ["active-help=unset <__completeNoDesc> <me>",
                                               "active-help=unset <__completeNoDesc> <sp>"])
        finally:
            shell.close()


@needs_fish
class FishTest(StandInCase):
    """fish: `complete -C` shows what fish would offer; a pseudo-terminal shows what TAB inserts."""

    def offers(self, line, script=None):
        script = script or self.save("fish", "kest.fish")
        proc = subprocess.run(["fish", "--no-config", "-c",
                               f"source {shlex.quote(str(script))}; complete -C {shlex.quote(line)}"],
                              cwd=self.work, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=60)
        self.assertEqual(proc.stderr, "")
        return proc.stdout.splitlines()

    def test_directive_bits(self):
        for name, answer, line, want in DIRECTIVE_CASES:
            with self.subTest(name):
                self.answer(answer)
                values = [o.split("\t")[0] for o in self.offers(line)]
                if want.get("nospace"):
                    # A second candidate that only extends the first keeps fish from adding a space.
                    self.assertEqual(values, want["offers"] + [want["offers"][0] + "."])
                elif want.get("files"):
                    self.assertEqual(values, ["apple.pdf", "apple.png"])
                elif want.get("ordered"):
                    self.assertEqual(values, want["offers"])
                else:
                    self.assertEqual(values, sorted(want["offers"]))

    def test_descriptions_and_request(self):
        self.answer(COMMANDS + ":4\n")
        self.assertEqual(self.offers("kest "), ["img2pdf\tConvert images", "import\tImport things",
                                                "merge\tMerge PDFs", "split"])
        self.log.write_text("")
        self.answer(":4\n")
        self.offers("kest img2pdf -d 'my dir' --outdir=o")
        self.offers("kest merge ")
        self.assertEqual(self.requests(), [
            "active-help=0 <__complete> <img2pdf> <-d> <my dir> <--outdir=o>",
            "active-help=0 <__complete> <merge> <>",
        ])
        self.log.write_text("")
        self.offers("kest x", script=self.save("fish", "nodesc.fish", "--no-descriptions"))
        self.assertEqual(self.requests(), ["active-help=0 <__completeNoDesc> <x>"])

    def test_file_names_after_equals_keep_the_flag(self):
        self.answer(":0\n")
        self.assertEqual(self.offers("kest --outdir=app"), ["--outdir=apple.pdf", "--outdir=apple.png"])
        self.answer("png\n:8\n")
        self.assertEqual(self.offers("kest --outdir=app"), ["--outdir=apple.png"])

    def test_interactive(self):
        shell = start_fish(self.home, self.save("fish", "kest.fish"), self.work, self.env)
        try:
            cases = [
                (COMMANDS + ":4\n", "kest me\t", "kest merge "),
                ("--name=\tA name\n:6\n", "kest --na\t", "kest --name="),
                (":0\n", "kest berr\t", "kest berry.txt "),
                (":16\n", "kest s\t", "kest sub/"),
            ]
            for answer, keys, line in cases:
                with self.subTest(answer=answer):
                    self.answer(answer)
                    self.assertEqual(shell.complete(keys)[0], f"<{line}>")
        finally:
            shell.close()


@needs_zsh
@needs_fish
class DebugFileTest(StandInCase):
    """Each script writes its debug lines to BASH_COMP_DEBUG_FILE when that is set."""

    def test_debug_lines(self):
        self.answer(COMMANDS + ":4\n")
        env = dict(self.env, BASH_COMP_DEBUG_FILE=str(self.debug))
        bash = self.save("bash", "kest.bash")
        fish = self.save("fish", "kest.fish")
        zsh = self.save("zsh", "kest.zsh")
        runs = {
            "bash": lambda: subprocess.run(
                ["bash", "--norc", "-c", f"source {shlex.quote(str(bash))}; compopt() {{ :; }}; "
                 "COMP_LINE='kest me'; COMP_POINT=7; COMP_WORDS=(kest me); COMP_CWORD=1; __kest_complete"],
                cwd=self.work, env=env, timeout=60),
            "fish": lambda: subprocess.run(
                ["fish", "--no-config", "-c", f"source {shlex.quote(str(fish))}; complete -C 'kest me'"],
                cwd=self.work, env=env, stdout=subprocess.DEVNULL, timeout=60),
        }
        for shell, start in runs.items():
            with self.subTest(shell):
                self.debug.unlink(missing_ok=True)
                start()
                text = self.debug.read_text()
                self.assertIn("__complete me", text)
                self.assertIn("merge\tMerge PDFs", text)
                self.assertIn("directive: 4", text)
        with self.subTest("zsh"):
            self.debug.unlink(missing_ok=True)
            shell = start_zsh(self.home, self.work, env, script=zsh)
            try:
                shell.complete("kest me\t")
            finally:
                shell.close()
            text = self.debug.read_text()
            self.assertIn("__complete me", text)
            self.assertIn("directive: 4", text)
        with self.subTest("unset: no file"):
            self.debug.unlink(missing_ok=True)
            subprocess.run(["fish", "--no-config", "-c", f"source {shlex.quote(str(fish))}; complete -C 'kest me'"],
                           cwd=self.work, env=self.env, stdout=subprocess.DEVNULL, timeout=60)
            self.assertFalse(self.debug.exists())


class LinterTest(unittest.TestCase):
    """Each script as the tool writes it passes its shell's own checks: shellcheck for
    bash, the shells' parse-only modes for zsh and fish."""

    LINTERS = {"bash": ["shellcheck", "--shell=bash", "-"], "zsh": ["zsh", "-n"],
               "fish": ["fish", "--no-execute"]}

    def test_scripts_pass_their_linters(self):
        for shell, command in self.LINTERS.items():
            for flags in ([], ["--no-descriptions"]):
                with self.subTest(shell=shell, flags=flags):
                    if not shutil.which(command[0]):
                        self.skipTest(f"{command[0]} is not installed")
                    proc = subprocess.run(command, input=script_text(shell, *flags).encode(),
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))


class PowerShellTest(unittest.TestCase):
    """PowerShell is not available here: the script is checked for its form."""

    def test_checker_finds_faults(self):
        # (script, problem expected)
        cases = [
            ("if ($a) { 'x' }", False),
            ('"$($b -join \' \')" | Out-Null', False),
            ("$x = 'it''s' # comment with ( and '\n", False),
            ("<# block ( #>\n{ }", False),
            ("if ($a) { 'x' ", True),
            ("foo(]", True),
            ("'unterminated", True),
            ('"$(open "', True),
        ]
        for text, faulty in cases:
            with self.subTest(text):
                self.assertEqual(bool(powershell_problems(text)), faulty, powershell_problems(text))

    def test_script_is_well_formed(self):
        for flags, request in (((), "'__complete'"), (("--no-descriptions",), "'__completeNoDesc'")):
            with self.subTest(flags=flags):
                text = script_text("powershell", *flags)
                self.assertEqual(powershell_problems(text), [])
                self.assertNotIn("@@", text)
                self.assertIn("Register-ArgumentCompleter -Native -CommandName 'kest' -ScriptBlock {", text)
                self.assertIn(f"@({request})", text)
                self.assertIn("$env:KEST_ACTIVE_HELP = '0'", text)
                self.assertIn("$env:BASH_COMP_DEBUG_FILE", text)


if __name__ == "__main__":
    unittest.main()
