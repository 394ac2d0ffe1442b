#!/usr/bin/env bash
# Every form this machine runs, in every scope: the program's figure over
# the bare loop on the same machine code, medians of alternating rounds
# (program, bare loop, program, ...) so that drifts of the machine hit both
# alike. A loss of 5 % of the counted work or of the time shows as a ratio
# of 0.95 or 1.05 here, where the tests only hold a factor band.
#
#   bench/every_form_bench.sh [BUILD_DIR]
#
# Sizes: CACHE 16 KB, RAM 64 MB (beyond the caches). RAM prints AV over the sustained read
# rate and RO over one read pass. Environment: ROUNDS (3), RUN_SECONDS (3), RAM_KB
# (65536), EMULATOR (a command put before the program and the bare loops).
#
# The ARM64 build's bare loops are built with it (build-arm64/tests/): on an
# ARM64 machine run bench/every_form_bench.sh build-arm64 there, as on x86.
# Here the test suite runs it under qemu-aarch64 (EMULATOR="qemu-aarch64 -cpu
# max"), which proves only that the bench builds and runs: figures measured
# under emulation mean nothing.
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
program=$build/korvantbus
rounds=${ROUNDS:-3}
run_seconds=${RUN_SECONDS:-3}
ram_kb=${RAM_KB:-65536}
read -r -a emulator <<<"${EMULATOR:-}"
for needed in "$program" "$build/tests/bare_compute_loop" "$build/tests/cache_bare_loop" \
    "$build/tests/ram_read_loop"; do
    [[ -x $needed ]] || { echo "no $needed; build the tests first (cmake --build $build)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v p="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0) ? p / b : 0}'; }
figure() { sed -n "s/^$1=\\([0-9]*\\)\\r\$/\\1/p" "$work/r.txt" | tail -1; }

forms=()
for form in sse sse2 avx avxd avx512 avx512d neon neond sve sved; do
    "${emulator[@]}" "$program" --help | grep -qE "^  ${form^^} +runs( |\$)" && forms+=("$form")
done
[[ ${#forms[@]} -gt 0 ]] || forms=(sse sse2)

printf '%-8s %-6s %-10s %12s %12s %8s\n' form scope figure program "bare loop" ratio
for form in "${forms[@]}"; do
    for scope in CPU CACHE RAM; do
        program_figures=() bare_figures=() ro_figures=() single_figures=()
        for _ in $(seq "$rounds"); do
            case $scope in
                CPU)
                    nice -n -20 "${emulator[@]}" "$program" F "$work/r.txt" T "$run_seconds" "$form" >/dev/null
                    program_figures+=("$(figure MF)")
                    bare_figures+=("$(nice -n -20 "${emulator[@]}" "$build/tests/bare_compute_loop" "$form" "$run_seconds")")
                    ;;
                CACHE)
                    nice -n -20 "${emulator[@]}" "$program" F "$work/r.txt" T "$run_seconds" K 16 "$form" CACHE >/dev/null
                    program_figures+=("$(figure MF)")
                    bare_figures+=("$(nice -n -20 "${emulator[@]}" "$build/tests/cache_bare_loop" "$form" 16 "$run_seconds")")
                    ;;
                RAM)
                    nice -n -20 "${emulator[@]}" "$program" F "$work/r.txt" T "$run_seconds" K "$ram_kb" "$form" RAM >/dev/null
                    program_figures+=("$(figure AV)")
                    ro_figures+=("$(figure RO)")
                    bare=$(nice -n -20 "${emulator[@]}" "$build/tests/ram_read_loop" "$form" "$ram_kb" "$run_seconds")
                    bare_figures+=("$(sed -n 's/.*sustained=\([0-9]*\).*/\1/p' <<<"$bare")")
                    single_figures+=("$(sed -n 's/.*single=\([0-9]*\).*/\1/p' <<<"$bare")")
                    ;;
            esac
        done
        p=$(printf '%s\n' "${program_figures[@]}" | median)
        b=$(printf '%s\n' "${bare_figures[@]}" | median)
        key=$([[ $scope == RAM ]] && echo AV || echo MF)
        printf '%-8s %-6s %-10s %12s %12s %8s\n' "$form" "$scope" "$key" "$p" "$b" "$(ratio "$p" "$b")"
        if [[ $scope == RAM ]]; then
            p=$(printf '%s\n' "${ro_figures[@]}" | median)
            b=$(printf '%s\n' "${single_figures[@]}" | median)
            printf '%-8s %-6s %-10s %12s %12s %8s\n' "$form" "$scope" "RO" "$p" "$b" "$(ratio "$p" "$b")"
        fi
    done
done
