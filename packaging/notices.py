#!/usr/bin/env python3
"""Writes the licence papers of kest from the list in third-party/libraries.

  notices.py text OUT --version V --license SPDX --copyright TEXT
      THIRD-PARTY-NOTICES.txt: kest's licence, then every third-party component with
      where it is used and its notice text.
  notices.py copyright OUT --license SPDX --copyright TEXT [--homepage URL]
      The Debian package's copyright file, in Debian's machine-readable format.

A malformed list, an unknown field or a missing notice file is an error (exit 1)."""

import argparse
import os
import sys
import textwrap
from pathlib import Path

HERE = Path(__file__).resolve().parent
LIST = HERE / "third-party" / "libraries"
FIELDS = ("Name", "Homepage", "Windows", "Linux", "License", "Notice")
COMMON_LICENSES = Path("/usr/share/common-licenses")
RULE = "-" * 78


class ListError(Exception):
    pass


def read_list(path=LIST):
    """The components of the list, each a dict of its fields, in the list's order.
    Windows and Linux become lists of names (empty for "-")."""
    components, current = [], {}
    lines = path.read_text(encoding="utf-8").splitlines() + [""]
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                components.append(finish(current, path, number))
                current = {}
            continue
        name, colon, value = line.partition(":")
        if not colon or name not in FIELDS:
            raise ListError(f"{path}:{number}: expected one of the fields {', '.join(FIELDS)}: {line!r}")
        if name in current:
            raise ListError(f"{path}:{number}: {name} given twice")
        current[name] = value.strip()
    return components


def finish(component, path, number):
    missing = [f for f in FIELDS if not component.get(f)]
    if missing:
        raise ListError(f"{path}: the paragraph ending at line {number} lacks {', '.join(missing)}")
    for key in ("Windows", "Linux"):
        component[key] = [] if component[key] == "-" else component[key].split()
    notice = path.parent / component["Notice"]
    if not notice.is_file():
        raise ListError(f"{path}: {component['Name']}: notice file {notice} is missing")
    component["text"] = notice.read_text(encoding="utf-8").rstrip("\n")
    return component


def used_as(component):
    """How each build contains the component, in words."""
    lines = []
    windows = component["Windows"]
    if windows == ["runtime"]:
        lines.append("kest.exe (Windows): linked in statically as part of the compiler's runtime")
    elif windows:
        lines.append(f"kest.exe (Windows): linked in statically ({', '.join(windows)})")
    if component["Linux"]:
        lines.append(f"kest on Linux: uses the system's shared library ({', '.join(component['Linux'])})")
    return lines


def notices_text(components, version, license_id, copyright_text):
    out = [f"Third-party notices for kest {version}", "=" * len(f"Third-party notices for kest {version}"), "",
           f"kest is Copyright (c) {copyright_text}, licensed under {license_id}",
           "(the LICENSE file).", "",
           "The Windows program kest.exe contains the components below, linked in",
           "statically. The Linux build uses the shared libraries of the system named",
           "below, each installed with its own licence; the system's C library is not",
           "listed.", "",
           "This software is based in part on the work of the Independent JPEG Group.", "",
           "Components:", ""]
    for number, c in enumerate(components, 1):
        out.append(f"  {number}. {c['Name']}: {c['License']}")
    for number, c in enumerate(components, 1):
        out += ["", "", RULE, f"{number}. {c['Name']}", f"   {c['Homepage']}"]
        out += [f"   {line}" for line in used_as(c)]
        out += [f"   Licence: {c['License']}", RULE, "", c["text"]]
    return "\n".join(out) + "\n"


def deb822_text(text):
    """A multi-line field value in Debian's control format: each line indented by one
    space, empty lines as " "."""
    return "\n".join(f" {line.rstrip()}" if line.strip() else " ." for line in text.splitlines())


def copyright_file(components, license_id, copyright_text, homepage, license_file):
    shared = [c for c in components if c["Linux"]]
    comment = "\n".join(
        textwrap.wrap("kest uses these shared libraries at run time; each is installed by its own "
                      "package, with its copyright file:", 76)
        + [f"- {c['Name']} ({', '.join(c['Linux'])}): {c['License']}" for c in shared]
        + textwrap.wrap("The Windows build of kest contains these and the compiler's runtime, "
                        "linked in statically; their notices are in the THIRD-PARTY-NOTICES.txt "
                        "that the build writes and the Windows zip holds.", 76))
    header = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
              "Upstream-Name: kest"]
    if homepage:
        header.append(f"Source: {homepage}")
    header.append("Comment:\n" + deb822_text(comment))
    files = ["Files: *", f"Copyright: {copyright_text}", f"License: {license_id}"]
    common = COMMON_LICENSES / license_id
    if common.is_file():
        body = (f"On Debian systems, the complete text of the licence can be found in\n"
                f"\"{common}\".")
        if license_id == "Apache-2.0":
            body = ("Licensed under the Apache License, Version 2.0 (the \"License\"); you may not\n"
                    "use this software except in compliance with the License. You may obtain a\n"
                    "copy of the License at http://www.apache.org/licenses/LICENSE-2.0\n\n"
                    "Unless required by applicable law or agreed to in writing, software\n"
                    "distributed under the License is distributed on an \"AS IS\" BASIS, WITHOUT\n"
                    "WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the\n"
                    "License for the specific language governing permissions and limitations\n"
                    "under the License.\n\n" + body)
    else:
        body = license_file.read_text(encoding="utf-8")
    licence = [f"License: {license_id}", deb822_text(body)]
    return "\n\n".join("\n".join(p) for p in (header, files, licence)) + "\n"


def write(path, text):
    """Writes whole: a temporary file beside the target, renamed over it."""
    path = Path(path)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text, encoding="utf-8")
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("text", "copyright"))
    parser.add_argument("out")
    parser.add_argument("--version")
    parser.add_argument("--license", required=True)
    parser.add_argument("--copyright", required=True)
    parser.add_argument("--homepage", default="")
    parser.add_argument("--license-file", default=str(HERE.parent / "LICENSE"))
    args = parser.parse_args(argv)
    try:
        components = read_list()
    except ListError as error:
        print(f"notices: {error}", file=sys.stderr)
        return 1
    for name, value in (("--license", args.license), ("--copyright", args.copyright)):
        if not value.strip():
            print(f"notices: {name} is empty", file=sys.stderr)
            return 1
    if args.kind == "text":
        if not args.version:
            print("notices: text needs --version", file=sys.stderr)
            return 1
        write(args.out, notices_text(components, args.version, args.license, args.copyright))
    else:
        write(args.out, copyright_file(components, args.license, args.copyright, args.homepage,
                                       Path(args.license_file)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
