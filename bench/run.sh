#!/usr/bin/env bash
# Times kest next to today's tools on the benchmark kit's workloads and prints both side by side.
#
#   usage: bench/run.sh WORKDIR [KEST]
#
# WORKDIR  scratch space outside the repository; the kit's workloads (about 560 MB) are made
#          there on the first run and reused afterwards.
# KEST     the kest executable to time; by default a Release build made in build/bench.
#
# The kit lives beside the repository in ../shared/bench (make-workloads.sh, run-peers.sh,
# run-kest.sh; its README.md explains the workloads and columns). Its settings pass through:
# RUNS (timed runs per case, default 3), WARMUP, ONLY (e.g. ONLY='^split' for the split rows
# only), TIMEOUT, KEEP_OUTPUT, OUT_BASE. PEERS=0 skips the peers (their table from an earlier
# run is reused when present).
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
. "$repo/scripts/lib.sh"
kest_install_missing python3 ghostscript qpdf imagemagick time img2pdf poppler-utils pdftk-java mupdf-tools

kest=${2:-}
if [ -z "$kest" ]; then
  echo "building kest (Release) in $repo/build/bench ..." >&2
  kest_build "$repo/build/bench" -DCMAKE_BUILD_TYPE=Release -DKEST_BUILD_TESTS=OFF
  kest=$repo/build/bench/kest
fi

if [ ! -f "$work/SHA256SUMS" ]; then
  echo "making the workloads in $work (a few minutes) ..." >&2
  "$kit/make-workloads.sh" "$work"
fi

[ "${PEERS:-1}" = 0 ] || "$kit/run-peers.sh" "$work"
"$kit/run-kest.sh" "$kest" "$work"

# One table: for every job and workload the floor, kest, then each peer with its time as a
# multiple of kest's (above 1: kest is faster).
python3 - "$work/results-kest.tsv" "$work/results-peers.tsv" <<'PY'
import csv, sys
rows = {}
order = []
for path in sys.argv[1:]:
    try:
        with open(path, newline="") as f:
            for r in csv.DictReader(f, delimiter="\t"):
                key = (r["job"], r["workload"])
                if key not in rows:
                    rows[key] = {}
                    order.append(key)
                if r["tool"] == "floor" and "floor" in rows[key]:
                    continue
                rows[key][r["tool"]] = r
    except FileNotFoundError:
        pass
def num(s):
    try:
        return float(s)
    except ValueError:
        return None
print()
print("%-9s %-8s %-14s %-9s %8s %15s %8s %12s %6s %8s" % ("job", "workload", "tool", "status", "wall_s",
      "min..max", "peak_MB", "out_bytes", "files", "vs_kest"))
for key in order:
    tools = rows[key]
    kest = num(tools["kest"]["wall_s"]) if "kest" in tools and tools["kest"]["status"] == "ok" else None
    names = [t for t in ("floor", "kest") if t in tools] + sorted(t for t in tools if t not in ("floor", "kest"))
    for t in names:
        r = tools[t]
        wall = num(r["wall_s"])
        ratio = "%.2fx" % (wall / kest) if kest and wall and t != "kest" and r["status"] == "ok" else "-"
        print("%-9s %-8s %-14s %-9s %8s %15s %8s %12s %6s %8s" % (key[0], key[1], t, r["status"], r["wall_s"],
              r["wall_min"] + ".." + r["wall_max"], r["peak_MB"], r["out_bytes"], r["out_files"], ratio))
PY
