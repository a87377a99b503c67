#!/usr/bin/env python3
"""Prints CRoaring/ours time ratios from a bench_ridlist JSON output file."""
import json
import re
import sys

shapes = ["dense", "medium", "sparse"]
times = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    m = re.match(r"BM_(\w+)_(Zb|Roaring)/(\d)/(\d+)", b["name"])
    if not m:
        continue
    op, impl, s, n = m.groups()
    times.setdefault((op, int(n), int(s)), {})[impl] = b["real_time"]
print("| operation | ids | dense | medium | sparse |")
print("|---|---|---|---|---|")
ops = []
for (op, n, s) in times:
    if (op, n) not in ops:
        ops.append((op, n))
for op, n in ops:
    cells = []
    for s in range(3):
        v = times.get((op, n, s), {})
        cells.append(f"{v['Roaring'] / v['Zb']:.2f}" if "Zb" in v and "Roaring" in v else "-")
    print(f"| {op} | {n:,} | " + " | ".join(cells) + " |")
