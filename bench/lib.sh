# shellcheck shell=bash
# Shared by the scripts in bench/ (bash): which kest to time, and image directories made of
# hard links to the kit's images.

bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$bench_repo/scripts/lib.sh"

# bench_kest [KEST]: sets kest to the absolute path of KEST, or, without one, of a Release
# build of this tree in build/bench (brought up to date first).
bench_kest() {
  kest=${1:-$bench_repo/build/bench/kest}
  if [ -z "${1:-}" ]; then
    echo "building kest (Release) in $bench_repo/build/bench ..." >&2
    kest_build "$bench_repo/build/bench" -DCMAKE_BUILD_TYPE=Release -DKEST_BUILD_TESTS=OFF
  fi
  [ -x "$kest" ] || kest=$(type -P "$kest") || { echo "bench: $1 is not executable" >&2; exit 1; }
  kest=$(cd "$(dirname "$kest")" && pwd)/$(basename "$kest")
}

# bench_linked_images DIR TIMES FILE...: makes DIR (once) with TIMES hard links to each FILE,
# copy k of photo.jpg named k-photo.jpg (00-, 01-, ...), so the images sort in their given
# order, copy after copy, and take no more disk.
bench_linked_images() {
  local dir=$1 times=$2 k f
  shift 2
  [ -d "$dir" ] && return 0
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  for ((k = 0; k < times; k++)); do
    for f in "$@"; do ln "$f" "$dir.tmp/$(printf '%02d' "$k")-$(basename "$f")"; done
  done
  mv "$dir.tmp" "$dir"
}
