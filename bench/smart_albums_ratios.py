#!/usr/bin/env python3
"""Prints album/hand-written SQL time ratios from a bench_smart_albums JSON output file."""
import re
import statistics
import sys

from benchjson import iterations

times = {}
labels = {}
for b in iterations(sys.argv[1]):
    m = re.match(r"BM_(Album|HandWrittenSql)/(\d+)", b["name"])
    if not m:
        continue
    side, kind = m.group(1), int(m.group(2))
    times.setdefault(kind, {}).setdefault(side, []).append(b["real_time"])
    labels[kind] = (b.get("label", str(kind)), int(b.get("versions", 0)))
print("| album | versions | album (ms) | hand-written SQL (ms) | ratio |")
print("|---|---|---|---|---|")
for kind in sorted(times):
    t = times[kind]
    if "Album" not in t or "HandWrittenSql" not in t:
        continue
    ours, theirs = statistics.median(t["Album"]), statistics.median(t["HandWrittenSql"])
    label, versions = labels[kind]
    print(f"| {label} | {versions:,} | {ours:.2f} | {theirs:.2f} | {ours / theirs:.2f} |")
