#!/usr/bin/env bash
# The ARM64 test-only builds whose loops do less work than their calls count
# while every result stays right (a CACHE walk over the first lap of chunks
# again and again, a RAM read pass over half the buffer), in whole NEON runs
# under qemu-aarch64 on a processor without SVE. The loops' own counts must
# catch each: ERR=1, exit status 2, and a figure of 0, since the work of no
# call was counted. The third, a CACHE pass counter 16 bits wide, cannot
# show in a whole run here: the emulated first call takes longer than 1/64 s,
# so a call runs fewer than 65 536 passes; the loop-count unit test asks the
# loop for more under qemu instead.
#
#   planted_faults_test.sh PLANTED_PROGRAMS_DIR
set -uo pipefail
dir=$1
work=$(mktemp -d /tmp/korvantbus-arm64-planted-XXXXXX)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
# fault|arguments|the figure's line
for entry in \
    "cache_walk_first_lap|NEON CACHE K 128|MF=0" \
    "ram_read_half|NEON RAM K 4096|AV=0"; do
    IFS='|' read -r fault arguments figure <<<"$entry"
    program=$dir/korvantbus_planted_$fault
    name="$fault: $arguments"
    if [ ! -x "$program" ]; then
        failed=$((failed + 1))
        echo "FAILED: $name: no program $program (build the ARM64 build's planted programs)"
        continue
    fi
    report=$work/$fault.txt
    # shellcheck disable=SC2086 # the arguments are words
    timeout -k 5 120 qemu-aarch64 -cpu cortex-a72 "$program" F "$report" T 3 $arguments \
        </dev/null >"$work/out.txt" 2>&1
    status=$?
    lines=$(tr -d '\r' <"$report" 2>/dev/null)
    if [ "$status" = 2 ] && grep -qx 'ERR=1' <<<"$lines" && [ "$(tail -n 1 <<<"$lines")" = "$figure" ]; then
        passed=$((passed + 1))
        echo "ok: $name: exit 2, ERR=1, $figure"
    else
        failed=$((failed + 1))
        echo "FAILED: $name: exit $status, last line '$(tail -n 1 <<<"$lines")' (want exit 2," \
            "ERR=1 and $figure)"
        cat "$work/out.txt"
        echo "$lines"
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
