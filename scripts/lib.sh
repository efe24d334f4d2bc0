# Shared by scripts/kest and scripts/test: installs what the build and the tests need.
# shellcheck shell=bash

KEST_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the build needs, and those the tests need on top (the packaging tests:
# man-db, mandoc, lintian, dpkg-dev for the Debian package, python3-yaml for the
# Windows release manifests).
KEST_BUILD_PACKAGES="cmake make g++ pkg-config libqpdf-dev zlib1g-dev libgif-dev libisal-dev python3"
KEST_TEST_PACKAGES="libgtest-dev qpdf poppler-utils mupdf-tools imagemagick zsh fish bash-completion shellcheck
  man-db mandoc lintian dpkg-dev python3-yaml"

# Installs the named Debian packages that are missing (apt-get update first), as root.
kest_install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}..." >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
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
