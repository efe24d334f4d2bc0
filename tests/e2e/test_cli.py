"""The command line itself: choosing commands, help, usage, version, errors and exit
statuses, compared byte for byte on both streams."""

import os
import subprocess
import unittest

from kesttest import KEST, clean_env, run

ROOT_HELP = b"""Kestor (kest) provides lightning-fast operations to split, merge, and convert PDFs and Images.

Usage:
  kest [command]

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  img2pdf     Convert a directory of images to a single PDF
  merge       Merge multiple PDFs into a single file
  split       Split a PDF into multiple parts
  update      Instructions to update Kestor to the latest version

Flags:
  -h, --help      help for kest
  -v, --version   version for kest

Use "kest [command] --help" for more information about a command.
"""

# The root's usage as `kest help <unknown>` prints it: the root has no flags yet.
ROOT_USAGE_NO_FLAGS = b"""Usage:
  kest [command]

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  img2pdf     Convert a directory of images to a single PDF
  merge       Merge multiple PDFs into a single file
  split       Split a PDF into multiple parts
  update      Instructions to update Kestor to the latest version

Use "kest [command] --help" for more information about a command.
"""

ROOT_USAGE = ROOT_USAGE_NO_FLAGS.replace(b"\n\nUse ", b"""

Flags:
  -h, --help      help for kest
  -v, --version   version for kest

Use """)

IMG2PDF_USAGE = b"""Usage:
  kest img2pdf [flags]

Aliases:
  img2pdf, i

Examples:
  kest img2pdf --indir images/ --outdir output/ --output combined.pdf --pagesize A4
  kest i -d images/ -o output/ -f combined.pdf

Flags:
  -h, --help              help for img2pdf
  -d, --indir string      Directory containing images to convert (required)
  -o, --outdir string     Directory to save the generated PDF (required)
  -f, --output string     Output filename for the PDF (required)
  -p, --pagesize string   Page size for the PDF (A3, A4, A5) (default "A4")
"""
IMG2PDF_HELP = b"Convert a directory of images to a single PDF\n\n" + IMG2PDF_USAGE

MERGE_USAGE = b"""Usage:
  kest merge [flags]

Aliases:
  merge, m

Examples:
  kest merge --input part1.pdf --input part2.pdf --outdir output/ --output merged.pdf
  kest m -i a.pdf -i b.pdf -d output/ -o merged.pdf

Flags:
  -h, --help            help for merge
  -i, --input strings   Input PDF files to merge (required, specify multiple times)
  -d, --outdir string   Directory to save the merged PDF (required)
  -o, --output string   Output filename for the merged PDF (required)
"""

SPLIT_USAGE = b"""Usage:
  kest split [flags]

Aliases:
  split, s

Examples:
  kest split --input document.pdf --outdir output/ --span 1
  kest s -i doc.pdf -o out/ -s 2

Flags:
  -h, --help            help for split
  -i, --input string    Input PDF file to split (required)
  -o, --outdir string   Directory to save the split PDFs (required)
  -s, --span int        Number of pages per split file (default 1)
"""

UPDATE_USAGE = b"""Usage:
  kest update [flags]

Aliases:
  update, u

Flags:
  -h, --help   help for update
"""
UPDATE_HELP = b"Instructions to update Kestor to the latest version\n\n" + UPDATE_USAGE

HELP_HELP = b"""Help provides help for any command in the application.
Simply type kest help [path to command] for full details.

Usage:
  kest help [command] [flags]

Flags:
  -h, --help   help for help
"""

COMPLETION_HELP = b"""Generate the autocompletion script for kest for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  kest completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "kest completion [command] --help" for more information about a command.
"""

VERSION = b"kest version 1.0.2\n"


class CliTestCase(unittest.TestCase):
    def check(self, args, stdout=b"", stderr=b"", status=0):
        proc = run(*args)
        self.assertEqual(proc.stdout, stdout, f"stdout of kest {args}")
        self.assertEqual(proc.stderr, stderr, f"stderr of kest {args}")
        self.assertEqual(proc.returncode, status, f"status of kest {args}")

    def check_parse_error(self, args, message, usage):
        """A parse error: message and usage plus an empty line on stderr, message on stdout."""
        self.check(args, stdout=message + b"\n", stderr=b"Error: " + message + b"\n" + usage + b"\n", status=1)


class HelpAndVersion(CliTestCase):
    def test_root_help(self):
        for args in ([], ["-h"], ["--help"], ["help"], [""], ["--", "img2pdf"], ["-vh"], ["-hv"],
                     ["--help", "--version"], ["--version=false"], ["-h", "img2pdf"]):
            with self.subTest(args=args):
                self.check(args, stdout=ROOT_HELP)

    def test_version(self):
        for args in (["--version"], ["-v"], ["-v", "img2pdf"], ["-v", "-v"], ["--version", "x"], ["-v=true"]):
            with self.subTest(args=args):
                self.check(args, stdout=VERSION)

    def test_subcommand_help(self):
        cases = [
            (["img2pdf", "--help"], IMG2PDF_HELP),
            (["i", "-h"], IMG2PDF_HELP),
            (["help", "img2pdf"], IMG2PDF_HELP),
            (["help", "i"], IMG2PDF_HELP),
            (["help", "img2pdf", "extra"], IMG2PDF_HELP),
            (["img2pdf", "-d", "scans", "-h"], IMG2PDF_HELP),
            (["merge", "-h"], b"Merge multiple PDFs into a single file\n\n" + MERGE_USAGE),
            (["split", "-h"], b"Split a PDF into multiple parts\n\n" + SPLIT_USAGE),
            (["update", "--help"], UPDATE_HELP),
            (["u", "-h"], UPDATE_HELP),
            (["help", "help"], HELP_HELP),
            (["help", "--help"], HELP_HELP),
            (["completion"], COMPLETION_HELP),
            (["completion", "anything"], COMPLETION_HELP),
            (["help", "completion"], COMPLETION_HELP),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.check(args, stdout=text)

    def test_completion_shell_help(self):
        proc = run("completion", "bash", "--help")
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(proc.stdout.startswith(b"Generate the autocompletion script for the bash shell.\n\n"))
        self.assertTrue(proc.stdout.endswith(
            b"You will need to start a new shell for this setup to take effect.\n\n"
            b"Usage:\n  kest completion bash\n\n"
            b"Flags:\n"
            b"  -h, --help              help for bash\n"
            b"      --no-descriptions   disable completion descriptions\n"), proc.stdout)
        for shell in (b"zsh", b"fish", b"powershell"):
            with self.subTest(shell=shell):
                proc = run("help", "completion", shell.decode())
                self.assertIn(b"Usage:\n  kest completion " + shell + b" [flags]\n\nFlags:\n"
                              b"  -h, --help              help for " + shell + b"\n"
                              b"      --no-descriptions   disable completion descriptions\n", proc.stdout)
                self.assertEqual(proc.stderr, b"")

    def test_unknown_help_topic(self):
        self.check(["help", "foo", "bar"], stderr=b"Unknown help topic [`foo` `bar`]\n" + ROOT_USAGE_NO_FLAGS)
        self.check(["help", "a`b", "x\ty"],
                   stderr=b'Unknown help topic ["a`b" `x\ty`]\n' + ROOT_USAGE_NO_FLAGS)
        self.check(["help", "__complete"], stderr=b"Unknown help topic [`__complete`]\n" + ROOT_USAGE_NO_FLAGS)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_failed_version_write_is_an_execution_failure(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([KEST, "--version"], stdout=full, stderr=subprocess.PIPE, env=clean_env())
        message = b"write /dev/stdout: No space left on device"
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr, message + b"\nError: " + message + b"\n" + ROOT_USAGE + b"\n")
        with open("/dev/full", "wb") as full:  # help ignores write errors
            self.assertEqual(subprocess.run([KEST, "--help"], stdout=full, env=clean_env()).returncode, 0)


class UnknownCommands(CliTestCase):
    def unknown(self, word, suggestions=b""):
        message = b'unknown command "' + word + b'" for "kest"' + suggestions
        return dict(stdout=message + b"\n", stderr=b"Error: " + message + b"\nRun 'kest --help' for usage.\n",
                    status=1)

    def test_suggestions(self):
        def did_you_mean(*names):
            return b"\n\nDid you mean this?\n" + b"".join(b"\t" + n + b"\n" for n in names)

        cases = [
            (["spl"], b"spl", did_you_mean(b"split")),
            (["foo"], b"foo", b""),
            (["foo", "img2pdf"], b"foo", b""),
            (["IMG2PDF"], b"IMG2PDF", did_you_mean(b"img2pdf")),
            (["imgpdf"], b"imgpdf", did_you_mean(b"img2pdf")),
            (["img"], b"img", did_you_mean(b"img2pdf")),
            (["merg"], b"merg", did_you_mean(b"merge")),
            (["mrege"], b"mrege", did_you_mean(b"merge")),
            (["comp"], b"comp", did_you_mean(b"completion")),
            (["x"], b"x", b""),
            (["hlep"], b"hlep", b""),
            (["-d", "scans", "foo"], b"foo", b""),
            (["-v", "foo", "bar"], b"bar", b""),
            (["a\x01b"], b'a\\x01b', b""),
        ]
        for args, word, suggestions in cases:
            with self.subTest(args=args):
                self.check(args, **self.unknown(word, suggestions))

    def test_spl_exact_streams(self):
        proc = run("spl")
        self.assertEqual(proc.stderr, b'Error: unknown command "spl" for "kest"\n\nDid you mean this?\n\tsplit\n\n'
                                      b"Run 'kest --help' for usage.\n")
        self.assertEqual(proc.stdout, b'unknown command "spl" for "kest"\n\nDid you mean this?\n\tsplit\n\n')
        self.assertEqual(proc.returncode, 1)


class ParseErrors(CliTestCase):
    def test_messages(self):
        cases = [
            (["img2pdf", "--size", "A4"], b"unknown flag: --size", IMG2PDF_USAGE),
            (["img2pdf", "-x"], b"unknown shorthand flag: 'x' in -x", IMG2PDF_USAGE),
            (["img2pdf", "-hx"], b"unknown shorthand flag: 'x' in -x", IMG2PDF_USAGE),
            (["img2pdf", "-xh"], b"unknown shorthand flag: 'x' in -xh", IMG2PDF_USAGE),
            (["img2pdf", "-d"], b"flag needs an argument: 'd' in -d", IMG2PDF_USAGE),
            (["img2pdf", "--indir"], b"flag needs an argument: --indir", IMG2PDF_USAGE),
            (["img2pdf", "---indir", "scans"], b"bad flag syntax: ---indir", IMG2PDF_USAGE),
            (["img2pdf", "--=x"], b"bad flag syntax: --=x", IMG2PDF_USAGE),
            (["img2pdf", "-h", "--bogus"], b"unknown flag: --bogus", IMG2PDF_USAGE),
            (["img2pdf", "--version"], b"unknown flag: --version", IMG2PDF_USAGE),
            (["update", "--version"], b"unknown flag: --version", UPDATE_USAGE),
            (["u", "-v"], b"unknown shorthand flag: 'v' in -v", UPDATE_USAGE),
            (["--help=maybe"],
             b'invalid argument "maybe" for "-h, --help" flag: parse boolean "maybe": invalid syntax', ROOT_USAGE),
            (["--bogus"], b"unknown flag: --bogus", ROOT_USAGE),
            (["split", "-i", "doc.pdf", "-o", "out", "-s", "08"],
             b'invalid argument "08" for "-s, --span" flag: parse integer "08": invalid syntax', SPLIT_USAGE),
            (["split", "-s", "1.5"],
             b'invalid argument "1.5" for "-s, --span" flag: parse integer "1.5": invalid syntax', SPLIT_USAGE),
            (["split", "--span="],
             b'invalid argument "" for "-s, --span" flag: parse integer "": invalid syntax', SPLIT_USAGE),
            (["split", "-s", "9223372036854775808"],
             b'invalid argument "9223372036854775808" for "-s, --span" flag: '
             b'parse integer "9223372036854775808": value out of range', SPLIT_USAGE),
            (["merge", "-i", 'a.pdf,b"c.pdf', "-d", "out", "-o", "m"],
             b'invalid argument "a.pdf,b\\"c.pdf" for "-i, --input" flag: '
             b'parse error on line 1, column 8: bare " in non-quoted-field', MERGE_USAGE),
            (["merge", "-i", '"a.pdf'],
             b'invalid argument "\\"a.pdf" for "-i, --input" flag: '
             b'parse error on line 1, column 7: extraneous or missing " in quoted-field', MERGE_USAGE),
            (["help", "-x"], b"unknown shorthand flag: 'x' in -x",
             b"Usage:\n  kest help [command] [flags]\n\nFlags:\n  -h, --help   help for help\n"),
        ]
        for args, message, usage in cases:
            with self.subTest(args=args):
                self.check_parse_error(args, message, usage)

    def test_extra_word_after_completion_shell(self):
        message = b'unknown command "extra" for "kest completion bash"'
        proc = run("completion", "bash", "extra")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, message + b"\n")
        self.assertEqual(proc.stderr, b"Error: " + message + b"\nUsage:\n  kest completion bash\n\nFlags:\n"
                                      b"  -h, --help              help for bash\n"
                                      b"      --no-descriptions   disable completion descriptions\n\n")


class HandlerChecks(CliTestCase):
    """A handler's failed check: red message (plain here, colour is off in a pipe) on
    stdout, the usage with one line break on stderr, status 1."""

    IMG2PDF = b"Error: --indir, --outdir, and --output are required.\n"
    MERGE = b"Error: at least two --input flags, --outdir, and --output are required.\n"
    SPLIT = b"Error: --input and --outdir are required.\n"

    def test_required_flags(self):
        cases = [
            (["img2pdf"], self.IMG2PDF, IMG2PDF_USAGE),
            (["i", "-d", "scans", "-o", "out"], self.IMG2PDF, IMG2PDF_USAGE),
            (["img2pdf", "-d", "scans", "-o", "out", "--output="], self.IMG2PDF, IMG2PDF_USAGE),
            (["img2pdf", "--", "-d", "scans", "-o", "out", "-f", "book"], self.IMG2PDF, IMG2PDF_USAGE),
            (["img2pdf", "-d", "", "-o", "out", "-f", "book"], self.IMG2PDF, IMG2PDF_USAGE),
            (["merge", "-i", "a.pdf", "-d", "out", "-o", "m"], self.MERGE, MERGE_USAGE),
            (["m", "-i", "a.pdf,b.pdf", "-o", "m"], self.MERGE, MERGE_USAGE),
            (["merge", "-i", "a.pdf,b.pdf", "-d", "out"], self.MERGE, MERGE_USAGE),
            (["merge", "-i", "", "-i", "a.pdf", "-d", "out", "-o", "m"], self.MERGE, MERGE_USAGE),
            (["split", "-o", "out"], self.SPLIT, SPLIT_USAGE),
            (["s", "-i", "doc.pdf", "-s", "-1"], self.SPLIT, SPLIT_USAGE),
        ]
        for args, message, usage in cases:
            with self.subTest(args=args):
                self.check(args, stdout=message, stderr=usage, status=1)

    def test_negative_span_is_refused_before_anything_is_created(self):
        import tempfile
        from pathlib import Path
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "out"
            proc = run("split", "-i", "doc.pdf", "-o", out, "-s", "-3")
            self.assertEqual(proc.stdout, b"Error: --span must not be negative.\n")
            self.assertEqual(proc.stderr, SPLIT_USAGE)
            self.assertEqual(proc.returncode, 1)
            self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
