#!/usr/bin/env bash
# LAT scope: the program's NS= figure beside a bare copy of its chase
# (bench/chase_bare_loop.cpp: the program's own loop over the program's own
# cycle of lines, same calibration, same priority, no checks and no report),
# side by side in alternating rounds at 16 KB, 256 KB, 8 MB and 256 MB;
# prints the medians and program NS / bare NS (target: 0.98 to 1.02 on a
# quiet machine) with the load average at the start and the end.
#
#   bench/latency_bench.sh [path/to/korvantbus]
#
# Environment: ROUNDS (3), SECONDS_PER_RUN (3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-3}
PROGRAM=${1:-build/korvantbus}
out=bench/out
mkdir -p "$out"
[ -x "$PROGRAM" ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 --target korvantbus >/dev/null; }
# The bare loop on the program's own library: its loop, cycle and allocation.
g++ -O2 -std=c++17 -Isrc bench/chase_bare_loop.cpp -o "$out/chase_bare_loop" \
    "$(dirname "$PROGRAM")/libkorvantbus_core.a" -lpthread

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Both at the priority the program gives its own ticks, where permitted.
at_tick_priority() { nice -n -20 "$@" 2>/dev/null || "$@"; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for kb in 16 256 8192 262144; do
    program=() bare=()
    for round in $(seq "$ROUNDS"); do
        if ((round % 2)); then order="program bare"; else order="bare program"; fi
        for who in $order; do
            if [ "$who" = program ]; then
                "$PROGRAM" F "$out/lat-$kb.txt" K "$kb" T "$SECONDS_PER_RUN" LAT >/dev/null
                program+=("$(sed -n 's/^NS=\([0-9.]*\)\r$/\1/p' "$out/lat-$kb.txt" | tail -1)")
            else
                bare+=("$(at_tick_priority "$out/chase_bare_loop" "$kb" "$SECONDS_PER_RUN" |
                    sed -n 's/^ns=//p')")
            fi
        done
    done
    p=$(printf '%s\n' "${program[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    printf 'LAT %7s KB  program NS=%-8s bare loop %-8s ratio %.3f   (rounds: %s | %s)\n' \
        "$kb" "$p" "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN {print p / b}')" \
        "${program[*]}" "${bare[*]}"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
