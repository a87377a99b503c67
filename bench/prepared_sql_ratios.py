#!/usr/bin/env python3
"""Prints ZbKPreparedSql/direct time ratios from a bench_prepared_sql JSON output
file (run with --benchmark_repetitions; medians of the repetitions are compared)."""
import json
import statistics
import sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    runs.setdefault(b["run_name"], []).append(b["real_time"])
median = {name: statistics.median(times) for name, times in runs.items()}
direct = median["BM_Direct"]
print("| benchmark | median ms | ratio to direct |")
print("|---|---|---|")
for name, t in median.items():
    print(f"| {name[3:]} | {t:.1f} | {t / direct:.2f} |")
