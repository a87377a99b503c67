#!/usr/bin/env python3
"""Prints CRoaring/ours time ratios from a bench_ridlist JSON output file;
with --benchmark_repetitions the medians of the repetitions are compared (the
aggregate entries are skipped)."""
import re
import statistics
import sys

from benchjson import iterations

times = {}
for b in iterations(sys.argv[1]):
    m = re.match(r"BM_(\w+)_(Zb|Roaring)/(\d)/(\d+)", b["name"])
    if not m:
        continue
    op, impl, s, n = m.groups()
    times.setdefault((op, int(n), int(s)), {}).setdefault(impl, []).append(b["real_time"])
print("| operation | ids | dense | medium | sparse |")
print("|---|---|---|---|---|")
ops = []
for (op, n, s) in times:
    if (op, n) not in ops:
        ops.append((op, n))
for op, n in ops:
    cells = []
    for s in range(3):
        v = {impl: statistics.median(t) for impl, t in times.get((op, n, s), {}).items()}
        cells.append(f"{v['Roaring'] / v['Zb']:.2f}" if "Zb" in v and "Roaring" in v else "-")
    print(f"| {op} | {n:,} | " + " | ".join(cells) + " |")
