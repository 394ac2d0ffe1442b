#!/usr/bin/env bash
# The benches' program / bare-loop table for the ARM64 program, run under
# qemu-aarch64 on its most capable processor (NEON, NEOND, and SVE and SVED
# at 2048 bits): every form in every scope gives a figure from the program
# and from its bare loop. Figures under emulation mean nothing; this shows
# that the ARM64 bench builds and runs.
#
#   bench_test.sh BENCH_DIR ARM64_PROGRAM
set -uo pipefail
bench=$1 build=$(dirname "$(realpath "$2")")
table=$(EMULATOR="qemu-aarch64 -cpu max" ROUNDS=1 RUN_SECONDS=1 RAM_KB=4096 \
    timeout -k 5 500 bash "$bench/every_form_bench.sh" "$build")
status=$?
echo "$table"
failed=0
for form in neon neond sve sved; do
    for row in "CPU +MF" "CACHE +MF" "RAM +AV" "RAM +RO"; do
        if ! grep -qE "^$form +$row +[1-9][0-9]* +[1-9][0-9]* +[0-9]+\.[0-9]{3}\$" <<<"$table"; then
            echo "FAILED: no figures for $form ${row/ +/ }"
            failed=1
        fi
    done
done
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
