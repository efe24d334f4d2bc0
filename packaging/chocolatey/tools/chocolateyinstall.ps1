# Installs kest from the release zip; Chocolatey adds a shim for kest.exe.
$ErrorActionPreference = 'Stop'
$toolsDir = Split-Path -Parent $MyInvocation.MyCommand.Definition

$packageArgs = @{
  packageName    = $env:ChocolateyPackageName
  unzipLocation  = $toolsDir
  url64bit       = '@RELEASE_URL@/@ZIP_NAME@'
  checksum64     = '@ZIP_SHA256@'
  checksumType64 = 'sha256'
}
Install-ChocolateyZipPackage @packageArgs
