"""The Windows release: the zip and the package manifests filled in from it.

packaging/pack-zip and packaging/render are the commands; this module holds what both
must agree on. Every problem is a ReleaseError with a message that names the cause, and
nothing is written then: a release is complete or it is not made."""

import hashlib
import os
import re
import shutil
import tempfile
import xml.sax.saxutils
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
TEMPLATES = ("winget", "chocolatey")

# What the zip holds: (name in the zip, where it comes from). "build:" is the Windows
# build tree, "source:" the repository.
ZIP_CONTENTS = (
    ("kest.exe", "build:kest.exe"),
    ("README.md", "source:README.md"),
    ("LICENSE.txt", "source:LICENSE"),
    ("THIRD-PARTY-NOTICES.txt", "build:THIRD-PARTY-NOTICES.txt"),
)
ZIP_NAME = "kest-{version}-windows-x86_64.zip"
# Fixed time stamps and order: the same inputs give the same zip.
ZIP_TIME = (2024, 1, 1, 0, 0, 0)

# The facts of a release (written by CMake into <build>/packaging/release-facts) and the
# form each must have. URLs are https, without characters that need quoting in YAML,
# XML or PowerShell; the texts are plain.
URL = r"https://[A-Za-z0-9._~:/?#\[\]@!$&()*+,;=%-]+"
FACTS = {
    "VERSION": r"[0-9]+(\.[0-9]+){1,3}([-+][0-9A-Za-z.-]+)?",
    "LICENSE": r"[A-Za-z0-9.+() -]{3,}",
    "COPYRIGHT": r"[\w .,()&'-]{3,}",
    "HOMEPAGE": URL,
    "LICENSE_URL": URL,
    "ISSUES_URL": URL,
    "RELEASE_URL": URL,
}
# In a local test render, facts that are not known yet get these stand-ins.
TEST_VALUES = {name: f"https://kest.invalid/{name.lower().replace('_', '-')}" for name in
               ("HOMEPAGE", "LICENSE_URL", "ISSUES_URL", "RELEASE_URL")}
TEST_VALUES["LICENSE"] = "LicenseRef-unset"
TEST_VALUES["COPYRIGHT"] = "unset"
PLACEHOLDER = re.compile(r"@([A-Z0-9_]+)@")


class ReleaseError(Exception):
    pass


def write_whole(path, write):
    """Calls write(temporary path) and renames the result over `path`."""
    path = Path(path)
    tmp = path.with_name(f".{path.name}.tmp")
    try:
        write(tmp)
        os.replace(tmp, path)
    finally:
        if tmp.exists():
            tmp.unlink()


def zip_sources(build_dir):
    """The files that go into the zip, as (name in the zip, path); all must exist."""
    files, missing = [], []
    for name, origin in ZIP_CONTENTS:
        where, _, relative = origin.partition(":")
        path = (Path(build_dir) if where == "build" else SOURCE) / relative
        (files if path.is_file() else missing).append((name, path))
    if missing:
        raise ReleaseError("cannot pack the zip: missing " + ", ".join(str(p) for _, p in missing))
    return files


def pack_zip(build_dir, out):
    files = zip_sources(build_dir)

    def write(tmp):
        with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for name, path in files:
                info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
                info.external_attr = 0o644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, path.read_bytes())

    write_whole(out, write)


def read_facts(path):
    facts = {}
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip():
            continue
        name, eq, value = line.partition("=")
        if not eq or name not in FACTS:
            raise ReleaseError(f"{path}:{number}: not a release fact: {line!r}")
        facts[name] = value.strip()
    absent = [name for name in FACTS if name not in facts]
    if absent:
        raise ReleaseError(f"{path}: lacks {', '.join(absent)}")
    return facts


def check_facts(facts, test):
    """The facts to fill in; refuses unset ones unless this is a local test render, and
    malformed ones always."""
    facts = dict(facts)
    unset = [name for name, value in facts.items() if not value]
    if unset and not test:
        raise ReleaseError(
            "refusing to render release manifests: " + ", ".join(unset) + " unset (set "
            + ", ".join(f"KEST_{name}" for name in unset)
            + " when configuring the build, or ask for a local test render with --test)")
    for name in unset:
        if name not in TEST_VALUES:
            raise ReleaseError(f"{name} is unset, and a test render has no stand-in for it")
        facts[name] = TEST_VALUES[name]
    for name, value in facts.items():
        if not re.fullmatch(FACTS[name], value):
            raise ReleaseError(f"{name} {value!r} is not of the form {FACTS[name]}")
    return facts, unset


def check_zip(path, version):
    path = Path(path)
    expected = ZIP_NAME.format(version=version)
    if path.name != expected:
        raise ReleaseError(f"{path.name} is not the release zip of version {version} ({expected})")
    try:
        with zipfile.ZipFile(path) as z:
            names = set(z.namelist())
            broken = z.testzip()
    except (OSError, zipfile.BadZipFile) as error:
        raise ReleaseError(f"cannot read {path}: {error}") from error
    if broken:
        raise ReleaseError(f"{path}: {broken} is damaged")
    missing = [name for name, _ in ZIP_CONTENTS if name not in names]
    if missing:
        raise ReleaseError(f"{path} lacks {', '.join(missing)}")
    return hashlib.sha256(path.read_bytes()).hexdigest()


def escape(value, suffix):
    """A value as it is written into a file of that kind."""
    if suffix == ".nuspec":
        return xml.sax.saxutils.escape(value)
    if suffix == ".ps1":
        return value.replace("'", "''")
    return value


def render(facts_file, zip_path, out, test=False):
    """Fills the templates into `out` (replaced whole). Returns the facts that a test
    render filled with stand-ins."""
    facts, unset = check_facts(read_facts(facts_file), test)
    values = dict(facts, ZIP_NAME=Path(zip_path).name, ZIP_SHA256=check_zip(zip_path, facts["VERSION"]))
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = Path(tempfile.mkdtemp(prefix=f".{out.name}.", dir=out.parent))
    try:
        # mkdtemp makes a private folder; the manifests are for others to read.
        umask = os.umask(0)
        os.umask(umask)
        tmp.chmod(0o777 & ~umask)
        for template in TEMPLATES:
            for source in sorted((HERE / template).rglob("*")):
                target = tmp / source.relative_to(HERE)
                if source.is_dir():
                    continue
                target.parent.mkdir(parents=True, exist_ok=True)
                text = source.read_text(encoding="utf-8")
                unknown = sorted(set(PLACEHOLDER.findall(text)) - set(values))
                if unknown:
                    raise ReleaseError(f"{source}: unknown placeholders {', '.join(unknown)}")
                target.write_text(PLACEHOLDER.sub(lambda m: escape(values[m.group(1)], source.suffix), text),
                                  encoding="utf-8")
        if unset:
            (tmp / "TEST-RENDER.txt").write_text(
                "A local test render, not for publishing: " + ", ".join(unset)
                + " were unset and hold stand-in values.\n")
        if out.exists():
            shutil.rmtree(out)
        os.replace(tmp, out)
    finally:
        if tmp.exists():
            shutil.rmtree(tmp)
    return unset
