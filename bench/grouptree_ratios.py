#!/usr/bin/env python3
"""Prints the ratios of bench_grouptree (the plug-in over the plain-sqlite3
floor reading the same rows) from its JSON output file; with
--benchmark_repetitions the medians are compared."""
import sys

from benchjson import iterations, medians

times, counters = {}, {}
for b in iterations(sys.argv[1]):
    name = b["name"].split("/")[0].removeprefix("BM_")
    times.setdefault(name, []).append(b["real_time"])
    for key in ("groups", "rows", "objects"):
        if key in b:
            counters[(name, key)] = b[key]
t = medians(times)
print("| operation | plug-in ms | floor ms | ratio | sizes |")
print("|---|---|---|---|---|")
for ours, floor, label, ourKey in (("TreeBuild", "TreeFloor", "tree build", "groups"), ("AlbumFetch", "AlbumFloor", "largest album", "objects")):
    if ours in t and floor in t:
        sizes = f"{counters.get((ours, ourKey), 0):,.0f} {ourKey}, {counters.get((floor, 'rows'), 0):,.0f} rows"
        print(f"| {label} | {t[ours]:.1f} | {t[floor]:.1f} | {t[ours] / t[floor]:.2f} | {sizes} |")
