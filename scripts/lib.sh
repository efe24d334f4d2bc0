# Shared by scripts/kest and scripts/test: installs what the build and the tests need.
# shellcheck shell=bash

KEST_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the build needs, and those the tests need on top.
KEST_BUILD_PACKAGES="cmake make g++ pkg-config libqpdf-dev zlib1g-dev libgif-dev libisal-dev"
KEST_TEST_PACKAGES="libgtest-dev python3 qpdf poppler-utils mupdf-tools imagemagick zsh fish bash-completion shellcheck"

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
