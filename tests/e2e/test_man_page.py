"""The man page that the build writes: clean for the man page linters, and complete: every
command, alias and flag that the tool's help shows is described under its command."""

import re
import subprocess
import unittest
from pathlib import Path

from kesttest import KEST, run

BUILD_DIR = Path(KEST).resolve().parent
PAGE = BUILD_DIR / "man" / "kest.1"


def help_text(*path):
    proc = run(*path, "--help")
    if proc.returncode != 0:
        raise AssertionError(f"kest {' '.join(path)} --help failed: {proc.stderr.decode()}")
    return proc.stdout.decode()


def help_sections(text):
    """The help's "Available Commands" names, its aliases and its flags as (short, long)."""
    commands, aliases, flags, section = [], [], [], None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            section = line
            continue
        if section == "Available Commands:" and line.strip():
            commands.append(line.split()[0])
        elif section == "Aliases:" and line.strip():
            aliases = [a.strip() for a in line.split(",")]
        elif section == "Flags:" and line.strip():
            match = re.match(r"\s+(?:(-\w), )?\s*(--[\w-]+)", line)
            flags.append((match.group(1), match.group(2)))
    return commands, aliases, flags


def page_sections(text):
    """The rendered page as {section: text} and {subsection heading: text}."""
    sections, subsections, section, sub = {}, {}, None, None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            section, sub = line, None
            sections[section] = ""
        elif re.fullmatch(r"   \S.*", line):
            sub = line.strip()
            subsections[sub] = ""
        elif section:
            sections[section] += line + "\n"
            if sub:
                subsections[sub] += line + "\n"
    return sections, subsections


@unittest.skipUnless(PAGE.exists(), "the build wrote no man page (a cross build)")
class ManPageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rendered = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=200", str(PAGE)], check=True,
                                  stdout=subprocess.PIPE).stdout
        text = subprocess.run(["col", "-b"], input=rendered, check=True, stdout=subprocess.PIPE).stdout.decode()
        cls.sections, cls.subsections = page_sections(text)
        cls.text = text

    def test_linters_find_nothing(self):
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", str(PAGE)], capture_output=True, text=True)
        self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
        groff = subprocess.run(["man", "--warnings", "-l", str(PAGE)], capture_output=True, text=True,
                               env={"MANPAGER": "cat", "MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
        self.assertEqual((groff.returncode, groff.stderr), (0, ""))

    def test_names_the_build_version(self):
        version = run("--version").stdout.decode().split()[-1]
        self.assertRegex(self.text.rstrip().splitlines()[-1],
                         rf"^Kestor {re.escape(version)}\s.*\sKestor {re.escape(version)}$")
        self.assertIn(f"kest version {version}", self.sections["GLOBAL FLAGS"])

    def command_entry(self, name):
        """The page's entry for a command: the subsection whose heading starts with it."""
        for heading, body in self.subsections.items():
            if heading.split(",")[0] == name:
                return heading, body
        self.fail(f"the man page has no entry for the command {name}")

    def assert_flags(self, where, body, flags):
        for short, long in flags:
            tag = f"{short}, {long}" if short else long
            self.assertRegex(body, rf"(?m)^ +{re.escape(tag)}\b", f"{where}: flag {tag} is not described")

    def test_every_command_and_flag_of_the_help(self):
        commands, _, root_flags = help_sections(help_text())
        self.assertGreaterEqual(len(commands), 6)
        self.assert_flags("GLOBAL FLAGS", self.sections["GLOBAL FLAGS"], root_flags)
        for command in commands:
            with self.subTest(command):
                heading, body = self.command_entry(command)
                children, aliases, flags = help_sections(help_text(command))
                self.assertEqual([a.strip() for a in heading.split(",")], aliases or [command])
                self.assert_flags(command, body, flags)
                for child in children:
                    self.assertRegex(body, rf"\b{child}\b", f"{command}: {child} is not named")
                    self.assert_flags(f"{command} {child}", body, help_sections(help_text(command, child))[2])
                    self.assertIn(child, self.sections["SYNOPSIS"])
                self.assertRegex(self.sections["SYNOPSIS"], rf"\bkest {command}\b")

    def test_environment_variables(self):
        for name in ("NO_COLOR", "TERM", "KEST_COMPLETION_DESCRIPTIONS", "BASH_COMP_DEBUG_FILE", "KEST_ACTIVE_HELP"):
            with self.subTest(name):
                self.assertRegex(self.sections["ENVIRONMENT"], rf"(?m)^ +{name}\b")

    def test_reading_the_page_checks_itself(self):
        # The parsing above must see a missing flag: drop one line and look again.
        heading, body = self.command_entry("split")
        without = body.replace("     -s, --span n\n", "")
        with self.assertRaises(AssertionError):
            self.assert_flags("split", without, [("-s", "--span")])


if __name__ == "__main__":
    unittest.main()
