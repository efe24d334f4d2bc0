#!/usr/bin/env bash
# Does the cost of merge and split grow in step with the work? Times kest next to its peers
# with GNU time on growing workloads:
#   merge of 10, 100 and 1,000 inputs: the kit's M1 reports (10 pages each), taken in turn
#     under names of their own (links), so that no tool can tell repeated files apart;
#     next to `mutool merge` and `qpdf --empty --pages`;
#   split of books of 1,000, 4,000 and 16,000 pages (made like the kit's S1 book, with a
#     nested outline), by single pages and by bookmarks; next to `qpdf --split-pages` and
#     the kit's MuPDF script.
#
#   usage: bench/merge-split-scaling.sh WORKDIR [KEST]
#
# WORKDIR  the kit's work directory (bench/run.sh makes it); the books (about 60 MB) and the
#          merge lists are made in WORKDIR/scaling once.
# KEST     the kest executable; by default a Release build of this tree in build/bench.
# Environment: RUNS (timed runs per case, default 3), INPUTS (default "10 100 1000"),
# PAGES (default "1000 4000 16000"), ONLY (an extended regex on the case's label).
# Prints the median wall time, its spread, the time per input or page and the median peak
# memory; the per-unit column stays flat when the cost is linear.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kit=$(cd "$repo/../shared/bench" && pwd)
work=${1:?usage: bench/merge-split-scaling.sh WORKDIR [KEST]}
[ -d "$work/M1" ] || { echo "scaling: $work/M1 missing: run bench/run.sh $work first" >&2; exit 1; }
mkdir -p "$work/scaling"
work=$(cd "$work" && pwd)
RUNS=${RUNS:-3}
INPUTS=${INPUTS:-10 100 1000}
PAGES=${PAGES:-1000 4000 16000}
ONLY=${ONLY:-}

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"
kest_install_missing python3 ghostscript qpdf time mupdf-tools
bench_kest "${2:-}"

# shellcheck disable=SC2086
python3 "$repo/bench/make-split-books.py" "$work/scaling" $PAGES

# N inputs for merge: links named in-0001.pdf ... to the M1 reports, in turn.
inputs() {
  local n=$1 dir="$work/scaling/merge-$1" i
  local reports=("$work"/M1/*.pdf)
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.tmp"
    for ((i = 0; i < n; i++)); do
      ln -s "${reports[i % ${#reports[@]}]}" "$(printf '%s/in-%04d.pdf' "$dir.tmp" "$i")"
    done
    mv "$dir.tmp" "$dir"
  fi
  LIST=("$dir"/in-*.pdf)
}

median() { LC_ALL=C sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# measure LABEL UNITS -- COMMAND...: runs COMMAND in a fresh directory RUNS times
measure() {
  local label=$1 units=$2 out="$work/scaling/out" i walls=() peaks=() w m
  shift 3
  if [ -n "$ONLY" ] && ! grep -Eq -- "$ONLY" <<< "$label $units"; then return 0; fi
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    (cd "$out" && /usr/bin/time -f '%e %M' -o "$work/scaling/time" "$@" > /dev/null 2> "$work/scaling/err") ||
      { echo "$label $units: failed: $(tail -n 3 "$work/scaling/err")" >&2; return 0; }
    read -r w m < "$work/scaling/time"
    walls+=("$w"); peaks+=("$m")
  done
  local files bytes wall lo hi peak
  files=$(find "$out" -type f | wc -l)
  bytes=$(du -sb "$out" | cut -f1)
  wall=$(printf '%s\n' "${walls[@]}" | median)
  lo=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | head -n 1)
  hi=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | tail -n 1)
  peak=$(printf '%s\n' "${peaks[@]}" | median | awk '{printf "%.1f", $1 / 1024}')
  printf '%-26s %6s %6s %10s %8s %13s %9s %9s\n' "$label" "$units" "$files" "$bytes" "$wall" "$lo..$hi" \
    "$(awk -v w="$wall" -v n="$units" 'BEGIN {printf "%.3f", 1000 * w / n}')" "$peak"
  rm -rf "$out"
}

printf '%-26s %6s %6s %10s %8s %13s %9s %9s\n' case units files out_bytes wall_s min..max ms/unit peak_MB
for n in $INPUTS; do
  inputs "$n"
  args=()
  for f in "${LIST[@]}"; do args+=(-i "$f"); done
  measure "kest merge" "$n" -- "$kest" merge "${args[@]}" -d . -o merged
  measure "mutool merge" "$n" -- mutool merge -o merged.pdf "${LIST[@]}"
  measure "qpdf --empty --pages" "$n" -- qpdf --empty --pages "${LIST[@]}" -- merged.pdf
done
for n in $PAGES; do
  book="$work/scaling/book-$n.pdf"
  measure "kest split span 1" "$n" -- "$kest" split -i "$book" -o . -s 1
  measure "qpdf --split-pages=1" "$n" -- qpdf --split-pages=1 "$book" part-%d.pdf
  measure "kest split span 0" "$n" -- "$kest" split -i "$book" -o . -s 0
  measure "mutool script span 0" "$n" -- mutool run "$kit/peers/mutool-split.js" "$book" . 0
done
