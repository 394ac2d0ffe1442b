#!/usr/bin/env bash
# RAM-scope speed of korvantbus, side by side with a bare copy of its read
# loop (bench/ram_read_loop.cpp) and with likwid-bench's sum_sse kernel.
#
#   bench/ram_bench.sh [path/to/korvantbus]
#
# Rounds alternate the three programs, the program and its bare loop in
# turns of order, so that drifts of the machine hit all of them alike; the
# figures are medians over the rounds. Everything runs at
# nice -20, the priority the program gives its own ticks. Targets:
#   AV  >= 0.95 x bare sustained        (every form at 64 MB and 1 GB)
#   RO  >= 0.95 x bare single pass      (4 MB and above)
#   RW  >= 0.5  x RO                    (64 MB)
# The ratio AV / likwid-bench is printed for reference only, and so is each
# form's AV relative to SSE (single precision) or SSE2 (double) of the
# same rounds. The AVX and AVX-512 forms run where the program's --help
# says this machine runs them.
#
# Environment: ROUNDS (3), RUN_SECONDS (3, the T of each program run and the
# time of each sustained bare run).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/korvantbus}
rounds=${ROUNDS:-3}
run_seconds=${RUN_SECONDS:-3}
sizes_kb=(4096 65536 1048576)
forms=(sse sse2)

if [[ ! -x $program ]]; then
    echo "no program at $program; build it first (cmake --build build)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The AVX and AVX-512 forms where the program's --help says they run here.
for wide in avx avxd avx512 avx512d; do
    "$program" --help | grep -q "^  ${wide^^} *runs\$" && forms+=("$wide")
done

g++ -O2 -Wall -std=c++17 -I"$here/../src" -o "$work/ram_read_loop" "$here/ram_read_loop.cpp" \
    "$here/../src/kernels/x86/memory_passes.cpp"
if ! command -v likwid-bench >/dev/null; then
    echo "installing likwid for likwid-bench" >&2
    apt-get update -qq && apt-get install -y -qq likwid >/dev/null
fi

label() { # KB -> "4 MB"
    if (($1 >= 1048576)); then echo "$(($1 / 1048576)) GB"; else echo "$(($1 / 1024)) MB"; fi
}

# record KEY VALUE: one figure of one round.
record() { if [[ -n $2 ]]; then echo "$2" >>"$work/$1"; fi; }

median() { # KEY -> the median of its rounds, or "-" when it has none
    if [[ ! -s $work/$1 ]]; then
        echo "-"
        return
    fi
    sort -n "$work/$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

report_value() { # REPORT KEY -> the last value of KEY= in the report
    grep "^$2=" "$1" | tail -n 1 | cut -d= -f2 | tr -d '\r '
}

run_program() { # FORM KB
    local report=$work/report.txt
    "$program" F "$report" K "$2" T "$run_seconds" "${1^^}" RAM || return 0
    for key in RW RO AV; do record "$key-$1-$2" "$(report_value "$report" "$key")"; done
}

run_bare() { # FORM KB
    local out
    out=$(nice -n -20 "$work/ram_read_loop" "$1" "$2" "$run_seconds")
    record "single-$1-$2" "$(sed -E 's/.*single=([0-9]+).*/\1/' <<<"$out")"
    record "sustained-$1-$2" "$(sed -E 's/.*sustained=([0-9]+).*/\1/' <<<"$out")"
}

run_likwid() { # KB
    local out
    out=$(nice -n -20 likwid-bench -t sum_sse -w "S0:$(($1 * 1024))B:1" 2>&1) || true
    record "likwid-$1" "$(awk '/^MByte\/s:/ {print int($2)}' <<<"$out")"
}

for ((round = 1; round <= rounds; ++round)); do
    echo "round $round of $rounds" >&2
    for kb in "${sizes_kb[@]}"; do
        for form in "${forms[@]}"; do
            if ((round % 2)); then
                run_program "$form" "$kb"
                run_bare "$form" "$kb"
            else
                run_bare "$form" "$kb"
                run_program "$form" "$kb"
            fi
        done
        run_likwid "$kb"
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.3f", a / b}'; }
verdict() { # RATIO TARGET
    awk -v r="$1" -v t="$2" 'BEGIN {if (r == "-") print "  "; else print (r >= t) ? "ok" : "LOW"}'
}

echo
echo "MB/s, medians of $rounds rounds, T $run_seconds; bare = the read loop alone"
printf "%-6s %-7s %7s %7s %7s %9s %9s %8s %-3s %8s %-3s %6s %-3s %8s %9s %9s\n" \
    size form RW RO AV "bare one" "bare sus" "RO/one" "" "AV/sus" "" "RW/RO" "" likwid "AV/likwid" \
    "AV/SSE(2)"
for kb in "${sizes_kb[@]}"; do
    for form in "${forms[@]}"; do
        rw=$(median "RW-$form-$kb") ro=$(median "RO-$form-$kb") av=$(median "AV-$form-$kb")
        one=$(median "single-$form-$kb") sus=$(median "sustained-$form-$kb")
        lw=$(median "likwid-$kb")
        ro_one=$(ratio "$ro" "$one") av_sus=$(ratio "$av" "$sus") rw_ro=$(ratio "$rw" "$ro")
        av_check=$( ((kb >= 65536)) && verdict "$av_sus" 0.95 || echo "  ")
        rw_check=$( ((kb == 65536)) && verdict "$rw_ro" 0.5 || echo "  ")
        base=$([[ $form == *d || $form == sse2 ]] && echo sse2 || echo sse)
        printf "%-6s %-7s %7s %7s %7s %9s %9s %8s %-3s %8s %-3s %6s %-3s %8s %9s %9s\n" \
            "$(label "$kb")" "${form^^}" "$rw" "$ro" "$av" "$one" "$sus" \
            "$ro_one" "$(verdict "$ro_one" 0.95)" "$av_sus" "$av_check" "$rw_ro" "$rw_check" \
            "$lw" "$(ratio "$av" "$lw")" "$(ratio "$av" "$(median "AV-$base-$kb")")"
    done
done
