#!/usr/bin/env bash
# CPU scope: the program's MF= figure beside a bare copy of its inner loop,
# side by side in alternating rounds at the same priority; prints medians
# and their ratio (target: at least 0.98), each wide form's MF relative to
# SSE (single precision) or SSE2 (double) of the same run, and the wall
# time of a run without T (target: under 1.5 s). The AVX and AVX-512 forms
# are measured where the program's --help says this machine runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-5}
out=bench/out
mkdir -p "$out"
[ -x build/korvantbus ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 >/dev/null; }
g++ -O2 -std=c++17 -ffp-contract=off -Isrc bench/bare_compute_loop.cpp src/kernels/x86/compute_loops.cpp \
    -o "$out/bare_compute_loop"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

runs_here() { build/korvantbus --help | grep -q "^  ${1^^} *runs\$"; }
sets=(sse sse2)
for wide in avx avxd avx512 avx512d; do runs_here "$wide" && sets+=("$wide"); done
declare -A medians

for set in "${sets[@]}"; do
    program=() bare=()
    for round in $(seq "$ROUNDS"); do
        build/korvantbus F "$out/cpu-$set.txt" T "$SECONDS_PER_RUN" "$set" >/dev/null
        program+=("$(sed -n 's/^MF=\([0-9]*\)\r$/\1/p' "$out/cpu-$set.txt" | tail -1)")
        bare+=("$("$out/bare_compute_loop" "$set" "$SECONDS_PER_RUN")")
    done
    p=$(printf '%s\n' "${program[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    medians[$set]=$p
    base=$([[ $set == *d || $set == sse2 ]] && echo sse2 || echo sse)
    printf '%-7s CPU  program MF=%-8s bare loop %-8s ratio %.3f   %s x%.2f   (rounds: %s | %s)\n' \
        "$set" "$p" "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN {print p / b}')" \
        "vs ${base^^}" "$(awk -v p="$p" -v b="${medians[$base]}" 'BEGIN {print p / b}')" \
        "${program[*]}" "${bare[*]}"
done

start=$(date +%s.%N)
build/korvantbus F "$out/cpu-wall.txt" SSE
printf 'wall time of "F r SSE" without T: %.2f s\n' "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s}')"
