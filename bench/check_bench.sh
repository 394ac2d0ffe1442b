#!/usr/bin/env bash
# Wall time of the quick node check (korvantbus-check run --quick, its 45 s
# budget) beside the limits it must keep: its own budget, and the 60 s that
# slurmd gives a HealthCheckProgram. Each round prints its wall time, the
# load average before it and the verdict; the end prints the longest round
# over 45 s and over 60 s (targets: below 1).
#
#   bench/check_bench.sh [path/to/korvantbus-check] [path/to/korvantbus]
#
# Environment: ROUNDS (3).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
check=${1:-$here/../build/korvantbus-check}
program=${2:-$here/../build/korvantbus}
rounds=${ROUNDS:-3}
for file in "$check" "$program"; do
    [[ -x $file ]] || { echo "no $file; build it first (cmake --build build)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
longest=0
for round in $(seq 1 "$rounds"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    /usr/bin/python3 "$check" run --quick --program "$program" --json "$work/line.jsonl" \
        >"$work/verdict.txt" || true
    wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    longest=$(awk -v a="$longest" -v b="$wall" 'BEGIN { print (b > a) ? b : a }')
    printf 'round %d: %5.1f s wall, load %s before; %s\n' "$round" "$wall" "$load" \
        "$(cut -c1-100 "$work/verdict.txt")"
done
awk -v w="$longest" 'BEGIN { printf "longest %.1f s: %.2f of the 45 s budget, %.2f of the 60 s health check limit\n", w, w / 45, w / 60 }'
