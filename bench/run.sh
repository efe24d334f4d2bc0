#!/usr/bin/env bash
# Times kest next to today's tools on the benchmark kit's workloads and prints both side by side.
#
#   usage: bench/run.sh WORKDIR [KEST]
#
# WORKDIR  scratch space outside the repository; the kit's workloads (about 560 MB) and the
#          scans (1.6 GB) are made there on the first run and reused afterwards.
# KEST     the kest executable to time; by default a Release build made in build/bench.
#
# The kit lives beside the repository in ../shared/bench (make-workloads.sh, run-peers.sh,
# run-kest.sh; its README.md explains the workloads and columns). Its settings pass through:
# RUNS (timed runs per case, default 3), WARMUP, ONLY (e.g. ONLY='^split' for the split rows
# only), TIMEOUT, KEEP_OUTPUT, OUT_BASE. PEERS=0 skips the peers (their table from an earlier
# run is reused when present).
#
# Then bench/scans.sh times kest, qpdf and mutool on scans made from the kit's images (SCANS=0
# skips it; about 1.6 GB more in WORKDIR, and OUT_CAP_MB, MEM_CAP_MB, SCAN_KEST as it says). Every row
# ends up in one table, and bench/chart.py draws them as WORKDIR/results.svg.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
kit=$(cd "$repo/../shared/bench" 2>/dev/null && pwd) || { echo "bench: the kit is not at $repo/../shared/bench" >&2; exit 1; }
work=${1:?usage: bench/run.sh WORKDIR [KEST]}
mkdir -p "$(dirname "$work")"
case "$(cd "$(dirname "$work")" && pwd)/$(basename "$work")/" in
  "$repo"/*) echo "bench: put WORKDIR outside the repository" >&2; exit 1 ;;
esac
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The peers and the tools that make the workloads (Debian packages).
# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"
kest_install_missing python3 ghostscript qpdf imagemagick time img2pdf poppler-utils pdftk-java mupdf-tools

bench_kest "${2:-}"

if [ ! -f "$work/SHA256SUMS" ]; then
  echo "making the workloads in $work (a few minutes) ..." >&2
  "$kit/make-workloads.sh" "$work"
fi

[ "${PEERS:-1}" = 0 ] || "$kit/run-peers.sh" "$work"
"$kit/run-kest.sh" "$kest" "$work"

[ "${SCANS:-1}" = 0 ] || "$repo/bench/scans.sh" "$work" "$kest"

# One table: for every job and workload the floor, kest, then each peer with its time as a
# multiple of kest's (above 1: kest is faster). Then the same as a chart.
python3 "$repo/bench/chart.py" --table "$work"
python3 "$repo/bench/chart.py" --note "$("$kest" --version | head -n 1); RUNS=${RUNS:-3}; $(date -u +%Y-%m-%d); $(nproc) cores" \
  "$work" > "$work/results.svg"
echo "chart: $work/results.svg (bench/chart.py $work > bench/results.svg draws it again)" >&2
