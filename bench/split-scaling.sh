#!/usr/bin/env bash
# Does the split's cost grow in step with the page count? Times kest's split by single pages
# and by bookmarks on books of 1,000, 2,000 and 4,000 pages (made like the kit's S1 book, with
# a nested outline), next to qpdf --split-pages and the kit's MuPDF script, with GNU time.
#
#   usage: bench/split-scaling.sh WORKDIR [KEST]
#
# WORKDIR  scratch space outside the repository (the books, about 25 MB, are made there once).
# KEST     the kest executable; by default the Release build in build/bench (made if missing).
# Environment: RUNS (timed runs per case, default 3), PAGES (default "1000 2000 4000").
# Prints the median wall time, its spread, the time per page and the peak memory; the
# per-page column stays flat when the cost is linear in the page count.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kit=$(cd "$repo/../shared/bench" && pwd)
work=${1:?usage: bench/split-scaling.sh WORKDIR [KEST]}
mkdir -p "$work/scaling"
work=$(cd "$work" && pwd)
RUNS=${RUNS:-3}
PAGES=${PAGES:-1000 2000 4000}

. "$repo/scripts/lib.sh"
kest_install_missing python3 ghostscript qpdf time mupdf-tools
kest=${2:-$repo/build/bench/kest}
if [ ! -x "$kest" ]; then
  kest_build "$repo/build/bench" -DCMAKE_BUILD_TYPE=Release -DKEST_BUILD_TESTS=OFF
  kest=$repo/build/bench/kest
fi
kest=$(cd "$(dirname "$kest")" && pwd)/$(basename "$kest")

# shellcheck disable=SC2086
python3 "$repo/bench/make-split-books.py" "$work/scaling" $PAGES

median() { LC_ALL=C sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# measure LABEL PAGES -- COMMAND...: runs COMMAND in a fresh directory RUNS times
measure() {
  local label=$1 pages=$2 out="$work/scaling/out" i walls=() peaks=() w m
  shift 3
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    (cd "$out" && /usr/bin/time -f '%e %M' -o "$work/scaling/time" "$@" > /dev/null 2> "$work/scaling/err") ||
      { echo "$label $pages: failed: $(tail -n 3 "$work/scaling/err")" >&2; return 0; }
    read -r w m < "$work/scaling/time"
    walls+=("$w"); peaks+=("$m")
  done
  local files wall lo hi peak
  files=$(find "$out" -type f | wc -l)
  wall=$(printf '%s\n' "${walls[@]}" | median)
  lo=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | head -n 1)
  hi=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | tail -n 1)
  peak=$(printf '%s\n' "${peaks[@]}" | median | awk '{printf "%.1f", $1 / 1024}')
  printf '%-22s %6s %6s %8s %13s %9s %9s\n' "$label" "$pages" "$files" "$wall" "$lo..$hi" \
    "$(awk -v w="$wall" -v p="$pages" 'BEGIN {printf "%.3f", 1000 * w / p}')" "$peak"
  rm -rf "$out"
}

printf '%-22s %6s %6s %8s %13s %9s %9s\n' case pages files wall_s min..max ms/page peak_MB
for n in $PAGES; do
  book="$work/scaling/book-$n.pdf"
  measure "kest span 1" "$n" -- "$kest" split -i "$book" -o . -s 1
  measure "qpdf --split-pages=1" "$n" -- qpdf --split-pages=1 "$book" part-%d.pdf
  measure "kest span 0" "$n" -- "$kest" split -i "$book" -o . -s 0
  measure "mutool script span 0" "$n" -- mutool run "$kit/peers/mutool-split.js" "$book" . 0
done
