#!/usr/bin/env bash
# Times kest beside qpdf and mutool on scans: PDFs of camera and scanner images, one large
# image a page, as kest's own img2pdf writes them. Nearly all their bytes are image data, so
# here a split that copies into each file more than the images its pages use, or a merge or
# split that holds the documents' bytes in memory, shows at once in the bytes written and the
# peak memory.
#
#   usage: bench/scans.sh WORKDIR [KEST]
#
# WORKDIR  the kit's work directory, with its workloads made (bench/run.sh makes them). The
#          scans are made once, in WORKDIR/scans (1.6 GB), from the kit's images:
#            scan40   the first 40 photos of W1, 40 pages (22 MB)
#            scan200  all of W1, 200 pages (112 MB)
#            scan1G   W1 nine times over (hard links to the photos), 1,800 pages (1 GB)
#            scans3   scan200 and the scans of W2 and W4: three inputs, 282 MB, for merge
#          They are made by SCAN_KEST when it is set (a kest executable), else by the kest
#          timed; WORKDIR/scans/MADE-BY says which. Remove WORKDIR/scans to make them again.
# KEST     the kest executable to time; by default a Release build of this tree in build/bench.
#
# The rows, in the kit's columns, go to WORKDIR/results-scans.tsv:
#   merge scans3: the floor (qpdf copying the three inputs already joined), kest merge,
#     qpdf --empty --pages, mutool merge;
#   split-s1 and split-s10 of scan40 and scan200, split-s10 of scan1G (memory): the floor
#     (qpdf copying the input), kest split, qpdf --split-pages=N, the kit's MuPDF script.
# Settings as for the kit (../shared/bench/README.md): RUNS, WARMUP, ONLY, TIMEOUT,
# KEEP_OUTPUT, OUT_BASE (the scan1G runs write about 1 GB each); PEERS=0 times the floors and
# kest only and keeps the peers' rows of the previous run. OUT_CAP_MB and MEM_CAP_MB (default
# 4096 each): a tool whose output or resident memory passes that many megabytes is stopped,
# and its row says so (status fail(99) or fail(98)).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
kit=$(cd "$bench_repo/../shared/bench" 2> /dev/null && pwd) ||
  { echo "scans: the kit is not at $bench_repo/../shared/bench" >&2; exit 1; }
work=${1:?usage: bench/scans.sh WORKDIR [KEST]}
[ -f "$work/SHA256SUMS" ] || { echo "scans: no kit workloads in $work (bench/run.sh makes them)" >&2; exit 1; }
work=$(cd "$work" && pwd)
kest_install_missing qpdf mupdf-tools time
bench_kest "${2:-}"
# shellcheck source=/dev/null
. "$kit/lib.sh"
OUT_CAP_MB=${OUT_CAP_MB:-4096}
MEM_CAP_MB=${MEM_CAP_MB:-4096}
PEERS=${PEERS:-1}

# ---------------------------------------------------------------- the scans
scans=$work/scans
scan_kest=${SCAN_KEST:-$kest}
make_scan() { # make_scan NAME IMAGEDIR: scans/NAME.pdf, A4 pages, unless it is there
  [ -f "$scans/$1.pdf" ] && return 0
  echo "making the scan $1 from $2 ..." >&2
  "$scan_kest" img2pdf -d "$2" -o "$scans" -f "$1" -p A4 > "$scans/make-$1.log" 2>&1 ||
    { tail -n 5 "$scans/make-$1.log" >&2; exit 1; }
  rm -f "$scans/make-$1.log"
}
mkdir -p "$scans"
image_list "$work/W1"
bench_linked_images "$scans/images/scan40" 1 "${IMAGES[@]:0:40}"
bench_linked_images "$scans/images/scan1G" 9 "${IMAGES[@]}"
make_scan scan40 "$scans/images/scan40"
make_scan scan200 "$work/W1"
make_scan W2 "$work/W2"
make_scan W4 "$work/W4"
make_scan scan1G "$scans/images/scan1G"
merge_inputs=("$scans/scan200.pdf" "$scans/W2.pdf" "$scans/W4.pdf")
if [ ! -f "$scans/scans3-joined.pdf" ]; then
  qpdf --empty --pages "${merge_inputs[@]}" -- "$scans/scans3-joined.tmp"
  mv "$scans/scans3-joined.tmp" "$scans/scans3-joined.pdf"
fi
if [ ! -f "$scans/MADE-BY" ]; then
  { echo "made by $scan_kest: $("$scan_kest" --version)"; (cd "$scans" && sha256sum ./*.pdf); } > "$scans/MADE-BY.tmp"
  mv "$scans/MADE-BY.tmp" "$scans/MADE-BY"
fi

# ---------------------------------------------------------------- the runs
kept=
if [ "$PEERS" = 0 ] && [ -f "$work/results-scans.tsv" ]; then
  kept=$(awk -F'\t' 'NR > 1 && $3 != "kest" && $3 != "floor"' "$work/results-scans.tsv")
fi
bench_init "$work" scans
have() { type -P "$1" > /dev/null; }

# capped_run JOB WORKLOAD TOOL -- COMMAND...: case_run under bench/capped.sh; a stopped run's
# row gets a note saying why
capped_run() {
  local job=$1 wl=$2 tool=$3
  shift 3
  [ "$1" = "--" ] && shift
  case_run "$job" "$wl" "$tool" "" -- "$here/capped.sh" "$OUT_CAP_MB" "$MEM_CAP_MB" "$@"
  awk -F'\t' -v OFS='\t' -v out="$OUT_CAP_MB" -v mem="$MEM_CAP_MB" -v key="$job $wl $tool" '
    NR > 1 && $1 " " $2 " " $3 == key && $4 == "fail(99)" {$12 = "stopped: wrote over " out " MB"}
    NR > 1 && $1 " " $2 " " $3 == key && $4 == "fail(98)" {$12 = "stopped: held over " mem " MB"}
    {print}' "$RESULTS" > "$RESULTS.tmp" && mv "$RESULTS.tmp" "$RESULTS"
}
peer() { # peer JOB WORKLOAD TOOL -- COMMAND...: capped_run, unless PEERS=0 or COMMAND is missing
  if [ "$PEERS" != 0 ] && have "$5"; then capped_run "$@"; fi
}

floor_pdf merge scans3 "$scans/scans3-joined.pdf"
args=()
for f in "${merge_inputs[@]}"; do args+=(-i "$f"); done
capped_run merge scans3 kest -- "$kest" merge "${args[@]}" -d . -o scans3
peer merge scans3 qpdf -- qpdf --empty --pages "${merge_inputs[@]}" -- scans3.pdf
peer merge scans3 mutool -- mutool merge -o scans3.pdf "${merge_inputs[@]}"

for c in "scan40 1" "scan40 10" "scan200 1" "scan200 10" "scan1G 10"; do
  read -r wl span <<< "$c"
  in=$scans/$wl.pdf
  floor_pdf "split-s$span" "$wl" "$in"
  capped_run "split-s$span" "$wl" kest -- "$kest" split -i "$in" -o . -s "$span"
  peer "split-s$span" "$wl" qpdf -- qpdf "--split-pages=$span" "$in" "part-%d.pdf"
  peer "split-s$span" "$wl" mutool-js -- mutool run "$kit/peers/mutool-split.js" "$in" . "$span"
done

[ -z "$kept" ] || printf '%s\n' "$kept" >> "$RESULTS"
print_table
