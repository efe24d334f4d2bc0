"""Installing the build puts the completion scripts where each shell looks for them, with
the bytes that `kest completion <shell>` writes, and the shells find them there; the
places follow the installation's prefix. The man page and the licence papers are
installed beside them, the Debian package's papers only when asked for."""

import gzip
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from kesttest import KEST, TempDirTestCase, clean_env, run
from test_completion_scripts import needs_fish, needs_zsh, start_bash, start_zsh

BUILD_DIR = Path(KEST).resolve().parent

# (shell, where the script is installed under a prefix of no special standing)
INSTALLED = [
    ("bash", "share/bash-completion/completions/kest"),
    ("zsh", "share/zsh/site-functions/_kest"),
    ("fish", "share/fish/vendor_completions.d/kest.fish"),
]
# Where the scripts go for the prefixes Debian's shells know: (prefix, bash, zsh, fish).
BY_PREFIX = [
    ("/usr", "/usr/share/bash-completion/completions/kest", "/usr/share/zsh/vendor-completions/_kest",
     "/usr/share/fish/vendor_completions.d/kest.fish"),
    ("/usr/local", "/usr/local/share/bash-completion/completions/kest", "/usr/local/share/zsh/site-functions/_kest",
     "/etc/fish/completions/kest.fish"),
    ("/usr/local/", "/usr/local/share/bash-completion/completions/kest", "/usr/local/share/zsh/site-functions/_kest",
     "/etc/fish/completions/kest.fish"),
    ("/opt/kest", "/opt/kest/share/bash-completion/completions/kest", "/opt/kest/share/zsh/site-functions/_kest",
     "/opt/kest/share/fish/vendor_completions.d/kest.fish"),
]


def install(build_dir, prefix, destdir=None, component=None):
    """cmake --install into the prefix (below destdir when given); fails the test on error."""
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = str(destdir)
    args = ["cmake", "--install", str(build_dir), "--prefix", str(prefix)]
    if component:
        args += ["--component", component]
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120, env=env)
    if proc.returncode != 0:
        raise AssertionError(proc.stdout)


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in Path(root).rglob("*") if p.is_file())


@unittest.skipUnless((BUILD_DIR / "CMakeCache.txt").exists(), "the tool is not in a build directory")
@unittest.skipIf(KEST.endswith(".exe"), "a cross-compiled build writes no completion scripts")
class InstallTest(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.prefix = self.tmp / "prefix"
        install(BUILD_DIR, self.prefix)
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

    def test_everything_else_installed(self):
        self.assertEqual(files_under(self.prefix), sorted(
            ["bin/kest", "share/man/man1/kest.1.gz", "share/doc/kest/README.md", "share/doc/kest/LICENSE",
             "share/doc/kest/THIRD-PARTY-NOTICES.txt"] + [path for _, path in INSTALLED]))
        self.assertEqual(gzip.decompress((self.prefix / "share/man/man1/kest.1.gz").read_bytes()),
                         (BUILD_DIR / "man" / "kest.1").read_bytes())
        self.assertEqual((self.prefix / "share/doc/kest/THIRD-PARTY-NOTICES.txt").read_bytes(),
                         (BUILD_DIR / "THIRD-PARTY-NOTICES.txt").read_bytes())
        debian = self.tmp / "debian"
        install(BUILD_DIR, debian, component="debian")
        self.assertEqual(files_under(debian), ["share/doc/kest/changelog.gz", "share/doc/kest/copyright"])

    def test_scripts_follow_the_prefix(self):
        for prefix, *paths in BY_PREFIX:
            with self.subTest(prefix):
                stage = self.tmp / "stage"
                shutil.rmtree(stage, ignore_errors=True)
                install(BUILD_DIR, prefix, destdir=stage)
                for (shell, _), path in zip(INSTALLED, paths):
                    self.assertEqual((stage / path.lstrip("/")).read_bytes(), run("completion", shell).stdout)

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
            shell = start_zsh(self.home, self.tmp, self.env, fpath=self.prefix / "share/zsh/site-functions")
            try:
                self.assertEqual(shell.complete("kest img\t")[0], "<kest img2pdf >")
            finally:
                shell.close()
        with self.subTest("fish finds it through the README's line in config.fish"):
            config = self.home / ".config" / "fish"
            config.mkdir(parents=True)
            (config / "config.fish").write_text(
                f"set -p fish_complete_path {self.prefix / 'share/fish/vendor_completions.d'}\n")
            env = {k: v for k, v in self.env.items() if k != "XDG_DATA_DIRS"}
            proc = subprocess.run(["fish", "-c", "complete -C 'kest img'"], cwd=self.tmp,
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=60)
            self.assertEqual(proc.stdout, "img2pdf\tConvert a directory of images to a single PDF\n")


if __name__ == "__main__":
    unittest.main()
