"""The completion scripts with the built tool answering the requests: command names,
flags and file names completed in bash (with and without bash-completion), zsh and fish."""

import os
import shlex
import subprocess
import unittest

from kesttest import KEST, TempDirTestCase, clean_env
from test_completion_scripts import (BASH_COMPLETION, BASH_COMPLETION_MODES, bash_words, needs_fish,
                                     needs_zsh, script_text, start_bash, start_fish, start_zsh)

COMMANDS = ["completion", "help", "img2pdf", "merge", "split", "update"]


class RealToolCase(TempDirTestCase):
    """A `kest` link to the built tool first on the PATH, and a folder with files to complete."""

    def setUp(self):
        super().setUp()
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        (self.bin / "kest").symlink_to(os.path.abspath(KEST))
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.work = self.tmp / "work"
        for name in ("scans/page1.png", "scans/page2.jpg", "scripts/x", "book.pdf"):
            path = self.work / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("x")
        self.debug = self.tmp / "debug.log"
        self.env = clean_env(PATH=f"{self.bin}{os.pathsep}{os.environ['PATH']}", HOME=str(self.home),
                             XDG_CONFIG_HOME=str(self.home / ".config"),
                             XDG_DATA_HOME=str(self.home / ".local/share"),
                             XDG_CACHE_HOME=str(self.home / ".cache"),
                             DUMP=str(self.tmp / "dump"), TERM="xterm", LC_ALL="C.UTF-8")

    def save(self, shell, name, *flags):
        path = self.tmp / name
        path.write_text(script_text(shell, *flags))
        return path


class BashRealTest(RealToolCase):

    def reply(self, line, with_bash_completion, script):
        words, cword = bash_words(line)
        driver = "\n".join([
            f"source {BASH_COMPLETION}" if with_bash_completion else "",
            f"source {shlex.quote(str(script))}",
            "compopt() { :; }",
            f"COMP_LINE={shlex.quote(line)}; COMP_POINT=${{#COMP_LINE}}; COMP_TYPE=9",
            "COMP_WORDS=(" + " ".join(shlex.quote(w) for w in words) + f"); COMP_CWORD={cword}",
            "__kest_complete",
            "printf '%s\\n' \"${COMPREPLY[@]}\"",
        ])
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver], cwd=self.work, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(proc.stderr, "")
        return [r for r in proc.stdout.splitlines() if r]

    def test_offers(self):
        script = self.save("bash", "kest.bash")
        nodesc = self.save("bash", "nodesc.bash", "--no-descriptions")
        # (line, script, values offered)
        cases = [
            ("kest ", script, COMMANDS),
            ("kest img", script, ["img2pdf"]),
            ("kest img2pdf --p", script, ["--pagesize"]),
            ("kest merge -i a.pdf --o", script, ["--outdir", "--output"]),
            ("kest completion ", script, ["bash", "fish", "powershell", "zsh"]),
            ("kest help s", script, ["split"]),
            ("kest ", nodesc, COMMANDS),
        ]
        for bc in BASH_COMPLETION_MODES:
            for line, used, values in cases:
                with self.subTest(line, script=used.name, bash_completion=bc):
                    reply = self.reply(line, bc, used)
                    self.assertEqual(sorted(r.split("  (")[0].rstrip() for r in reply), values)
                    described = any("  (" in r for r in reply)
                    self.assertEqual(described, used is script and len(values) > 1)
        self.assertIn("img2pdf     (Convert a directory of images to a single PDF)", self.reply("kest ", False, script))

    def test_interactive(self):
        script = self.save("bash", "kest.bash")
        for bc in BASH_COMPLETION_MODES:
            with self.subTest(bash_completion=bc):
                shell = start_bash(self.home, script, self.work, bc, self.env)
                try:
                    # (keys typed, line afterwards)
                    for keys, line in [
                        ("kest img\t", "kest img2pdf "),
                        ("kest img2pdf --p\t", "kest img2pdf --pagesize "),
                        ("kest img2pdf -d scan\t", "kest img2pdf -d scans/"),
                        ("kest merge -i bo\t", "kest merge -i book.pdf "),
                        ("kest img2pdf --indir=scan\t", "kest img2pdf --indir=scans/"),
                        ("kest upd\t", "kest update "),
                    ]:
                        self.assertEqual(shell.complete(keys)[0], f"<{line}>", keys)
                    line, screen = shell.complete("kest \t\t")
                    self.assertEqual(line, "<kest >")
                    self.assertIn("merge       (Merge multiple PDFs into a single file)", screen)
                finally:
                    shell.close()


@needs_zsh
class ZshRealTest(RealToolCase):

    def test_interactive(self):
        shell = start_zsh(self.home, self.work, self.env, script=self.save("zsh", "kest.zsh"))
        try:
            for keys, line in [
                ("kest img\t", "kest img2pdf "),
                ("kest img2pdf --p\t", "kest img2pdf --pagesize "),
                ("kest img2pdf -d scan\t", "kest img2pdf -d scans/"),
                ("kest merge -i bo\t", "kest merge -i book.pdf "),
                ("kest completion f\t", "kest completion fish "),
            ]:
                self.assertEqual(shell.complete(keys)[0], f"<{line}>", keys)
            line, screen = shell.complete("kest \t")
            self.assertEqual(line, "<kest >")
            for name in COMMANDS:
                self.assertIn(name, screen)
            self.assertIn("Split a PDF into multiple parts", screen)
        finally:
            shell.close()


@needs_fish
class FishRealTest(RealToolCase):

    def offers(self, line, script, env=None):
        proc = subprocess.run(["fish", "--no-config", "-c",
                               f"source {shlex.quote(str(script))}; complete -C {shlex.quote(line)}"],
                              cwd=self.work, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=60)
        self.assertEqual(proc.stderr, "")
        return proc.stdout.splitlines()

    def test_offers(self):
        script = self.save("fish", "kest.fish")
        self.assertEqual(self.offers("kest ", script), [
            "completion\tGenerate the autocompletion script for the specified shell",
            "help\tHelp about any command",
            "img2pdf\tConvert a directory of images to a single PDF",
            "merge\tMerge multiple PDFs into a single file",
            "split\tSplit a PDF into multiple parts",
            "update\tInstructions to update Kestor to the latest version",
        ])
        # (line, values offered)
        cases = [
            ("kest img", ["img2pdf"]),
            ("kest img2pdf --p", ["--pagesize"]),
            ("kest img2pdf -d sc", ["scans/", "scripts/"]),
            ("kest img2pdf -d scans/", ["scans/page1.png", "scans/page2.jpg"]),
            ("kest merge -i ", ["book.pdf", "scans/", "scripts/"]),
            ("kest img2pdf --indir=sc", ["--indir=scans/", "--indir=scripts/"]),
        ]
        for line, values in cases:
            with self.subTest(line):
                self.assertEqual([o.split("\t")[0] for o in self.offers(line, script)], values)

    def test_without_descriptions(self):
        self.assertEqual(self.offers("kest ", self.save("fish", "nodesc.fish", "--no-descriptions")), COMMANDS)
        env = dict(self.env, KEST_COMPLETION_DESCRIPTIONS="false")
        self.assertEqual(self.offers("kest ", self.save("fish", "kest.fish"), env), COMMANDS)

    def test_interactive(self):
        shell = start_fish(self.home, self.save("fish", "kest.fish"), self.work, self.env)
        try:
            for keys, line in [
                ("kest img\t", "kest img2pdf "),
                ("kest img2pdf --p\t", "kest img2pdf --pagesize "),
                ("kest img2pdf -d scan\t", "kest img2pdf -d scans/"),
            ]:
                self.assertEqual(shell.complete(keys)[0], f"<{line}>", keys)
        finally:
            shell.close()


@needs_fish
class DebugFileRealTest(RealToolCase):
    """BASH_COMP_DEBUG_FILE gets the scripts' lines; the tool adds its errors."""

    def test_debug_file(self):
        env = dict(self.env, BASH_COMP_DEBUG_FILE=str(self.debug))
        fish = self.save("fish", "kest.fish")
        subprocess.run(["fish", "--no-config", "-c", f"source {shlex.quote(str(fish))}; complete -C 'kest foo '"],
                       cwd=self.work, env=env, stdout=subprocess.DEVNULL, timeout=60, check=True)
        text = self.debug.read_text()
        self.assertIn("completion request: __complete foo ", text)
        self.assertIn("[Error] unable to find a command for arguments: [foo]", text)
        self.assertIn("directive: 0", text)


if __name__ == "__main__":
    unittest.main()
