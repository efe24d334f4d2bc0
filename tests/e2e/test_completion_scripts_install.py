"""Installing the build puts the completion scripts where each shell looks for them, with
the bytes that `kest completion <shell>` writes, and the shells find them there."""

import os
import subprocess
import unittest
from pathlib import Path

from kesttest import KEST, TempDirTestCase, clean_env, run
from test_completion_scripts import needs_fish, needs_zsh, start_bash, start_zsh

BUILD_DIR = Path(KEST).resolve().parent

# (shell, where the script is installed under the prefix)
INSTALLED = [
    ("bash", "share/bash-completion/completions/kest"),
    ("zsh", "share/zsh/vendor-completions/_kest"),
    ("fish", "share/fish/vendor_completions.d/kest.fish"),
]


@unittest.skipUnless((BUILD_DIR / "CMakeCache.txt").exists(), "the tool is not in a build directory")
@unittest.skipIf(KEST.endswith(".exe"), "a cross-compiled build writes no completion scripts")
class InstallTest(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.prefix = self.tmp / "prefix"
        proc = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(self.prefix)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.env = clean_env(PATH=f"{self.prefix / 'bin'}{os.pathsep}{os.environ['PATH']}", HOME=str(self.home),
                             XDG_CONFIG_HOME=str(self.home / ".config"), XDG_DATA_HOME=str(self.home / ".local/share"),
                             XDG_DATA_DIRS=str(self.prefix / "share"), DUMP=str(self.tmp / "dump"),
                             TERM="xterm", LC_ALL="C.UTF-8")

    def test_installed_scripts_are_the_tools_own(self):
        for shell, path in INSTALLED:
            with self.subTest(shell):
                written = run("completion", shell).stdout
                self.assertGreater(len(written), 0)
                self.assertEqual((self.prefix / path).read_bytes(), written)

    @needs_zsh
    @needs_fish
    def test_shells_find_the_installed_scripts(self):
        with self.subTest("bash-completion loads it on demand"):
            nothing = self.home / "nothing.bash"
            nothing.write_text("")
            shell = start_bash(self.home, nothing, self.tmp, True, self.env)
            try:
                self.assertEqual(shell.complete("kest img\t")[0], "<kest img2pdf >")
            finally:
                shell.close()
        with self.subTest("zsh autoloads it from fpath"):
            shell = start_zsh(self.home, self.tmp, self.env, fpath=self.prefix / "share/zsh/vendor-completions")
            try:
                self.assertEqual(shell.complete("kest img\t")[0], "<kest img2pdf >")
            finally:
                shell.close()
        with self.subTest("fish finds it among the vendor completions"):
            # Without --no-config: fish's own start-up adds the XDG_DATA_DIRS vendor folders.
            proc = subprocess.run(["fish", "-c", "complete -C 'kest img'"], cwd=self.tmp,
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=60)
            self.assertEqual(proc.stdout, "img2pdf\tConvert a directory of images to a single PDF\n")


if __name__ == "__main__":
    unittest.main()
