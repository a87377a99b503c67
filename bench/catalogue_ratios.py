#!/usr/bin/env python3
"""Prints the table of bench_catalogue (open plus catalogue over the plain-sqlite3
baseline) from its JSON output; with --benchmark_repetitions the medians count."""
import json
import re
import statistics
import sys

times, objects, memory = {}, {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    m = re.match(r"BM_(\w+)/(\d+)", b["name"])
    if not m:
        continue
    key = (m.group(1), int(m.group(2)))
    times.setdefault(key, []).append(b["real_time"])
    objects[key] = b.get("objects", 0)
    memory.setdefault(key, []).append(b.get("bytes_per_object", 0))
t = {k: statistics.median(v) for k, v in times.items()}
mem = {k: statistics.median(v) for k, v in memory.items()}
sizes = sorted({n for _, n in t})
print("| versions | media objects | catalogue ms | baseline ms | ratio | bytes per object | baseline bytes per object |")
print("|---|---|---|---|---|---|---|")
for n in sizes:
    c, b = t.get(("Catalogue", n)), t.get(("Baseline", n))
    ratio = f"{c / b:.2f}" if c and b else "-"
    print(f"| {n:,} | {objects.get(('Catalogue', n), 0):,.0f} | {c:.1f} | {b:.1f} | {ratio} | {mem.get(('Catalogue', n), 0):,.0f} | {mem.get(('Baseline', n), 0):,.0f} |")
if len(sizes) > 1:
    lo, hi = sizes[0], sizes[-1]
    for name in ("Catalogue", "Baseline"):
        if (name, lo) in t and (name, hi) in t:
            print(f"\n{name}: {t[(name, hi)] / t[(name, lo)]:.1f} times the time for {hi // lo} times the versions ({lo:,} to {hi:,}).")
