#!/usr/bin/env python3
"""Prints the ratios of bench_load (models over the plain-sqlite3 floor) from
its JSON output file; with --benchmark_repetitions the medians are compared."""
import sys

from benchjson import gather, medians, sized_key

t, mem, ins = map(medians, gather(sys.argv[1], sized_key, "real_time", "bytes_per_row", "instructions_per_row"))
ins = {k: v for k, v in ins.items() if v}
print("| rows | load (set) | load (array) | release | memory per row (set) | floor load ms | floor bytes per row |")
print("|---|---|---|---|---|---|---|")
for rows in sorted({r for _, r in t}):
    def ratio(a, b, src=t):
        return f"{src[(a, rows)] / src[(b, rows)]:.2f}" if (a, rows) in src and (b, rows) in src else "-"
    floor = t.get(("FloorLoad", rows))
    print(f"| {rows:,} | {ratio('ModelsLoad', 'FloorLoad')} | {ratio('ArrayLoad', 'FloorLoad')} | {ratio('ModelsRelease', 'FloorRelease')} |"
          f" {ratio('ModelsLoad', 'FloorLoad', mem)} | {floor:.1f} | {mem.get(('FloorLoad', rows), 0):.0f} |")
if ins:
    print()
    print("Instructions (user space, per row), ratio to the floor:")
    print()
    print("| rows | load (set) | load (array) | release |")
    print("|---|---|---|---|")
    for rows in sorted({r for _, r in ins}):
        def r(a, b):
            return f"{ins[(a, rows)] / ins[(b, rows)]:.2f}" if (a, rows) in ins and (b, rows) in ins else "-"
        print(f"| {rows:,} | {r('ModelsLoad', 'FloorLoad')} | {r('ArrayLoad', 'FloorLoad')} | {r('ModelsRelease', 'FloorRelease')} |")
