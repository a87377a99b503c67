#!/usr/bin/env python3
"""Prints the table of bench_catalogue (open plus catalogue over the plain-sqlite3
baseline) from its JSON output; with --benchmark_repetitions the medians count."""
import sys

from benchjson import gather, medians, sized_key

t, objects, mem = map(medians, gather(sys.argv[1], sized_key, "real_time", "objects", "bytes_per_object"))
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
