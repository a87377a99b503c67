#!/usr/bin/env python3
"""Prints the table of bench_library_load (the whole load over the plain-sqlite3
floor) from its JSON output: CPU time, wall time and peak memory ratios, the
medians of the repetitions, and the growth exponent between sizes."""
import math
import sys

from benchjson import gather, medians, sized_key

cpu, wall, peak, instr = map(medians, gather(sys.argv[1], sized_key, "cpu_time", "real_time", "peak_bytes", "instructions_per_version"))
instr = {k: v for k, v in instr.items() if v}
sizes = sorted({n for _, n in cpu})
mib = 1024.0 * 1024.0


def ratio(d, n):
    a, b = d.get(("WholeLoad", n)), d.get(("Floor", n))
    return f"{a / b:.2f}" if a and b else "-"


print("| versions | CPU time | wall time | peak memory | load CPU ms | floor CPU ms | load peak MiB | floor peak MiB |")
print("|---|---|---|---|---|---|---|---|")
for n in sizes:
    print(f"| {n:,} | {ratio(cpu, n)} | {ratio(wall, n)} | {ratio(peak, n)} | {cpu.get(('WholeLoad', n), 0):.0f} |"
          f" {cpu.get(('Floor', n), 0):.0f} | {peak.get(('WholeLoad', n), 0) / mib:.1f} | {peak.get(('Floor', n), 0) / mib:.1f} |")
if instr:
    print()
    print("| versions | load instructions per version | floor | ratio |")
    print("|---|---|---|---|")
    for n in sizes:
        print(f"| {n:,} | {instr.get(('WholeLoad', n), 0):,.0f} | {instr.get(('Floor', n), 0):,.0f} | {ratio(instr, n)} |")
for side in ("WholeLoad", "Floor"):
    for lo, hi in zip(sizes, sizes[1:]):
        if cpu.get((side, lo)) and cpu.get((side, hi)):
            e = math.log(cpu[(side, hi)] / cpu[(side, lo)]) / math.log(hi / lo)
            print(f"{side} CPU growth {lo:,} -> {hi:,}: exponent {e:.2f}")
