"""The licence papers: LICENSE and the README's SPDX line name the licence the build
declares, the list of third-party components covers every shared library the built tool
loads, and the notices and the Debian copyright file that the build writes from that
list are complete. A faulty list is refused with the reason."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from kesttest import KEST, SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "packaging"))
import notices  # noqa: E402

BUILD_DIR = Path(KEST).resolve().parent
FACTS = BUILD_DIR / "packaging" / "release-facts"
# The C library, the loader, and the sanitizer runtimes of a sanitizer build are not
# third-party code of the tool.
NOT_LISTED = re.compile(r"(libc|libm|ld-linux-x86-64|linux-vdso|libpthread|libdl|librt"
                        r"|libasan|libubsan|liblsan|libtsan)\.so")


def facts():
    return dict(line.split("=", 1) for line in FACTS.read_text().splitlines() if line)


def soname_stem(name):
    """libqpdf.so.29 -> libqpdf.so"""
    return re.sub(r"(\.so)(\.\d+)*$", r"\1", name)


@unittest.skipUnless(FACTS.exists(), "the tool is not in a build directory")
class LicencePapersTest(unittest.TestCase):

    def test_licence_file_and_readme_name_the_declared_licence(self):
        licence = facts()["LICENSE"]
        self.assertEqual(licence, "Apache-2.0")
        text = (SOURCE_DIR / "LICENSE").read_text()
        self.assertTrue(text.lstrip().startswith("Apache License\n"))
        common = Path("/usr/share/common-licenses/Apache-2.0")
        if common.exists():
            self.assertEqual(text.strip(), common.read_text().strip())
        readme = (SOURCE_DIR / "README.md").read_text()
        self.assertEqual(re.findall(r"SPDX-License-Identifier: (\S+)", readme), [licence])

    @unittest.skipIf(KEST.endswith(".exe"), "a Windows program links no shared libraries of its own")
    def test_every_shared_library_is_listed(self):
        listed = {name for c in notices.read_list() for name in c["Linux"]}
        dynamic = subprocess.run(["readelf", "-d", KEST], check=True, capture_output=True, text=True).stdout
        needed = {soname_stem(n) for n in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)}
        self.assertTrue(needed)
        self.assertEqual({n for n in needed if not NOT_LISTED.match(n)} - listed, set())
        # And nothing listed that the tool no longer loads, directly or through a library.
        loaded = {soname_stem(Path(p).name) for p in re.findall(
            r"=> (\S+)", subprocess.run(["ldd", KEST], check=True, capture_output=True, text=True).stdout)}
        self.assertEqual(listed - loaded, set())

    def test_notices_hold_every_component_and_its_text(self):
        text = (BUILD_DIR / "THIRD-PARTY-NOTICES.txt").read_text()
        self.assertIn(f"Third-party notices for kest {facts()['VERSION']}\n", text)
        self.assertIn("This software is based in part on the work of the Independent JPEG Group.", text)
        for component in notices.read_list():
            with self.subTest(component["Name"]):
                self.assertIn(f". {component['Name']}\n   {component['Homepage']}\n", text)
                self.assertIn(component["text"], text)

    @unittest.skipIf(KEST.endswith(".exe"), "a cross build makes no Debian package")
    def test_debian_copyright_file(self):
        text = (BUILD_DIR / "debian" / "copyright").read_text()
        paragraphs = [dict(re.findall(r"(?m)^([A-Za-z-]+):[ \t]*(.*(?:\n[ \t].*)*)", p)) for p in text.split("\n\n")]
        header, files, licence = paragraphs
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "kest")
        for component in notices.read_list():
            if component["Linux"]:
                self.assertIn(f"- {component['Name']} ({', '.join(component['Linux'])}): {component['License']}",
                              header["Comment"])
        self.assertEqual((files["Files"], files["Copyright"], files["License"]),
                         ("*", facts()["COPYRIGHT"], facts()["LICENSE"]))
        self.assertTrue(licence["License"].startswith(f"{facts()['LICENSE']}\n"))
        self.assertIn("/usr/share/common-licenses/Apache-2.0", licence["License"])
        # Every continuation line is indented, and an empty line is written as " .".
        for line in text.split("\n\n", 1)[0].splitlines()[3:]:
            self.assertRegex(line, r"^ \S")


class ListTest(unittest.TestCase):
    """read_list on a list with one paragraph changed: each fault is refused with a message."""

    GOOD = ("Name: zlib\nHomepage: https://zlib.net/\nWindows: libz.a\nLinux: libz.so\n"
            "License: Zlib\nNotice: zlib.txt\n")
    CASES = [
        ("unknown field", GOOD + "Colour: blue\n", "expected one of the fields"),
        ("field given twice", GOOD.replace("License: Zlib\n", "License: Zlib\nLicense: MIT\n"), "License given twice"),
        ("missing field", GOOD.replace("Homepage: https://zlib.net/\n", ""), "lacks Homepage"),
        ("missing notice file", GOOD.replace("zlib.txt", "gone.txt"), "notice file"),
        ("line without a field", GOOD + "just words\n", "expected one of the fields"),
    ]

    def test_faults_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "zlib.txt").write_text("notice\n")
            listing = Path(tmp) / "libraries"
            listing.write_text(self.GOOD)
            self.assertEqual([c["Linux"] for c in notices.read_list(listing)], [["libz.so"]])
            for name, text, message in self.CASES:
                with self.subTest(name):
                    listing.write_text("# a comment\n\n" + text)
                    with self.assertRaisesRegex(notices.ListError, re.escape(message)):
                        notices.read_list(listing)

    def test_generator_reports_a_faulty_list(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "notices.txt"
            proc = subprocess.run([sys.executable, str(SOURCE_DIR / "packaging" / "notices.py"), "text", str(out),
                                   "--version", "1", "--license", "", "--copyright", "x"],
                                  capture_output=True, text=True)
            self.assertEqual((proc.returncode, proc.stderr), (1, "notices: --license is empty\n"))
            self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
