# Shared by scripts/kest and scripts/test: installs what the build and the tests need.
# shellcheck shell=bash

KEST_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the build needs, and those the tests need on top (the packaging tests:
# man-db, mandoc, lintian, dpkg-dev for the Debian package, python3-yaml for the
# Windows release manifests).
KEST_BUILD_PACKAGES="cmake make g++ pkg-config libqpdf-dev zlib1g-dev libgif-dev libisal-dev python3"
KEST_TEST_PACKAGES="libgtest-dev clang-format-14 qpdf poppler-utils mupdf-tools imagemagick zsh fish bash-completion shellcheck
  man-db mandoc lintian dpkg-dev python3-yaml"

# apt-get as root (through sudo when needed), tried again while another apt or dpkg holds
# its lock (another installation on the same machine).
kest_apt_get() {
  local sudo=() try
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  for try in 1 2 3 4 5 6 7 8 9 10; do
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=60 "$@" && return 0
    [ "$try" -lt 10 ] || break
    echo "apt-get $1 failed; trying again in 15 s" >&2
    sleep 15
  done
  return 1
}

# Installs the named Debian packages that are missing (apt-get update first), as root.
kest_install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}..." >&2
  kest_apt_get update -qq >&2
  kest_apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Configures and builds one build tree quietly; prints the log only when the build fails.
kest_build() {
  local dir=$1; shift
  mkdir -p "$dir"
  if ! { cmake -S "$KEST_ROOT" -B "$dir" "$@" && cmake --build "$dir" -j "$(nproc)"; } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    echo "build failed: see $dir.log" >&2
    return 1
  fi
}

# The compiler and linker flags of Debian's own packages (optimisation, hardening), as
# CMake arguments: the build that the Debian package is made from uses them.
kest_debian_flags() {
  local cppflags
  cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  printf '%s\n' \
    "-DCMAKE_C_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS) $cppflags" \
    "-DCMAKE_CXX_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $cppflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
}
