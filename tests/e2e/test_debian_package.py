"""The step that CPack runs before it makes the Debian package (prepare_package.cmake in
the build tree), on a staged tree made here: a complete tree passes and its program is
stripped of the sections Debian strips; a tree missing a file, or a changelog whose newest
entry is not this version, is refused with the reason. (scripts/test-packages makes and
installs the real package.)"""

import re
import shutil
import subprocess
import unittest
from pathlib import Path

from kesttest import KEST, TempDirTestCase

BUILD_DIR = Path(KEST).resolve().parent
SCRIPT = BUILD_DIR / "prepare_package.cmake"
STAGED = ["usr/share/man/man1/kest.1.gz", "usr/share/bash-completion/completions/kest",
          "usr/share/zsh/vendor-completions/_kest", "usr/share/fish/vendor_completions.d/kest.fish",
          "usr/share/doc/kest/README.md", "usr/share/doc/kest/copyright", "usr/share/doc/kest/changelog.gz"]


def sections(path):
    out = subprocess.run(["readelf", "-S", "-W", str(path)], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"\]\s+(\.\S+)", out))


@unittest.skipUnless(SCRIPT.exists(), "the build makes no Debian package (a cross build)")
class PreparePackageTest(TempDirTestCase):

    def stage(self, leave_out=None):
        root = self.tmp / "staging"
        shutil.rmtree(root, ignore_errors=True)
        (root / "ALL_COMPONENTS_IN_ONE/usr/bin").mkdir(parents=True)
        shutil.copy(KEST, root / "ALL_COMPONENTS_IN_ONE/usr/bin/kest")
        for path in STAGED:
            if path != leave_out:
                target = root / "ALL_COMPONENTS_IN_ONE" / path
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text("x")
        return root

    def prepare(self, root, script=SCRIPT):
        return subprocess.run(["cmake", f"-DCPACK_TEMPORARY_DIRECTORY={root}", "-P", str(script)],
                              capture_output=True, text=True)

    def test_complete_tree_passes_and_is_stripped(self):
        root = self.stage()
        self.assertIn(".comment", sections(KEST))
        proc = self.prepare(root)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(sections(root / "ALL_COMPONENTS_IN_ONE/usr/bin/kest") & {".comment", ".note"}, set())

    def test_missing_file_is_refused(self):
        for path in ["usr/bin/kest"] + STAGED:
            with self.subTest(path):
                root = self.stage(leave_out=path)
                if path == "usr/bin/kest":
                    (root / "ALL_COMPONENTS_IN_ONE/usr/bin/kest").unlink()
                proc = self.prepare(root)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(f"the Debian package lacks {path}", " ".join(proc.stderr.split()))

    def test_changelog_of_another_version_is_refused(self):
        text = SCRIPT.read_text()
        version = re.search(r'set\(version "([^"]+)"\)', text).group(1)
        other = self.tmp / "prepare_other.cmake"
        other.write_text(text.replace(f'set(version "{version}")', 'set(version "9.9.9")'))
        proc = self.prepare(self.stage(), other)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(f"the newest entry is for {version}, but this build is 9.9.9: add an entry for 9.9.9",
                      " ".join(proc.stderr.split()))


if __name__ == "__main__":
    unittest.main()
