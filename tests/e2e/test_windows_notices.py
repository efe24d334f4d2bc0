"""kest.exe contains the libraries it is linked with: each must be in the list of
third-party components (and so in THIRD-PARTY-NOTICES.txt), and the list names no library
that the link no longer uses."""

import re
import sys
import unittest
from pathlib import Path

from kesttest import KEST, SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "packaging"))
import notices  # noqa: E402

BUILD_DIR = Path(KEST).resolve().parent
NINJA = BUILD_DIR / "build.ninja"


@unittest.skipUnless(KEST.endswith(".exe") and NINJA.exists(), "needs the Ninja build tree of kest.exe")
class WindowsNoticesTest(unittest.TestCase):

    def test_linked_archives_are_listed(self):
        text = NINJA.read_text()
        block = re.search(r"(?ms)^build kest\.exe:.*?^\s+LINK_LIBRARIES = (.*?)$", text)
        self.assertIsNotNone(block, "no link line for kest.exe in build.ninja")
        # Archives by file name; -l flags name Windows' own import libraries (checked by
        # scripts/build-windows, which allows only system DLLs), the project's own library aside.
        linked = {Path(word).name for word in block.group(1).split()
                  if word.endswith(".a") and Path(word).name != "libkestcore.a"}
        self.assertIn("libqpdf.a", linked)
        listed = {name for c in notices.read_list() for name in c["Windows"] if name != "runtime"}
        self.assertEqual(linked, listed)
        notices_text = (BUILD_DIR / "THIRD-PARTY-NOTICES.txt").read_text()
        for component in notices.read_list():
            if component["Windows"]:
                self.assertIn(component["text"], notices_text)


if __name__ == "__main__":
    unittest.main()
