#!/usr/bin/env bash
# Speed of korvantbus with workers (P), side by side in one run:
#   CPU and CACHE: MF of P 2 / (2 x MF of P 1)                  target >= 0.97
#                  MF of P 2 / two pinned bare loops at once      printed (what two
#                  processors of this machine give together: on a virtual machine
#                  they may be two threads of one core)
#   every scope: MF/AV of P 1 / the run without P               target 0.99 to 1.01
#   RAM at 64 MB and 1 GB: AV of P 2 / AV of P 1                printed (what the memory gives)
#                          AV of P 2 / two pinned bare read loops at once   target >= 0.95
#                          the idle share of P 2's workers, estimated        printed
#   RAM at 1 GB: AV of P 0 / likwid-bench's sum_sse on every processor     target >= 0.95
#                (likwid installed with apt-get when missing, as bench/ram_bench.sh does)
# The load average at the start and at the end is printed with the figures:
# a load above what the bench itself adds (2) means other work shared the
# processors and the ratios say little.
# Rounds alternate the order of the runs, so drifts of the machine hit all
# alike. Two tables follow: the medians over the rounds, and the best of the
# rounds. On a shared virtual machine whose host lends its processors to
# others, single runs of the same command differ by up to a third, almost
# only downward: another guest's work slows a run, little can speed one up.
# The best round of each case is then the steadiest estimate of what it
# costs, and the best table is the one to hold against the targets there.
# Needs two idle processors for the targets to mean anything; a busy machine
# shows less.
#
#   bench/workers_bench.sh [path/to/korvantbus]
#
# Environment: ROUNDS (5), RUN_SECONDS (2).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/korvantbus}
rounds=${ROUNDS:-5}
run_seconds=${RUN_SECONDS:-2}
if [[ ! -x $program ]]; then
    echo "no program at $program; build it first (cmake --build build)" >&2
    exit 1
fi
if (($(nproc) < 2)); then
    echo "this process may run on one processor: nothing to compare" >&2
    exit 1
fi
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v likwid-bench >/dev/null; then
    echo "installing likwid for likwid-bench" >&2
    apt-get update -qq && apt-get install -y -qq likwid >/dev/null
fi
g++ -O2 -Wall -std=c++17 -I"$here/../src" -o "$work/ram_read_loop" "$here/ram_read_loop.cpp" \
    "$here/../src/kernels/x86/memory_passes.cpp"
g++ -O2 -std=c++17 -ffp-contract=off -I"$here/../src" -o "$work/bare_compute_loop" \
    "$here/bare_compute_loop.cpp" "$here/../src/kernels/x86/compute_loops.cpp"
g++ -O2 -std=c++17 -ffp-contract=off -I"$here/../src" -o "$work/cache_bare_loop" \
    "$here/cache_bare_loop.cpp" "$here/../src/kernels/x86/cache_loops.cpp"
# The first two processors in the order the program places its workers.
read -r first second < <("$program" --help | awk '/^Processors:/ {getline; print $1, $2}')

record() { if [[ -n $2 ]]; then echo "$2" >>"$work/$1"; fi; }
median() {
    if [[ ! -s $work/$1 ]]; then
        echo "-"
        return
    fi
    sort -n "$work/$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
best() {
    if [[ ! -s $work/$1 ]]; then
        echo "-"
        return
    fi
    sort -n "$work/$1" | tail -n 1
}
report_value() { grep "^$2=" "$1" | tail -n 1 | cut -d= -f2 | tr -d '\r '; }

# The share of worker time spent idle at the ends of the ticks, estimated
# from the length of one call: with P each call is calibrated to about
# 1/256 s, but a call reads the whole buffer at least once, so above 64 MB
# it lasts longer. The read-only round's MB= over its RO= gives one pass;
# the count is the program's (at most 1024, at least 1). A worker's last
# call ends uniformly within a call's length L past the deadline and the
# tick at the latest of n such ends: each waits (n/(n+1) - 1/2) x L of a
# tick of 1 + n/(n+1) x L seconds.
idle_share() { # REPORT WORKERS
    awk -v n="$2" -F= '/^MB=/ {mb = $2 + 0} /^RO=/ {ro = $2 + 0}
        END {
            if (ro <= 0 || mb <= 0) { print "-"; exit }
            pass = mb / ro
            count = (256 * pass < 0.001) ? 1024 : int(1 / (256 * pass))
            if (count < 1) count = 1
            call = count * pass
            latest = n / (n + 1) * call
            printf "%.2f\n", 100 * (latest - call / 2) / (1 + latest)
        }' "$1"
}

run_program() { # NAME KEY ARGS...
    local name=$1 key=$2 report=$work/report.txt
    shift 2
    "$program" F "$report" T "$run_seconds" "$@" || return 0
    record "$name" "$(report_value "$report" "$key")"
    if [[ $name == ram*-2 ]]; then record "idle-$name" "$(idle_share "$report" 2)"; fi
}

# Two copies of a bare loop at once, each pinned to one of the program's
# first two processors: their rates summed, recorded as bare2-NAME. The read
# loop prints "single=... sustained=...", whose sustained rate counts; the
# compute and cache loops print their MF alone.
run_two_bare() { # NAME LOOP ARGS...
    local name=$1 loop=$2 a b
    shift 2
    nice -n -20 taskset -c "$first" "$work/$loop" "$@" >"$work/a" &
    nice -n -20 taskset -c "$second" "$work/$loop" "$@" >"$work/b"
    wait
    a=$(sed -E 's/.*sustained=([0-9]+).*/\1/' "$work/a")
    b=$(sed -E 's/.*sustained=([0-9]+).*/\1/' "$work/b")
    if [[ -n $a && -n $b ]]; then record "bare2-$name" "$((a + b))"; fi
}

# likwid-bench's sum kernel over 1 GB, one thread on every processor of the
# machine (its workgroup domain N), in MB/s of 10^6 bytes as the program's.
run_likwid_all() {
    local out
    out=$(nice -n -20 likwid-bench -t sum_sse -w "N:1GB:$(nproc)" 2>&1) || true
    record likwid-all "$(awk '/^MByte\/s:/ {print int($2)}' <<<"$out")"
}

cases=("cpu:MF:SSE" "cache:MF:K 16 SSE CACHE" "ram64:AV:K 65536 SSE RAM" "ram1g:AV:K 1048576 SSE RAM")
for ((round = 1; round <= rounds; ++round)); do
    echo "round $round of $rounds" >&2
    for c in "${cases[@]}"; do
        IFS=: read -r name key args <<<"$c"
        # shellcheck disable=SC2086
        if ((round % 2)); then
            run_program "$name-0" "$key" $args
            run_program "$name-1" "$key" P 1 $args
            run_program "$name-2" "$key" P 2 $args
        else
            run_program "$name-2" "$key" P 2 $args
            run_program "$name-1" "$key" P 1 $args
            run_program "$name-0" "$key" $args
        fi
    done
    run_two_bare cpu bare_compute_loop sse "$run_seconds"
    run_two_bare cache cache_bare_loop sse 16 "$run_seconds"
    run_two_bare ram64 ram_read_loop sse 65536 "$run_seconds"
    run_two_bare ram1g ram_read_loop sse 1048576 "$run_seconds"
    run_program ram1g-all AV P 0 K 1048576 SSE RAM
    run_likwid_all
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.3f", a / b}'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {if (r == "-") print "  "; else print (r >= t) ? "ok" : "LOW"}'; }
within() { awk -v r="$1" 'BEGIN {if (r == "-") print "  "; else print (r >= 0.99 && r <= 1.01) ? "ok" : "OFF"}'; }

# One table of the rounds' figures, each case summed up by STAT (median or best).
print_table() { # STAT
    local stat=$1
    echo
    echo "${stat} of $rounds rounds, T $run_seconds; workers on processors $first and $second"
    printf "%-8s %9s %9s %9s %9s %-3s %14s %-3s %9s %12s %-3s\n" case "no P" "P 1" "P 2" "P1/noP" "" \
        "P2/(2 x P1)" "" "P2/P1" "P2/2 bare" ""
    for c in "${cases[@]}"; do
        IFS=: read -r name key args <<<"$c"
        none=$($stat "$name-0") one=$($stat "$name-1") two=$($stat "$name-2")
        alone=$(ratio "$one" "$none")
        double=$(awk -v a="$one" 'BEGIN {if (a == "-") print "-"; else print 2 * a}')
        scaling=$(ratio "$two" "$double")
        bare_ratio=$(ratio "$two" "$($stat "bare2-$name")") bare_check="  " scaling_check="  "
        case $name in
            ram*) bare_check=$(verdict "$bare_ratio" 0.95) ;;
            *) scaling_check=$(verdict "$scaling" 0.97) ;;
        esac
        printf "%-8s %9s %9s %9s %9s %-3s %14s %-3s %9s %12s %-3s\n" "$name $key" "$none" "$one" \
            "$two" "$alone" "$(within "$alone")" "$scaling" "$scaling_check" "$(ratio "$two" "$one")" \
            "$bare_ratio" "$bare_check"
    done
    all=$($stat ram1g-all) likwid=$($stat likwid-all) all_ratio=$(ratio "$all" "$likwid")
    echo "ram1g: P 0 ($(nproc) workers) AV=$all, likwid-bench sum_sse on $(nproc) threads $likwid MB/s: $all_ratio $(verdict "$all_ratio" 0.95)"
}

echo
echo "load average (1, 5, 15 min) at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
print_table median
print_table best
echo
for name in ram64 ram1g; do
    echo "$name: P 2's workers idle at the ends of the ticks (estimated from a call's length): $(median "idle-$name-2") %"
done
