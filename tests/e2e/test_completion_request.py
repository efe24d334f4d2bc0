"""The hidden completion request: candidates, directive and the diagnostics on
standard error, as the shell scripts see them."""

import os
import stat
import tempfile
import unittest
from pathlib import Path

from kesttest import clean_env, run

COMMANDS = [
    b"completion\tGenerate the autocompletion script for the specified shell",
    b"help\tHelp about any command",
    b"img2pdf\tConvert a directory of images to a single PDF",
    b"merge\tMerge multiple PDFs into a single file",
    b"split\tSplit a PDF into multiple parts",
    b"update\tInstructions to update Kestor to the latest version",
]
SHELLS = [b"bash\tGenerate the autocompletion script for bash",
          b"fish\tGenerate the autocompletion script for fish",
          b"powershell\tGenerate the autocompletion script for powershell",
          b"zsh\tGenerate the autocompletion script for zsh"]
IMG2PDF_FLAGS = {
    "help": b"help for img2pdf", "indir": b"Directory containing images to convert (required)",
    "outdir": b"Directory to save the generated PDF (required)",
    "output": b"Output filename for the PDF (required)", "pagesize": b"Page size for the PDF (A3, A4, A5)",
}
SHORT = {"help": "h", "indir": "d", "outdir": "o", "output": "f", "pagesize": "p"}


def flag_lines(usages, names, shorts):
    lines = []
    for name in names:
        lines.append(b"--" + name.encode() + b"\t" + usages[name])
        if shorts.get(name):
            lines.append(b"-" + shorts[name].encode() + b"\t" + usages[name])
    return lines


def answer(candidates, directive):
    return b"".join(c + b"\n" for c in candidates) + b":%d\n" % directive


DIRECTIVE = {0: b"ShellCompDirectiveDefault", 4: b"ShellCompDirectiveNoFileComp"}


class CompletionRequest(unittest.TestCase):
    def request(self, *args, env=None):
        proc = run("__complete", *args, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc

    def check(self, args, candidates, directive, error=None, env=None):
        proc = self.request(*args, env=env)
        self.assertEqual(proc.stdout, answer(candidates, directive), f"stdout for {args}")
        stderr = b"[Debug] [Error] " + error + b"\n" if error else b""
        stderr += b"Completion ended with directive: " + DIRECTIVE[directive] + b"\n"
        self.assertEqual(proc.stderr, stderr, f"stderr for {args}")

    def test_candidates(self):
        img2pdf_all = flag_lines(IMG2PDF_FLAGS, sorted(IMG2PDF_FLAGS), SHORT)
        merge_usages = {"help": b"help for merge",
                        "input": b"Input PDF files to merge (required, specify multiple times)",
                        "outdir": b"Directory to save the merged PDF (required)",
                        "output": b"Output filename for the merged PDF (required)"}
        cases = [
            ([""], COMMANDS, 4),
            (["m"], [COMMANDS[3]], 4),
            (["x"], [], 4),
            (["-"], [b"--help\thelp for kest", b"-h\thelp for kest", b"--version\tversion for kest",
                     b"-v\tversion for kest"], 4),
            (["--v"], [b"--version\tversion for kest"], 4),
            (["img2pdf", "--p"], [b"--pagesize\tPage size for the PDF (A3, A4, A5)"], 4),
            (["img2pdf", "-"], img2pdf_all, 4),
            (["i", "-d", "scans", "-"], [line for line in img2pdf_all if b"indir" not in line
                                         and not line.startswith(b"-d\t")], 4),
            (["img2pdf", "-d", ""], [], 0),
            (["img2pdf", "--indir", "sc"], [], 0),
            (["img2pdf", "--pagesize="], [], 0),
            (["img2pdf", ""], [], 0),
            (["img2pdf", "-h", ""], [], 4),
            (["-v", ""], [], 4),
            (["merge", "-i", "a.pdf", "-"], flag_lines(merge_usages, sorted(merge_usages),
                                                       {"help": "h", "input": "i", "outdir": "d", "output": "o"}), 4),
            (["completion", ""], SHELLS, 4),
            (["completion", "bash", ""], [], 4),
            (["completion", "bash", "-"], [b"--help\thelp for bash", b"-h\thelp for bash",
                                           b"--no-descriptions\tdisable completion descriptions"], 4),
            (["help", ""], COMMANDS, 4),
            (["help", "sp"], [COMMANDS[4]], 4),
            (["help", "completion", ""], SHELLS, 4),
            (["help", "foo", ""], [], 4),
            (["help", "img2pdf", ""], [], 4),
            (["update", "now", ""], [], 0),
            (["img2pdf", "--", "-"], [], 0),
            (["img2pdf", "--", "--bogus=x"], [], 0),
            (["img2pdf", "--", "--bogus", ""], [], 0),
        ]
        for args, candidates, directive in cases:
            with self.subTest(args=args):
                self.check(args, candidates, directive)

    def test_errors_are_reported_and_the_answer_still_given(self):
        cases = [
            (["foo", ""], b"unable to find a command for arguments: [foo]"),
            (["-d", "x", "foo", "bar", ""], b"unable to find a command for arguments: [-d x foo bar]"),
            (["img2pdf", "--bogus=x"], b"Subcommand 'img2pdf' does not support flag 'bogus'"),
            (["img2pdf", "-dx="], b"Subcommand 'img2pdf' does not support flag 'x'"),
            # A flag the command lacks, written just before the partial word, is named before any
            # parsing (which would fail on it), whether long, short or the last of a cluster.
            (["img2pdf", "--bogus", ""], b"Subcommand 'img2pdf' does not support flag 'bogus'"),
            (["img2pdf", "-x", ""], b"Subcommand 'img2pdf' does not support flag 'x'"),
            (["img2pdf", "-d", "in", "-dx", "v"], b"Subcommand 'img2pdf' does not support flag 'x'"),
            (["merge", "-i", "a.pdf", "--bogus=", ""], b"Error while parsing flags from args [-i a.pdf --bogus=]: "
                                                       b"unknown flag: --bogus"),
            (["img2pdf", "--\x1b]0;t\a", ""], b"Subcommand 'img2pdf' does not support flag '\\x1b]0;t\\a'"),
            (["img2pdf", "--size", "A4", ""], b"Error while parsing flags from args [--size A4]: unknown flag: --size"),
            (["split", "-s", "x", ""],
             b'Error while parsing flags from args [-s x]: invalid argument "x" for "-s, --span" flag: '
             b'parse integer "x": invalid syntax'),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                self.check(args, [], 0, error=error)

    def test_descriptions_can_be_dropped(self):
        names = [c.split(b"\t")[0] for c in COMMANDS]
        proc = run("__completeNoDesc", "")
        self.assertEqual(proc.stdout, answer(names, 4))
        self.assertEqual(proc.returncode, 0)
        cases = [
            ({"KEST_COMPLETION_DESCRIPTIONS": "false"}, names),
            ({"KEST_COMPLETION_DESCRIPTIONS": "0"}, names),
            ({"KEST_COMPLETION_DESCRIPTIONS": "true"}, COMMANDS),
            ({"KEST_COMPLETION_DESCRIPTIONS": "maybe"}, COMMANDS),
            ({"CLI_COMPLETION_DESCRIPTIONS": "F"}, names),
            ({"KEST_COMPLETION_DESCRIPTIONS": "", "CLI_COMPLETION_DESCRIPTIONS": "FALSE"}, names),
            ({"KEST_COMPLETION_DESCRIPTIONS": "1", "CLI_COMPLETION_DESCRIPTIONS": "0"}, COMMANDS),
        ]
        for variables, candidates in cases:
            with self.subTest(variables=variables):
                self.check([""], candidates, 4, env=clean_env(**variables))

    def test_debug_file_collects_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = Path(tmp) / "debug.log"
            env = clean_env(BASH_COMP_DEBUG_FILE=str(log))
            old_mask = os.umask(0)
            try:
                self.check(["foo", ""], [], 0, error=b"unable to find a command for arguments: [foo]", env=env)
            finally:
                os.umask(old_mask)
            self.assertEqual(stat.S_IMODE(log.stat().st_mode), 0o644)
            self.check(["img2pdf", "--x=1"], [], 0, error=b"Subcommand 'img2pdf' does not support flag 'x'",
                       env=env)
            self.check([""], COMMANDS, 4, env=env)  # no error: nothing appended
            self.assertEqual(log.read_bytes(),
                             b"[Debug] [Error] unable to find a command for arguments: [foo]\n"
                             b"[Debug] [Error] Subcommand 'img2pdf' does not support flag 'x'\n")

    def test_request_needs_an_argument(self):
        proc = run("__complete")
        message = b"requires at least 1 arg(s), only received 0"
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, message + b"\n")
        self.assertEqual(proc.stderr, b"Error: " + message + b"\nUsage:\n  kest __complete [command-line]\n\n"
                                      b"Aliases:\n  __complete, __completeNoDesc\n\n"
                                      b"Flags:\n  -h, --help   help for __complete\n\n")

    def test_request_command_is_hidden(self):
        proc = run("--help")
        self.assertNotIn(b"__complete", proc.stdout)
        proc = run("__complet")
        self.assertEqual(proc.stdout, b'unknown command "__complet" for "kest"\n')


class CompletionScripts(unittest.TestCase):
    """The `completion` shells write their script; the script's content is tested elsewhere."""

    def test_each_shell_writes_a_script(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            with self.subTest(shell=shell):
                proc = run("completion", shell)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stderr, b"")
                self.assertIn(b"__complete", proc.stdout)
                self.assertNotIn(b"__completeNoDesc", proc.stdout)
                proc = run("completion", shell, "--no-descriptions")
                self.assertIn(b"__completeNoDesc", proc.stdout)
        self.assertTrue(run("completion", "zsh").stdout.startswith(b"#compdef kest\n"))


if __name__ == "__main__":
    unittest.main()
