#!/usr/bin/env python3
"""Prints ZbKPreparedSql/direct time ratios from a bench_prepared_sql JSON output
file (run with --benchmark_repetitions; medians of the repetitions are compared)."""
import sys

from benchjson import gather, medians

(median,) = map(medians, gather(sys.argv[1], lambda b: b["run_name"], "real_time"))
direct = median["BM_Direct"]
print("| benchmark | median ms | ratio to direct |")
print("|---|---|---|")
for name, t in median.items():
    print(f"| {name[3:]} | {t:.1f} | {t / direct:.2f} |")
