#!/usr/bin/env python3
"""Draws the benchmark results as a chart, or prints them as tables.

    usage: bench/chart.py [--note TEXT] WORKDIR > bench/results.svg
           bench/chart.py --table WORKDIR      (the text table bench/run.sh prints)
           bench/chart.py --markdown WORKDIR   (the scans' figures, for the README)

Reads the rows that bench/run.sh leaves in WORKDIR: results-kest.tsv and results-peers.tsv (the
kit's workloads) and results-scans.tsv (bench/scans.sh); a missing file is skipped. The chart
has one group of bars per job and workload, kest's wall time beside each peer's and the floor's
on a log scale, with peak memory and bytes written beside them, and says how kest's time
compares with the fastest peer's. --note adds a line under the title (the number of runs, the
machine). Python 3, standard library only.
"""

import argparse
import csv
import math
import os
import sys
from html import escape

FILES = ("results-kest.tsv", "results-peers.tsv", "results-scans.tsv")

JOBS = {
    "img2pdf": "img2pdf: a directory of images into one PDF",
    "merge": "merge: PDFs joined into one",
    "split-s1": "split -s 1: one file per page",
    "split-s10": "split -s 10: files of 10 pages",
    "split-s0": "split -s 0: one file per top-level bookmark",
}

WORKLOADS = {
    "W1": "200 JPEG photos, 112 MB",
    "W2": "60 RGB PNGs, 118 MB",
    "W3": "60 RGBA PNGs, 221 MB",
    "W4": "56 images of every kind, 52 MB",
    "M1": "100 reports of 10 pages, 21 MB",
    "M2": "2 books of 1,500 pages, 7.6 MB",
    "M3": "45 forms and handbooks, 1.2 MB",
    "S1": "a 2,000-page book with links and a 3-level outline, 5.5 MB",
    "S1-500": "its first 500 pages",
    "S1-1000": "its first 1,000 pages",
    "S1-2000": "its 2,000 pages without the outline",
    "scans3": "three scans: 200 photos, 60 PNGs, 56 images; 282 MB",
    "scan40": "a scan of 40 photos, 22 MB",
    "scan200": "a scan of 200 photos, 112 MB",
    "scan1G": "a scan of 1,800 photos, 1 GB",
}


def number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


class Group:
    """The rows of one job on one workload: its floor, kest and each peer."""

    def __init__(self, job, workload, source):
        self.job, self.workload, self.source = job, workload, source
        self.floor, self.kest, self.peers = None, None, []

    def add(self, row):
        tool = row["tool"]
        if tool == "floor":
            if self.floor is None:  # the first floor measured stands for the job
                self.floor = row
        elif tool == "kest":
            self.kest = row
        else:
            self.peers = [p for p in self.peers if p["tool"] != tool] + [row]

    def tools(self):
        """floor, kest, then the peers by name: the order of the text table"""
        rows = [r for r in (self.floor, self.kest) if r is not None]
        return rows + sorted(self.peers, key=lambda r: r["tool"])

    def best_peer(self):
        timed = [(wall(p), p["tool"]) for p in self.peers if wall(p) is not None]
        return min(timed) if timed else None


def wall(row):
    return number(row["wall_s"]) if row is not None and row["status"] == "ok" else None


def load(work):
    """Groups in the order the rows first came (kit's workloads, then the scans)."""
    groups = {}
    for name in FILES:
        try:
            with open(os.path.join(work, name), newline="") as f:
                for row in csv.DictReader(f, delimiter="\t"):
                    key = (row["job"], row["workload"])
                    if key not in groups:
                        groups[key] = Group(row["job"], row["workload"], name)
                    groups[key].add(row)
        except FileNotFoundError:
            pass
    return list(groups.values())


def by_job(groups):
    """The groups sorted by job (in the order of JOBS), keeping their order within a job."""
    order = list(JOBS)
    rank = lambda g: order.index(g.job) if g.job in order else len(order)
    return sorted(groups, key=rank)


def megabytes(text, digits=0):
    value = number(text)
    if value is None:
        return "-"
    return f"{value:,.{digits}f} MB"


def seconds(value):
    if value >= 100:
        return f"{value:,.0f} s"
    if value >= 10:
        return f"{value:.1f} s"
    return f"{value:.2f} s"


def comparison(group):
    """A phrase saying how kest's time compares with the fastest peer's, and its class."""
    if group.kest is None:
        return None, None
    best = group.best_peer()
    mine = wall(group.kest)
    if mine is None:
        why = group.kest["note"] or group.kest["status"]
        return f"kest: {why}", "slower"
    if best is None or mine <= 0 or best[0] <= 0:
        return None, None
    ratio = mine / best[0]
    if ratio >= 1.05:
        return f"kest {ratio:.1f}× the time of {best[1]}, the fastest peer", "slower"
    if ratio > 1 / 1.05:
        return f"kest level with {best[1]}, the fastest peer", "level"
    return f"kest {1 / ratio:.1f}× as fast as {best[1]}, the fastest peer", "faster"


# ---------------------------------------------------------------- text table


def table(groups):
    out = ["", "%-9s %-8s %-14s %-9s %8s %15s %8s %12s %6s %8s" % (
        "job", "workload", "tool", "status", "wall_s", "min..max", "peak_MB", "out_bytes", "files", "vs_kest")]
    for g in groups:
        mine = wall(g.kest)
        for r in g.tools():
            t = wall(r)
            ratio = "%.2fx" % (t / mine) if mine and t and r["tool"] != "kest" else "-"
            out.append("%-9s %-8s %-14s %-9s %8s %15s %8s %12s %6s %8s" % (
                g.job, g.workload, r["tool"], r["status"], r["wall_s"], r["wall_min"] + ".." + r["wall_max"],
                r["peak_MB"], r["out_bytes"], r["out_files"], ratio))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- markdown table of the scans


def markdown(groups):
    groups = [g for g in by_job(groups) if g.source == "results-scans.tsv"]
    columns = []
    for g in groups:
        for r in [g.kest] + g.peers:
            if r is not None and r["tool"].split("-")[0] not in columns:
                columns.append(r["tool"].split("-")[0])
    columns.append("floor")

    def cell(r):
        if r is None:
            return ""
        if wall(r) is None:
            return "%s (%s files done)" % (r["note"] or r["status"], r["out_files"])
        written = number(r["out_bytes"])
        return "%s, %s, writes %s" % (seconds(wall(r)), megabytes(r["peak_MB"]),
                                      megabytes(str(written / 1e6)) if written is not None else "-")

    lines = ["| job | " + " | ".join(columns) + " |", "|---" * (len(columns) + 1) + "|"]
    for g in groups:
        rows = {r["tool"].split("-")[0]: r for r in [g.kest] + g.peers if r is not None}
        rows["floor"] = g.floor
        what = JOBS.get(g.job, g.job).split(":")[0]
        lines.append("| %s, %s (%s) | " % (what, g.workload, WORKLOADS.get(g.workload, "")) +
                     " | ".join(cell(rows.get(c)) for c in columns) + " |")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- SVG

WIDTH = 980
LABEL_END = 136  # tool names end here
PLOT = (146, 660)  # the log-scale time axis
PEAK_END, WRITTEN_END = 850, WIDTH - 18  # right edges of the two figure columns
ROW, BAR, HEAD, JOB_HEAD = 17, 11, 24, 44

STYLE = """
  .bg { fill: #ffffff; stroke: #d1d9e0; }
  text { font-family: -apple-system, 'Segoe UI', Helvetica, Arial, sans-serif; font-size: 12px; fill: #1f2328; }
  .title { font-size: 17px; font-weight: 600; }
  .job { font-size: 14px; font-weight: 600; }
  .group { font-weight: 600; }
  .muted, .tick, .colhead { fill: #59636e; }
  .tick, .colhead { font-size: 11px; }
  .num { font-variant-numeric: tabular-nums; }
  .grid { stroke: #d1d9e0; stroke-width: 1; }
  .kest { fill: #0969da; }
  .peer { fill: #8c959f; }
  .floor { fill: none; stroke: #6e7781; stroke-width: 1.2; stroke-dasharray: 3 2; }
  .faster { fill: #1a7f37; font-weight: 600; }
  .slower { fill: #cf222e; font-weight: 600; }
  .level { fill: #9a6700; font-weight: 600; }
  .kestname { fill: #0969da; font-weight: 600; }
  @media (prefers-color-scheme: dark) {
    .bg { fill: #0d1117; stroke: #3d444d; }
    text { fill: #e6edf3; }
    .muted, .tick, .colhead { fill: #9198a1; }
    .grid { stroke: #2f353d; }
    .kest { fill: #4493f8; }
    .peer { fill: #656c76; }
    .floor { stroke: #9198a1; }
    .faster { fill: #3fb950; }
    .slower { fill: #f85149; }
    .level { fill: #d29922; }
    .kestname { fill: #4493f8; }
  }
"""


def svg(groups, note):
    groups = by_job(groups)
    times = [wall(r) for g in groups for r in g.tools() if wall(r)]
    if not times:
        sys.exit("chart: no timed rows in the results")
    # the axis runs between steps of 1, 2, 5 times a power of ten around the times; grid lines
    # at the powers of ten
    steps = [m * 10.0 ** e for e in range(-3, 6) for m in (1, 2, 5)]
    lo = max([v for v in steps if v <= min(times)] or [steps[0]])
    hi = min([v for v in steps if v >= max(times) * 1.05] or [steps[-1]])
    if hi <= lo:
        hi = lo * 10

    def x_of(t):
        return PLOT[0] + (PLOT[1] - PLOT[0]) * (math.log10(t) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))

    decades = [v for v in steps if lo <= v <= hi and math.log10(v) == round(math.log10(v))]
    body = []

    def text(x, y, s, cls="", anchor="start"):
        a = f' text-anchor="{anchor}"' if anchor != "start" else ""
        c = f' class="{cls}"' if cls else ""
        body.append(f'<text x="{x:.1f}" y="{y:.1f}"{c}{a}>{escape(s)}</text>')

    y = 34
    text(18, y, "kest beside its peers: wall time, peak memory, bytes written", "title")
    y += 20
    text(18, y, "Bars: median wall seconds on a log scale (shorter is faster). Blue: kest; grey: the peers;"
         " dashed: the floor, the same bytes copied by qpdf (merge, split) or cat (img2pdf).", "muted")
    if note:
        y += 17
        text(18, y, note, "muted")
    y += 12

    job = None
    for g in groups:
        if g.job != job:
            job = g.job
            y += JOB_HEAD
            text(18, y - 14, JOBS.get(job, job), "job")
            for d in decades:
                text(x_of(d), y, f"{d:g} s", "tick", "middle")
            text(PEAK_END, y, "peak memory", "colhead", "end")
            text(WRITTEN_END, y, "written", "colhead", "end")
        y += HEAD
        what = WORKLOADS.get(g.workload)
        text(18, y - 6, g.workload + (f": {what}" if what else ""), "group")
        phrase, cls = comparison(g)
        if phrase:
            text(WRITTEN_END, y - 6, phrase, cls, "end")
        top = y
        for r in [g.kest] + sorted(g.peers, key=lambda r: (wall(r) is None, wall(r) or 0)) + [g.floor]:
            if r is None:
                continue
            tool = r["tool"]
            y += ROW
            mid = y - ROW / 2
            text(LABEL_END, mid + 4, tool, "kestname" if tool == "kest" else "", "end")
            t = wall(r)
            if t is None:
                text(PLOT[0] + 4, mid + 4, r["note"] or r["status"], "slower")
            else:
                end = max(x_of(t), PLOT[0] + 1)
                cls = {"kest": "kest", "floor": "floor"}.get(tool, "peer")
                body.append(f'<rect x="{PLOT[0]}" y="{mid - BAR / 2:.1f}" width="{end - PLOT[0]:.1f}" '
                            f'height="{BAR}" rx="2" class="{cls}"/>')
                text(end + 5, mid + 4, seconds(t), "num")
            text(PEAK_END, mid + 4, megabytes(r["peak_MB"]), "num", "end")
            written = number(r["out_bytes"])
            text(WRITTEN_END, mid + 4, megabytes(str(written / 1e6)) if written is not None else "-", "num", "end")
        grid = "".join(f'<line x1="{x_of(d):.1f}" y1="{top + 2}" x2="{x_of(d):.1f}" y2="{y + 2}" class="grid"/>'
                       for d in decades)
        body.insert(0, grid)  # under the bars
    y += 24
    height = y
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
            f'viewBox="0 0 {WIDTH} {height}" role="img" aria-label="kest beside its peers: benchmark results">\n'
            f'<style>{STYLE}</style>\n'
            f'<rect x="0.5" y="0.5" width="{WIDTH - 1}" height="{height - 1}" rx="8" class="bg"/>\n' +
            "\n".join(body) + "\n</svg>\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--table", action="store_true", help="print the text table instead")
    mode.add_argument("--markdown", action="store_true", help="print the scans' figures as a markdown table")
    parser.add_argument("--note", default="", help="a line under the chart's title")
    parser.add_argument("workdir")
    args = parser.parse_args()
    groups = load(args.workdir)
    if args.table:
        sys.stdout.write(table(groups))
    elif args.markdown:
        sys.stdout.write(markdown(groups))
    else:
        sys.stdout.write(svg(groups, args.note))


if __name__ == "__main__":
    main()
