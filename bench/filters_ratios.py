#!/usr/bin/env python3
"""Prints yardstick/ours time ratios from a bench_filters JSON output file:
SQLite's LIKE against compareUsingLike, and a clause run as SQL against the
same clause answered from row-id indexes, by its filter and through the
entity's query families (above 1: ours is faster). With
--benchmark_repetitions, medians of the repetitions are compared."""
import sys

from benchjson import gather, iterations, medians

(median,) = map(medians, gather(sys.argv[1], lambda b: b["run_name"], "real_time"))
labels = {b["run_name"]: b.get("label", "") for b in iterations(sys.argv[1])}
print("| comparison | case | yardstick µs | ours µs | ratio |")
print("|---|---|---|---|---|")
comparisons = (("BM_LikeSqlite", "BM_LikeMemory", "LIKE"), ("BM_ClauseSql", "BM_ClauseIndexes", "clause"),
               ("BM_ClauseSql", "BM_ClauseFamily", "clause family"), ("BM_ClauseSqlCount", "BM_ClauseFamily", "clause family"))
for yardstick, ours, what in comparisons:
    for name, t in median.items():
        if not name.startswith(yardstick + "/"):
            continue
        arg = name[len(yardstick) + 1:]
        mine = median.get(ours + "/" + arg)
        if mine:
            print(f"| {what} | {labels[name]} | {t:.1f} | {mine:.1f} | {t / mine:.2f} |")
