#!/usr/bin/env bash
# Does img2pdf's cost grow in step with the input, and its memory stay flat? Times kest on the
# kit's W1 (200 JPEGs) and on the same files 4 and 16 times over (hard links, so the inputs take
# no more disk), next to `cat` of the same bytes, with GNU time.
#
#   usage: bench/img2pdf-scaling.sh WORKDIR [KEST]
#
# WORKDIR  the kit's workload directory (bench/run.sh makes it), outside the repository.
# KEST     the kest executable; by default a Release build of this tree in build/bench.
# Environment: RUNS (timed runs per case, default 3), TIMES (default "1 4 16"), OUT_BASE (where
# the outputs go, up to 1.8 GB: a tmpfs such as /dev/shm keeps disk write-back out of it).
# Prints the median wall time and spread, the time per input MB, kest's time as a multiple of
# cat's, and the peak memory: linear cost shows as a flat ms/MB column, flat memory as a flat
# peak_MB column.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:?usage: bench/img2pdf-scaling.sh WORKDIR [KEST]}
work=$(cd "$work" && pwd)
[ -d "$work/W1" ] || { echo "img2pdf-scaling: no $work/W1 (make the workloads with bench/run.sh)" >&2; exit 1; }
RUNS=${RUNS:-3}
TIMES=${TIMES:-1 4 16}
out_base=${OUT_BASE:-$work}

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"
kest_install_missing time
bench_kest "${2:-}"

median() { LC_ALL=C sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# measure DIR -- COMMAND...: runs COMMAND RUNS times with a fresh output directory $out;
# sets wall, lo, hi and peak.
measure() {
  local i walls=() peaks=() w m
  shift 2
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    /usr/bin/time -f '%e %M' -o "$out.time" "$@" > /dev/null 2> "$out.err" ||
      { echo "failed: $* ($(tail -n 3 "$out.err"))" >&2; exit 1; }
    read -r w m < "$out.time"
    walls+=("$w"); peaks+=("$m")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  lo=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | head -n 1)
  hi=$(printf '%s\n' "${walls[@]}" | LC_ALL=C sort -g | tail -n 1)
  peak=$(printf '%s\n' "${peaks[@]}" | median | awk '{printf "%.1f", $1 / 1024}')
  rm -rf "$out" "$out.time" "$out.err"
}

out=$out_base/scaling-img2pdf-out
printf '%-10s %6s %8s %8s %13s %8s %8s %9s\n' case files MB wall_s min..max ms/MB x_cat peak_MB
for n in $TIMES; do
  dir=$work/scaling-img2pdf/W1x$n # W1 n times over, hard links
  bench_linked_images "$dir" "$n" "$work"/W1/*
  files=$(find "$dir" -maxdepth 1 -type f | wc -l)
  mb=$(du -l -Lsm --apparent-size "$dir" | cut -f1)  # -l: every hard link counts
  measure "$dir" -- sh -c "cat \"$dir\"/* > \"$out/all\""
  cat_wall=$wall
  measure "$dir" -- "$kest" img2pdf -d "$dir" -o "$out" -f book -p A4
  printf '%-10s %6s %8s %8s %13s %8s %8s %9s\n' "W1x$n" "$files" "$mb" "$wall" "$lo..$hi" \
    "$(awk -v w="$wall" -v m="$mb" 'BEGIN {printf "%.2f", 1000 * w / m}')" \
    "$(awk -v w="$wall" -v c="$cat_wall" 'BEGIN {printf "%.2f", (c > 0 ? w / c : 0)}')" "$peak"
done
