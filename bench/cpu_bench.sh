#!/usr/bin/env bash
# CPU scope: the program's MF= figure beside a bare copy of its inner loop,
# side by side in alternating rounds at the same priority; prints medians
# and their ratio (target: at least 0.98), and the wall time of a run
# without T (target: under 1.5 s).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-5}
out=bench/out
mkdir -p "$out"
[ -x build/korvantbus ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 >/dev/null; }
g++ -O2 -std=c++17 -ffp-contract=off -Isrc bench/bare_compute_loop.cpp src/kernels/compute_loops.cpp \
    -o "$out/bare_compute_loop"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for set in sse sse2; do
    program=() bare=()
    for round in $(seq "$ROUNDS"); do
        build/korvantbus F "$out/cpu-$set.txt" T "$SECONDS_PER_RUN" "$set" >/dev/null
        program+=("$(sed -n 's/^MF=\([0-9]*\)\r$/\1/p' "$out/cpu-$set.txt" | tail -1)")
        bare+=("$("$out/bare_compute_loop" "$set" "$SECONDS_PER_RUN")")
    done
    p=$(printf '%s\n' "${program[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    printf '%-5s CPU  program MF=%-8s bare loop %-8s ratio %.3f   (rounds: %s | %s)\n' \
        "$set" "$p" "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN {print p / b}')" "${program[*]}" "${bare[*]}"
done

start=$(date +%s.%N)
build/korvantbus F "$out/cpu-wall.txt" SSE
printf 'wall time of "F r SSE" without T: %.2f s\n' "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s}')"
