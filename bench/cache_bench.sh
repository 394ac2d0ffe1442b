#!/usr/bin/env bash
# CACHE scope: the program's MF= figure beside a bare copy of its chunk loop
# (the program's own loop code, same 512-byte chunks over a buffer of the same size,
# same calibration and repeat structure, same priority), side by side in
# alternating rounds; prints medians and their ratio (target: at least 0.98)
# for SSE and SSE2 at 16 KB and 4096 KB, and for the AVX and AVX-512 forms
# where the program's --help says this machine runs them, with each wide
# form's MF relative to SSE (single precision) or SSE2 (double).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-3}
PROGRAM=${PROGRAM:-build/korvantbus}
out=bench/out
mkdir -p "$out"
[ -x "$PROGRAM" ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 >/dev/null; }
g++ -O2 -std=c++17 -ffp-contract=off -Isrc bench/cache_bare_loop.cpp src/kernels/x86/cache_loops.cpp \
    -o "$out/cache_bare_loop"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

runs_here() { "$PROGRAM" --help | grep -q "^  ${1^^} *runs\$"; }
sets=(sse sse2)
for wide in avx avxd avx512 avx512d; do runs_here "$wide" && sets+=("$wide"); done
declare -A medians

for set in "${sets[@]}"; do
    for kb in 16 4096; do
        program=() bare=()
        for round in $(seq "$ROUNDS"); do
            "$PROGRAM" F "$out/cache-$set-$kb.txt" K "$kb" T "$SECONDS_PER_RUN" "$set" CACHE >/dev/null
            program+=("$(sed -n 's/^MF=\([0-9]*\)\r$/\1/p' "$out/cache-$set-$kb.txt" | tail -1)")
            bare+=("$("$out/cache_bare_loop" "$set" "$kb" "$SECONDS_PER_RUN")")
        done
        p=$(printf '%s\n' "${program[@]}" | median)
        b=$(printf '%s\n' "${bare[@]}" | median)
        medians[$set-$kb]=$p
        base=$([[ $set == *d || $set == sse2 ]] && echo sse2 || echo sse)
        printf '%-7s CACHE %4s KB  program MF=%-8s bare loop %-8s ratio %.3f   %s x%.2f   (rounds: %s | %s)\n' \
            "$set" "$kb" "$p" "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN {print p / b}')" \
            "vs ${base^^}" "$(awk -v p="$p" -v b="${medians[$base-$kb]}" 'BEGIN {print p / b}')" \
            "${program[*]}" "${bare[*]}"
    done
done
