"""The Windows release's zip and manifests: packaging/pack-zip and packaging/render with the
build's release facts. A rendered release meets winget's and Chocolatey's rules (see
release_rules.py) and carries the build's version everywhere; unset facts, a zip of
another version or with a file missing are refused with the reason and write nothing;
and the rules themselves catch each kind of fault."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

import release_rules
from kesttest import KEST, SOURCE_DIR, TempDirTestCase

BUILD_DIR = Path(KEST).resolve().parent
FACTS = BUILD_DIR / "packaging" / "release-facts"
PACK_ZIP = SOURCE_DIR / "packaging" / "pack-zip"
RENDER = SOURCE_DIR / "packaging" / "render"
# A complete set of facts, as a release build has them.
PUBLISHED = {"HOMEPAGE": "https://example.org/kest", "LICENSE_URL": "https://example.org/kest/LICENSE",
             "ISSUES_URL": "https://example.org/kest/issues", "RELEASE_URL": "https://example.org/kest/releases/1"}


def build_facts():
    return dict(line.split("=", 1) for line in FACTS.read_text().splitlines() if line)


@unittest.skipUnless(FACTS.exists(), "the tool is not in a build directory")
class ReleaseCase(TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.version = build_facts()["VERSION"]
        # A stand-in Windows build tree: the packer takes kest.exe and the notices from it.
        self.win = self.tmp / "build-win"
        self.win.mkdir()
        (self.win / "kest.exe").write_bytes(b"MZ stand-in")
        (self.win / "THIRD-PARTY-NOTICES.txt").write_text("notices\n")
        self.zip = self.tmp / f"kest-{self.version}-windows-x86_64.zip"

    def tool(self, *args):
        return subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True)

    def pack(self):
        proc = self.tool(PACK_ZIP, self.win, self.zip)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))

    def write_facts(self, **changes):
        facts = dict(build_facts(), **changes)
        path = self.tmp / "release-facts"
        path.write_text("".join(f"{k}={v}\n" for k, v in facts.items()))
        return path

    def render(self, facts, *flags, zip_path=None, out=None):
        return self.tool(RENDER, *flags, facts, zip_path or self.zip, out or self.tmp / "out")


class PackZipTest(ReleaseCase):

    def test_zip_holds_the_release_files_the_same_way_every_time(self):
        self.pack()
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual(z.namelist(), ["kest.exe", "README.md", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"])
            self.assertEqual(z.read("LICENSE.txt"), (SOURCE_DIR / "LICENSE").read_bytes())
            self.assertEqual(z.read("kest.exe"), b"MZ stand-in")
        first = self.zip.read_bytes()
        self.pack()
        self.assertEqual(self.zip.read_bytes(), first)

    def test_missing_file_is_an_error_and_no_zip_is_written(self):
        (self.win / "THIRD-PARTY-NOTICES.txt").unlink()
        proc = self.tool(PACK_ZIP, self.win, self.zip)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(f"pack-zip: cannot pack the zip: missing {self.win / 'THIRD-PARTY-NOTICES.txt'}", proc.stderr)
        self.assertEqual(list(self.tmp.glob("*.zip")) + list(self.tmp.glob(".*.tmp")), [])


class RenderTest(ReleaseCase):

    def test_published_release_meets_the_rules_and_names_the_build_version(self):
        self.pack()
        proc = self.render(self.write_facts(**PUBLISHED))
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        out = self.tmp / "out"
        self.assertEqual(release_rules.check_release(out), [])
        self.assertFalse((out / "TEST-RENDER.txt").exists())
        # Made in a private temporary folder, but left as open as the umask allows any folder.
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(out.stat().st_mode & 0o777, 0o777 & ~umask)
        sha = hashlib.sha256(self.zip.read_bytes()).hexdigest()
        self.assertEqual(release_rules.installer_entry(out / "winget"),
                         (f"{PUBLISHED['RELEASE_URL']}/{self.zip.name}", sha))
        for path in out.rglob("*"):
            if path.is_file():
                text = path.read_text()
                with self.subTest(path.name):
                    self.assertIsNone(re.search(r"@[A-Z0-9_]+@", text))
                    if path.suffix in (".yaml", ".nuspec"):
                        self.assertRegex(text, rf"(PackageVersion: |<version>){re.escape(self.version)}\b")
        locale = release_rules.load_yaml(out / "winget" / "Kestor.Kest.locale.en-US.yaml")
        self.assertEqual((locale["License"], locale["LicenseUrl"], locale["PackageUrl"], locale["Copyright"]),
                         (build_facts()["LICENSE"], PUBLISHED["LICENSE_URL"], PUBLISHED["HOMEPAGE"],
                          f"Copyright (c) {build_facts()['COPYRIGHT']}"))

    def test_local_test_render_fills_stand_ins_and_says_so(self):
        self.pack()
        proc = self.render(self.write_facts(**{name: "" for name in PUBLISHED}), "--test")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("local test render", proc.stderr)
        out = self.tmp / "out"
        self.assertEqual(release_rules.check_release(out), [])
        self.assertIn("not for publishing", (out / "TEST-RENDER.txt").read_text())
        self.assertTrue(release_rules.installer_entry(out / "winget")[0].startswith("https://kest.invalid/"))

    def test_refusals_write_nothing(self):
        self.pack()
        other = self.tmp / "kest-0.9-windows-x86_64.zip"
        shutil.copy(self.zip, other)
        no_licence = self.tmp / "lacking" / self.zip.name
        no_licence.parent.mkdir()
        with zipfile.ZipFile(self.zip) as src, zipfile.ZipFile(no_licence, "w") as dst:
            for name in src.namelist():
                if name != "LICENSE.txt":
                    dst.writestr(name, src.read(name))
        not_zip = self.tmp / "broken" / self.zip.name
        not_zip.parent.mkdir()
        not_zip.write_text("not a zip")
        cases = [
            ("release URL unset", dict(PUBLISHED, RELEASE_URL=""), {}, "refusing to render release manifests: "
             "RELEASE_URL unset (set KEST_RELEASE_URL when configuring the build, or ask for a local test render "
             "with --test)"),
            ("licence unset", dict(PUBLISHED, LICENSE=""), {}, "LICENSE unset"),
            ("plain http", dict(PUBLISHED, HOMEPAGE="http://example.org"), {}, "HOMEPAGE 'http://example.org' is "
             "not of the form"),
            ("space in a URL", dict(PUBLISHED, ISSUES_URL="https://example.org/a b"), {}, "ISSUES_URL"),
            ("zip of another version", PUBLISHED, dict(zip_path=other), "kest-0.9-windows-x86_64.zip is not the "
             "release zip of version"),
            ("zip lacking a file", PUBLISHED, dict(zip_path=no_licence), "lacks LICENSE.txt"),
            ("not a zip", PUBLISHED, dict(zip_path=not_zip), "cannot read"),
        ]
        out = self.tmp / "out"
        for name, facts, kwargs, message in cases:
            with self.subTest(name):
                proc = self.render(self.write_facts(**facts), **kwargs)
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.startswith("render: "), proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertFalse(out.exists())
                self.assertEqual([p.name for p in self.tmp.iterdir() if p.name.startswith(".out")], [])
        with self.subTest("an earlier render is left as it was"):
            self.assertEqual(self.render(self.write_facts(**PUBLISHED)).returncode, 0)
            before = sorted((p, p.read_bytes()) for p in out.rglob("*") if p.is_file())
            self.assertEqual(self.render(self.write_facts(RELEASE_URL="")).returncode, 1)
            self.assertEqual(sorted((p, p.read_bytes()) for p in out.rglob("*") if p.is_file()), before)
        with self.subTest("unknown fact"):
            facts = self.write_facts(**PUBLISHED)
            facts.write_text(facts.read_text() + "COLOUR=blue\n")
            proc = self.render(facts)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("not a release fact: 'COLOUR=blue'", proc.stderr)


class RulesTest(ReleaseCase):
    """Each kind of fault, written into a good render, is reported by the rules."""

    # (file under the render, text replaced wherever it stands, replacement, part of the problem reported)
    FAULTS = [
        ("winget/Kestor.Kest.locale.en-US.yaml", "PackageUrl: ", "OtherUrl: ", "required field PackageUrl"),
        ("winget/Kestor.Kest.locale.en-US.yaml", "License: Apache-2.0", "License: MI", "License has 2 characters"),
        ("winget/Kestor.Kest.locale.en-US.yaml", "LicenseUrl: https://", "LicenseUrl: ftp://", "LicenseUrl"),
        ("winget/Kestor.Kest.locale.en-US.yaml", "ShortDescription: Console tool",
         "ShortDescription: " + "x" * 250 + " Console tool", "ShortDescription has"),
        ("winget/Kestor.Kest.locale.en-US.yaml", "Moniker: kest", "Moniker: kest tool", "Moniker"),
        ("winget/Kestor.Kest.locale.en-US.yaml", "Copyright: ", "Copyleft: ", "Copyleft is not a field"),
        ("winget/Kestor.Kest.yaml", "PackageIdentifier: Kestor.Kest", "PackageIdentifier: Kestor", "pattern"),
        ("winget/Kestor.Kest.yaml", "ManifestVersion: 1.6.0", "ManifestVersion: 1.5.0", "ManifestVersion must be"),
        ("winget/Kestor.Kest.yaml", "DefaultLocale: en-US", "DefaultLocale: english_US", "DefaultLocale"),
        ("winget/Kestor.Kest.installer.yaml", "PackageVersion: ", "PackageVersion: 9", "disagree on PackageVersion"),
        ("winget/Kestor.Kest.installer.yaml", "InstallerUrl: https://", "InstallerUrl: http://",
         "InstallerUrl must be an https address"),
        ("winget/Kestor.Kest.installer.yaml", "InstallerSha256: ", "InstallerSha256: a", "64 hexadecimal digits"),
        ("winget/Kestor.Kest.installer.yaml", "Architecture: x64", "Architecture: amd64", "Architecture 'amd64'"),
        ("winget/Kestor.Kest.installer.yaml", "NestedInstallerType: portable\n", "", "needs NestedInstallerType"),
        ("chocolatey/kest.nuspec", "<licenseUrl>", "<license type=\"expression\">Apache-2.0</license><licenseUrl>",
         "<license> is refused by choco pack"),
        ("chocolatey/kest.nuspec", "docsUrl>", "mailingListUrl>", "<docsUrl> is missing"),
        ("chocolatey/kest.nuspec", "<projectUrl>https://", "<projectUrl>http://", "<projectUrl> must be an https"),
        ("chocolatey/kest.nuspec", "<id>kest</id>", "<id>Kest Tool</id>", "<id> 'Kest Tool'"),
        ("chocolatey/kest.nuspec", "</metadata>", "", "not well-formed XML"),
        ("chocolatey/tools/chocolateyinstall.ps1", "checksum64     = '", "checksum64     = '0",
         "checksum64 must be 64 hexadecimal digits"),
        ("chocolatey/tools/chocolateyinstall.ps1", "releases/1/", "releases/2/", "downloads another zip"),
        ("chocolatey/tools/chocolateyinstall.ps1", "Install-ChocolateyZipPackage", "Install-ChocolateyPackage",
         "Install-ChocolateyZipPackage"),
    ]

    def test_each_fault_is_reported(self):
        self.pack()
        good = self.tmp / "good"
        self.assertEqual(self.render(self.write_facts(**PUBLISHED), out=good).returncode, 0)
        for file, old, new, problem in self.FAULTS:
            with self.subTest(f"{file}: {new.strip()[:40]}"):
                bad = self.tmp / "bad"
                shutil.rmtree(bad, ignore_errors=True)
                shutil.copytree(good, bad)
                text = (bad / file).read_text()
                self.assertIn(old, text)
                (bad / file).write_text(text.replace(old, new))
                found = release_rules.check_release(bad)
                self.assertTrue(any(problem in p for p in found), f"{problem!r} not among {found}")


if __name__ == "__main__":
    unittest.main()
