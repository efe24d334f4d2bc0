"""The rules that the package manifests of a Windows release must meet, as the package
managers' validators apply them, written out here so that they run without a network:

- winget: the JSON schemas of manifest version 1.6.0 (version, defaultLocale and
  installer manifests): required fields, the allowed fields, identifier, version, locale
  and URL patterns, field lengths, list sizes and enumerations; and what `winget validate`
  adds: the three files agree on identifier, version and manifest version, a zip installer
  names its nested installer. This project asks more: InstallerUrl is https, and the
  locale carries PackageUrl, LicenseUrl and Copyright.
- Chocolatey: a well-formed nuspec in the 2015/06 namespace with the elements Chocolatey
  accepts (no <license>, which `choco pack` refuses), the required ones present, https
  addresses, a description of 30 characters or more; the install script downloads the
  zip that winget names, with its SHA-256.

  python3 release_rules.py DIR      checks a rendered DIR (winget/, chocolatey/);
                                    prints each problem, exit status 1 if there is one.
"""

import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import yaml

MANIFEST_VERSION = "1.6.0"
IDENTIFIER = re.compile(r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}')
VERSION = re.compile(r'[^\\/:*?"<>|\x01-\x1f]+')
LOCALE = re.compile(r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*")
PART = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION_FORM = re.compile(rf"{PART}(\.{PART}){{2}}")
URL = re.compile(r"[Hh][Tt][Tt][Pp][Ss]?://.+")
HTTPS = re.compile(r"https://\S+")
SHA256 = re.compile(r"[A-Fa-f0-9]{64}")
TAG = re.compile(r"\S+")

# Field rules: (kind, minimum length, maximum length, pattern); kind "str" or "url".
COMMON = {
    "PackageIdentifier": ("str", 1, 128, IDENTIFIER),
    "PackageVersion": ("str", 1, 128, VERSION),
    "ManifestType": ("str", 1, 32, None),
    "ManifestVersion": ("str", 1, 32, MANIFEST_VERSION_FORM),
}
VERSION_FIELDS = dict(COMMON, DefaultLocale=("str", 1, 20, LOCALE))
LOCALE_FIELDS = dict(
    COMMON,
    PackageLocale=("str", 1, 20, LOCALE),
    Publisher=("str", 2, 256, None), PublisherUrl=("url", 1, 2048, URL),
    PublisherSupportUrl=("url", 1, 2048, URL), PrivacyUrl=("url", 1, 2048, URL),
    Author=("str", 2, 256, None), PackageName=("str", 2, 256, None), PackageUrl=("url", 1, 2048, URL),
    License=("str", 3, 512, None), LicenseUrl=("url", 1, 2048, URL),
    Copyright=("str", 3, 512, None), CopyrightUrl=("url", 1, 2048, URL),
    ShortDescription=("str", 3, 256, None), Description=("str", 3, 10000, None),
    Moniker=("str", 1, 40, TAG), ReleaseNotes=("str", 1, 10000, None),
    ReleaseNotesUrl=("url", 1, 2048, URL), PurchaseUrl=("url", 1, 2048, URL),
    InstallationNotes=("str", 1, 10000, None),
)
LOCALE_LISTS = {"Tags": (16, ("str", 1, 40, TAG)), "Agreements": (128, None), "Documentations": (256, None),
                "Icons": (1024, None)}
LOCALE_REQUIRED = ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                   "License", "ShortDescription", "ManifestType", "ManifestVersion",
                   # this project's own requirements
                   "PackageUrl", "LicenseUrl", "Copyright"]
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
NESTED_TYPES = INSTALLER_TYPES - {"zip", "pwa"}
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
# Fields an installer may carry at the root or in each entry of Installers.
INSTALLER_SHARED = {
    "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType", "NestedInstallerType",
    "NestedInstallerFiles", "Scope", "InstallModes", "InstallerSwitches", "InstallerSuccessCodes",
    "ExpectedReturnCodes", "UpgradeBehavior", "Commands", "Protocols", "FileExtensions", "Dependencies",
    "PackageFamilyName", "ProductCode", "Capabilities", "RestrictedCapabilities", "Markets",
    "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired", "RequireExplicitUpgrade",
    "DisplayInstallWarnings", "UnsupportedOSArchitectures", "UnsupportedArguments",
    "AppsAndFeaturesEntries", "ElevationRequirement", "InstallationMetadata"}
INSTALLER_ROOT = set(COMMON) | INSTALLER_SHARED | {"Channel", "Installers"}
INSTALLER_ENTRY = INSTALLER_SHARED | {"Architecture", "InstallerUrl", "InstallerSha256", "SignatureSha256"}

NUSPEC_NS = "http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd"
NUSPEC_ELEMENTS = {
    "id", "version", "title", "authors", "owners", "projectUrl", "licenseUrl", "iconUrl",
    "requireLicenseAcceptance", "developmentDependency", "description", "summary", "releaseNotes",
    "copyright", "language", "tags", "serviceable", "dependencies", "frameworkAssemblies", "references",
    "contentFiles",
    # Chocolatey's additions
    "packageSourceUrl", "projectSourceUrl", "docsUrl", "bugTrackerUrl", "mailingListUrl",
    "provides", "conflicts", "replaces"}
NUSPEC_REQUIRED = ["id", "version", "authors", "description",
                   # this project's own requirements
                   "title", "projectUrl", "projectSourceUrl", "docsUrl", "bugTrackerUrl", "licenseUrl"]
NUSPEC_URLS = ["projectUrl", "projectSourceUrl", "docsUrl", "bugTrackerUrl", "licenseUrl", "iconUrl",
               "packageSourceUrl", "mailingListUrl"]
NUGET_VERSION = re.compile(r"[0-9]+(\.[0-9]+){1,3}(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?")
CHOCO_ID = re.compile(r"[a-z0-9][a-z0-9._-]{0,99}")


def load_yaml(path):
    """A manifest as winget reads it: every scalar a string."""
    with open(path, encoding="utf-8") as f:
        data = yaml.load(f, Loader=yaml.BaseLoader)
    if not isinstance(data, dict):
        raise ValueError(f"{path.name}: not a mapping")
    return data


def check_value(where, name, value, rule):
    kind, low, high, pattern = rule
    if not isinstance(value, str):
        return [f"{where}: {name} must be a single value"]
    problems = []
    if not low <= len(value) <= high:
        problems.append(f"{where}: {name} has {len(value)} characters, allowed {low} to {high}")
    if pattern is not None and not pattern.fullmatch(value):
        problems.append(f"{where}: {name} {value!r} does not match the schema's pattern")
    return problems


def check_fields(where, data, fields, required, lists=None, manifest_type=None, others_allowed=False):
    """Required fields present, each field's rule met, no field the schema does not know
    (unless others_allowed: the caller checks those), the ManifestType and version."""
    lists = lists or {}
    problems = [f"{where}: required field {name} is missing" for name in required if name not in data]
    for name, value in data.items():
        if name in fields:
            problems += check_value(where, name, value, fields[name])
        elif name in lists:
            limit, item_rule = lists[name]
            if not isinstance(value, list) or not value:
                problems.append(f"{where}: {name} must be a non-empty list")
                continue
            if len(value) > limit:
                problems.append(f"{where}: {name} has {len(value)} items, at most {limit} allowed")
            if item_rule and len(set(map(str, value))) != len(value):
                problems.append(f"{where}: {name} has repeated items")
            for item in value if item_rule else ():
                problems += check_value(where, f"{name} item", item, item_rule)
        elif not others_allowed:
            problems.append(f"{where}: {name} is not a field of this manifest")
    if manifest_type and data.get("ManifestType") != manifest_type:
        problems.append(f"{where}: ManifestType must be {manifest_type!r}")
    if data.get("ManifestVersion") not in (None, MANIFEST_VERSION):
        problems.append(f"{where}: ManifestVersion must be {MANIFEST_VERSION}")
    return problems


def check_installer(where, data):
    problems = check_fields(where, data, COMMON, ["PackageIdentifier", "PackageVersion", "ManifestType",
                                                  "ManifestVersion"], manifest_type="installer", others_allowed=True)
    problems += [f"{where}: {name} is not a field of this manifest" for name in data if name not in INSTALLER_ROOT]
    installers = data.get("Installers")
    if not isinstance(installers, list) or not 1 <= len(installers) <= 1024:
        return problems + [f"{where}: Installers must list 1 to 1024 installers"]
    for index, entry in enumerate(installers):
        at = f"{where}: Installers[{index}]"
        if not isinstance(entry, dict):
            problems.append(f"{at} is not a mapping")
            continue
        merged = {k: v for k, v in data.items() if k in INSTALLER_SHARED}
        merged.update(entry)
        problems += [f"{at}: {name} is not a field of an installer" for name in entry if name not in INSTALLER_ENTRY]
        for name in ("Architecture", "InstallerUrl", "InstallerSha256", "InstallerType"):
            if name not in merged:
                problems.append(f"{at}: required field {name} is missing")
        if merged.get("Architecture") not in ARCHITECTURES | {None}:
            problems.append(f"{at}: Architecture {merged['Architecture']!r} is not one of {sorted(ARCHITECTURES)}")
        if "InstallerUrl" in merged:
            problems += check_value(at, "InstallerUrl", merged["InstallerUrl"], ("url", 1, 2048, URL))
            if not HTTPS.fullmatch(str(merged["InstallerUrl"])):
                problems.append(f"{at}: InstallerUrl must be an https address")
        if "InstallerSha256" in merged and not SHA256.fullmatch(str(merged["InstallerSha256"])):
            problems.append(f"{at}: InstallerSha256 must be 64 hexadecimal digits")
        kind = merged.get("InstallerType")
        if kind is not None and kind not in INSTALLER_TYPES:
            problems.append(f"{at}: InstallerType {kind!r} is not one of {sorted(INSTALLER_TYPES)}")
        nested = merged.get("NestedInstallerType")
        if nested is not None and nested not in NESTED_TYPES:
            problems.append(f"{at}: NestedInstallerType {nested!r} is not one of {sorted(NESTED_TYPES)}")
        if kind == "zip":
            files = merged.get("NestedInstallerFiles")
            if nested is None:
                problems.append(f"{at}: a zip installer needs NestedInstallerType")
            if not isinstance(files, list) or not 1 <= len(files) <= 1024:
                problems.append(f"{at}: a zip installer needs NestedInstallerFiles (1 to 1024)")
            else:
                for file in files:
                    if not isinstance(file, dict) or "RelativeFilePath" not in file:
                        problems.append(f"{at}: each NestedInstallerFiles entry needs RelativeFilePath")
                        continue
                    problems += check_value(at, "RelativeFilePath", file["RelativeFilePath"], ("str", 1, 512, None))
                    if "PortableCommandAlias" in file:
                        problems += check_value(at, "PortableCommandAlias", file["PortableCommandAlias"],
                                                ("str", 1, 40, None))
                    problems += [f"{at}: NestedInstallerFiles has no field {name}" for name in file
                                 if name not in ("RelativeFilePath", "PortableCommandAlias")]
        commands = merged.get("Commands")
        if commands is not None:
            if not isinstance(commands, list) or len(commands) > 16 or len(set(commands)) != len(commands):
                problems.append(f"{at}: Commands must be a list of at most 16 different commands")
            else:
                for command in commands:
                    problems += check_value(at, "Commands item", command, ("str", 1, 40, None))
    return problems


def check_winget(folder):
    """The problems of the three winget manifests in `folder` (an empty list: none)."""
    folder = Path(folder)
    version_files = [p for p in sorted(folder.glob("*.yaml"))
                     if not p.name.endswith(".installer.yaml") and ".locale." not in p.name]
    if len(version_files) != 1:
        return [f"{folder}: expected one version manifest <identifier>.yaml, found {[p.name for p in version_files]}"]
    identifier = version_files[0].name[:-len(".yaml")]
    installer_path = folder / f"{identifier}.installer.yaml"
    try:
        version = load_yaml(version_files[0])
        installer = load_yaml(installer_path)
    except (OSError, ValueError, yaml.YAMLError) as error:
        return [f"{folder}: {error}"]
    problems = check_fields(version_files[0].name, version, VERSION_FIELDS, list(VERSION_FIELDS),
                            manifest_type="version")
    problems += check_installer(installer_path.name, installer)
    locale_path = folder / f"{identifier}.locale.{version.get('DefaultLocale', '')}.yaml"
    try:
        locale = load_yaml(locale_path)
    except (OSError, ValueError, yaml.YAMLError) as error:
        return problems + [f"{folder}: no default locale manifest {locale_path.name}: {error}"]
    problems += check_fields(locale_path.name, locale, LOCALE_FIELDS, LOCALE_REQUIRED, LOCALE_LISTS,
                             manifest_type="defaultLocale")
    for name in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        values = {version.get(name), installer.get(name), locale.get(name)}
        if len(values) != 1:
            problems.append(f"{folder}: the manifests disagree on {name}: {sorted(map(str, values))}")
    if version.get("PackageIdentifier") != identifier:
        problems.append(f"{version_files[0].name}: the file is not named after PackageIdentifier")
    if locale.get("PackageLocale") != version.get("DefaultLocale"):
        problems.append(f"{locale_path.name}: PackageLocale differs from the version file's DefaultLocale")
    return problems


def installer_entry(folder):
    """(InstallerUrl, InstallerSha256) of the first winget installer."""
    folder = Path(folder)
    installer = load_yaml(next(folder.glob("*.installer.yaml")))
    entry = installer["Installers"][0]
    return entry.get("InstallerUrl"), entry.get("InstallerSha256")


def check_chocolatey(folder, winget_folder=None):
    """The problems of the Chocolatey package in `folder` (nuspec and install script)."""
    folder = Path(folder)
    nuspecs = sorted(folder.glob("*.nuspec"))
    if len(nuspecs) != 1:
        return [f"{folder}: expected one .nuspec, found {[p.name for p in nuspecs]}"]
    where = nuspecs[0].name
    try:
        root = ET.parse(nuspecs[0]).getroot()
    except ET.ParseError as error:
        return [f"{where}: not well-formed XML: {error}"]
    problems = []
    if root.tag != f"{{{NUSPEC_NS}}}package":
        return [f"{where}: the root must be <package> in the namespace {NUSPEC_NS}"]
    metadata = root.find(f"{{{NUSPEC_NS}}}metadata")
    if metadata is None:
        return [f"{where}: <metadata> is missing"]
    fields = {}
    for child in metadata:
        name = child.tag.replace(f"{{{NUSPEC_NS}}}", "")
        if name == "license":
            problems.append(f"{where}: <license> is refused by choco pack; use <licenseUrl>")
        elif name not in NUSPEC_ELEMENTS:
            problems.append(f"{where}: <{name}> is not a nuspec element")
        if name in fields:
            problems.append(f"{where}: <{name}> given twice")
        fields[name] = (child.text or "").strip()
    problems += [f"{where}: <{name}> is missing or empty" for name in NUSPEC_REQUIRED if not fields.get(name)]
    if fields.get("id") and not CHOCO_ID.fullmatch(fields["id"]):
        problems.append(f"{where}: <id> {fields['id']!r} must be lower case letters, digits, '.', '-' or '_'")
    if fields.get("version") and not NUGET_VERSION.fullmatch(fields["version"]):
        problems.append(f"{where}: <version> {fields['version']!r} is not a package version")
    for name in NUSPEC_URLS:
        if name in fields and not HTTPS.fullmatch(fields[name]):
            problems.append(f"{where}: <{name}> must be an https address, not {fields[name]!r}")
    if fields.get("description") is not None and not 30 <= len(fields.get("description", "")) <= 4000:
        problems.append(f"{where}: <description> must have 30 to 4000 characters")
    if "," in fields.get("tags", ""):
        problems.append(f"{where}: <tags> are separated by spaces, not commas")
    if fields.get("requireLicenseAcceptance") not in (None, "false", "true"):
        problems.append(f"{where}: <requireLicenseAcceptance> must be true or false")

    script = folder / "tools" / "chocolateyinstall.ps1"
    if not script.is_file():
        return problems + [f"{folder}: tools/chocolateyinstall.ps1 is missing"]
    text = script.read_text(encoding="utf-8")
    settings = dict(re.findall(r"^\s*(\w+)\s*=\s*'([^']*)'\s*$", text, re.M))
    if not re.search(r"^Install-ChocolateyZipPackage @packageArgs\s*$", text, re.M):
        problems.append(f"{script.name}: does not install with Install-ChocolateyZipPackage @packageArgs")
    if not HTTPS.fullmatch(settings.get("url64bit", "")):
        problems.append(f"{script.name}: url64bit must be an https address")
    if not SHA256.fullmatch(settings.get("checksum64", "")):
        problems.append(f"{script.name}: checksum64 must be 64 hexadecimal digits")
    if settings.get("checksumType64") != "sha256":
        problems.append(f"{script.name}: checksumType64 must be sha256")
    if winget_folder is not None:
        url, sha = installer_entry(winget_folder)
        if (settings.get("url64bit"), settings.get("checksum64")) != (url, sha):
            problems.append(f"{script.name}: downloads another zip than the winget installer names")
    return problems


def check_release(folder):
    folder = Path(folder)
    return check_winget(folder / "winget") + check_chocolatey(folder / "chocolatey", folder / "winget")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: release_rules.py DIR")
    found = check_release(sys.argv[1])
    for problem in found:
        print(problem, file=sys.stderr)
    sys.exit(1 if found else 0)
