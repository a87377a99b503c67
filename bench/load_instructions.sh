#!/bin/sh
# Instructions per row of each bench_load benchmark under callgrind (for
# machines where wall time is noisy and perf events are not available):
#   bench/load_instructions.sh build/bench/bench/bench_load 10000
# Each timed section is dumped as its own part; only those parts are summed
# (one load each: divide by rows only).
bin=$1; rows=${2:-10000}; out=${TMPDIR:-/tmp}/load_instructions.$$
for b in FloorLoad ModelsLoad ArrayLoad FloorRelease ModelsRelease; do
    valgrind --tool=callgrind --callgrind-out-file=$out "$bin" \
        --benchmark_filter="BM_$b/$rows/" --benchmark_min_time=0 >/dev/null 2>&1
    ir=$(grep -l '^desc: Trigger: Client Request: timed section' $out.* 2>/dev/null | xargs -r grep -h '^summary:' | awk '{ s += $2 } END { print s + 0 }')
    echo "$b $rows $ir"
    rm -f $out $out.*
done | awk '{ per = $3 / $2; v[$1] = per; printf "%-14s %8.0f instructions per row\n", $1, per }
    END { printf "load (set) %.2f, load (array) %.2f, release %.2f times the floor\n",
          v["ModelsLoad"] / v["FloorLoad"], v["ArrayLoad"] / v["FloorLoad"], v["ModelsRelease"] / v["FloorRelease"] }'
