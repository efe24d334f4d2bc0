"""`kest update`: the fixed upgrade guidance, plain when colour is off and with the
status colours on a terminal."""

import os
import subprocess
import tty
import unittest

from kesttest import KEST, clean_env, run

PLAIN = (
    "🚀 Updating Kestor CLI to the latest version...\n"
    "Depending on how you installed Kestor, run one of the following commands:\n"
    "▶ If installed via CMake:\n"
    "  git pull && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build && cmake --install build\n"
    "\n"
    "▶ If installed via Winget:\n"
    "  winget upgrade kest\n"
    "\n"
    "▶ If installed via Chocolatey:\n"
    "  choco upgrade kest\n"
    "\n"
    "💡 Note: You can always verify your version by running: kest --version\n"
).encode()


def coloured(code, text):
    return b"\x1b[" + code + b"m" + text.encode() + b"\x1b[0m"


COLOURED = (
    coloured(b"36", "🚀 Updating Kestor CLI to the latest version...\n")
    + b"Depending on how you installed Kestor, run one of the following commands:\n"
    + coloured(b"32", "▶ If installed via CMake:\n")
    + b"  git pull && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build && cmake --install build\n"
    + b"\n"
    + coloured(b"32", "▶ If installed via Winget:\n")
    + b"  winget upgrade kest\n\n"
    + coloured(b"32", "▶ If installed via Chocolatey:\n")
    + b"  choco upgrade kest\n\n"
    + coloured(b"33", "💡 Note: You can always verify your version by running: kest --version\n")
)


def run_on_terminal(*args, env):
    """Runs kest with standard output on a raw pseudo-terminal; returns (status, output)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    proc = subprocess.Popen([KEST, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    output = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the other side is closed
            data = b""
        if not data:
            break
        output += data
    os.close(master)
    return proc.wait(timeout=60), output


class Update(unittest.TestCase):
    def test_plain_guidance(self):
        for args in (["update"], ["u"], ["update", "anything", "else"]):
            with self.subTest(args=args):
                proc = run(*args)
                self.assertEqual(proc.stdout, PLAIN)
                self.assertEqual(proc.stderr, b"")
                self.assertEqual(proc.returncode, 0)

    def test_coloured_on_a_terminal(self):
        status, output = run_on_terminal("update", env=clean_env())
        self.assertEqual(status, 0)
        self.assertEqual(output, COLOURED)

    def test_no_color_turns_colour_off_on_a_terminal(self):
        status, output = run_on_terminal("u", env=clean_env(NO_COLOR="1"))
        self.assertEqual(status, 0)
        self.assertEqual(output, PLAIN)


if __name__ == "__main__":
    unittest.main()
