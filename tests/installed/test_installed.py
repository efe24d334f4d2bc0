"""An installed kest as a user meets it: the program on the PATH, its man page, and the
completion of a command in bash, zsh and fish started as fresh login shells, with no
set-up beyond what a shell user has anyway (zsh's compinit).

Run by scripts/test-packages after it has installed kest (the Debian package, or
`cmake --install` to /usr/local), never by ctest: it needs kest installed on the machine.

  KEST_INSTALLED   the installed program, e.g. /usr/bin/kest
  KEST_MAN_PAGE    where `man -w kest` must find the page
  KEST_VERSION     the version the program must report"""

import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from kesttest import TempDirTestCase  # noqa: E402
from test_completion_scripts import PtyShell  # noqa: E402

INSTALLED = Path(os.environ["KEST_INSTALLED"])
MAN_PAGE = os.environ["KEST_MAN_PAGE"]
VERSION = os.environ["KEST_VERSION"]
# The PATH that login(1) gives on Debian (ENV_PATH / ENV_SUPATH of /etc/login.defs).
LOGIN_PATH = ("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" if os.getuid() == 0
              else "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games")


def login_env(home, **extra):
    """A fresh login's environment: nothing inherited but the terminal type."""
    env = {"HOME": str(home), "USER": "root" if os.getuid() == 0 else os.environ.get("USER", "user"),
           "LOGNAME": "root" if os.getuid() == 0 else os.environ.get("USER", "user"),
           "PATH": LOGIN_PATH, "TERM": "xterm", "LANG": "C.UTF-8", "DUMP": str(home / "dump")}
    env.update(extra)
    return env


class Installed(TempDirTestCase):
    """Each test in a fresh home folder."""

    def setUp(self):
        super().setUp()
        self.home = self.tmp

    def test_program_on_the_path(self):
        self.assertEqual(shutil.which("kest", path=LOGIN_PATH), str(INSTALLED))
        proc = subprocess.run(["kest", "--version"], env=login_env(self.home), capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, f"kest version {VERSION}\n", ""))

    def test_man_page(self):
        env = login_env(self.home, MANPAGER="cat", MANWIDTH="80")
        where = subprocess.run(["man", "-w", "kest"], env=env, capture_output=True, text=True)
        # /usr/local/man is a link to /usr/local/share/man on Debian.
        self.assertEqual(os.path.realpath(where.stdout.strip()), os.path.realpath(MAN_PAGE), where.stderr)
        page = subprocess.run(["man", "--warnings", "kest"], env=env, capture_output=True, text=True)
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        self.assertIn("everyday PDF and image chores", page.stdout)
        self.assertIn(f"Kestor {VERSION}", page.stdout)

    def complete(self, argv, env):
        """Starts the shell, types "kest img" and Tab, and returns the line it made."""
        shell = PtyShell(argv, env, self.home, env["DUMP"])
        try:
            shell.wait_for(lambda: b"READY" in shell.output, f"{argv[0]} starting")
            return shell.complete("kest img\t")[0]
        finally:
            shell.close()

    def test_bash_login_shell(self):
        # Only what a test needs: a prompt and a key that writes the edited line out.
        (self.home / ".bash_profile").write_text(
            "PS1='$ '\nbind 'set bell-style none'\n"
            "bind -x '\"\\C-t\": printf \"<%s>\\n\" \"$READLINE_LINE\" >> \"$DUMP\"; READLINE_LINE=\"\"'\n"
            "echo READY\n")
        env = login_env(self.home, SHELL="/bin/bash")
        self.assertEqual(self.complete(["bash", "-l", "-i"], env), "<kest img2pdf >")

    def test_zsh_login_shell(self):
        # compinit is every zsh user's one line for completion; nothing names kest's folder.
        (self.home / ".zshrc").write_text(
            "PS1='%% '\nautoload -Uz compinit && compinit\nunsetopt beep\n"
            "kest-dump() { print -r -- \"<$BUFFER>\" >> $DUMP; BUFFER= }\n"
            "zle -N kest-dump\nbindkey '^T' kest-dump\necho READY\n")
        env = login_env(self.home, SHELL="/bin/zsh", ZDOTDIR=str(self.home))
        self.assertEqual(self.complete(["zsh", "-l", "-i"], env), "<kest img2pdf >")

    def test_fish_login_shell(self):
        config = self.home / ".config" / "fish"
        config.mkdir(parents=True)
        (config / "config.fish").write_text(
            "function fish_prompt; echo '> '; end\nfunction fish_greeting; end\n"
            "bind \\ct 'printf \"<%s>\\n\" (commandline) >> $DUMP; commandline \"\"'\necho READY\n")
        env = login_env(self.home, SHELL="/usr/bin/fish")
        self.assertEqual(self.complete(["fish", "-l", "-i"], env), "<kest img2pdf >")


if __name__ == "__main__":
    unittest.main()
