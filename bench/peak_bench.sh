#!/usr/bin/env bash
# The peak forms in the CPU scope: for each one this machine runs, the
# program with P 1 beside a bare copy of its loop (alternating rounds,
# medians; target program / bare loop >= 0.98), its FPC= against the peak
# of this core from the README's table where the processor is in it
# (target 0.90 to 1.02 of the peak with P 1 on a quiet machine; above the
# peak the clock reads low and the bench fails), and P 0 with the load
# average. Where the system offers a cycle counter, the clock method is
# held against perf stat -e cycles.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-5}
out=bench/out
mkdir -p "$out"
[ -x build/korvantbus ] || { cmake -S . -B build >/dev/null && cmake --build build -j2 >/dev/null; }
g++ -O2 -std=c++17 -ffp-contract=off -Isrc bench/peak_bare_loop.cpp src/kernels/x86/fused_loops.cpp \
    -o "$out/peak_bare_loop"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
line() { sed -n "s/^$1=\([0-9.]*\)\r\$/\1/p" "$2" | tail -1; }
runs_here() { build/korvantbus --help | grep -q "^  ${1^^} *runs\$"; }

# The fused multiply-add peak per cycle of this core (single precision;
# half of it in double), from the README's table; empty where unknown.
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
family=$(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -1)
model_number=$(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -1)
peak_single() {  # $1: avx or avx512
    case "$model" in
    *AMD*)
        case "$family" in
        23) [ "$1" = avx ] && { [ "$model_number" -ge 49 ] && echo 32 || echo 16; } ;;  # Zen 2 from model 0x31
        25) echo 32 ;;                                                                  # Zen 3, Zen 4
        26) [ "$1" = avx512 ] && echo 64 || echo 32 ;;                                  # Zen 5
        esac ;;
    *Intel*) [ "$1" = avx ] && echo 32 ;;  # two 256-bit FMA units since Haswell
    esac
}
echo "processor: $model (family $family, model $model_number)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
for form in avxfma avxfmad avx512fma avx512fmad; do
    runs_here "$form" || { echo "$form: does not run here"; continue; }
    program=() bare=() fpc=() mhz=()
    for round in $(seq "$ROUNDS"); do
        build/korvantbus F "$out/peak-$form.txt" T "$SECONDS_PER_RUN" P 1 "$form" CPU >/dev/null
        program+=("$(line MF "$out/peak-$form.txt")")
        fpc+=("$(line FPC "$out/peak-$form.txt")")
        mhz+=("$(line MHZ "$out/peak-$form.txt")")
        bare+=("$("$out/peak_bare_loop" "$form" "$SECONDS_PER_RUN")")
    done
    p=$(printf '%s\n' "${program[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    f=$(printf '%s\n' "${fpc[@]}" | median)
    m=$(printf '%s\n' "${mhz[@]}" | median)
    printf '%-10s P 1  MF=%-8s MHZ=%-5s FPC=%-6s bare loop %-8s program/bare %.3f\n' \
        "$form" "$p" "$m" "$f" "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN {print p / b}')"
    unit=${form%fma*}
    peak=$(peak_single "$unit")
    if [ -n "$peak" ]; then
        [[ $form == *d ]] && peak=$((peak / 2))
        ratio=$(awk -v f="$f" -v k="$peak" 'BEGIN {print f / k}')
        verdict=$(awk -v r="$ratio" 'BEGIN {print (r > 1.02) ? "ABOVE THE PEAK: the clock reads low" : (r >= 0.90) ? "within 0.90 to 1.02" : "below 0.90"}')
        printf '           FPC / peak of this core (%s): %.3f  %s\n' "$peak" "$ratio" "$verdict"
        [[ $verdict == ABOVE* ]] && status=1
    else
        echo "           this processor is not in the README's table: no peak to compare with"
    fi
    build/korvantbus F "$out/peak-$form-p0.txt" T "$SECONDS_PER_RUN" P 0 "$form" CPU >/dev/null
    printf '           P 0  MF=%s MHZ=%s FPC=%s (per worker), load average %s\n' \
        "$(line MF "$out/peak-$form-p0.txt")" "$(line MHZ "$out/peak-$form-p0.txt")" \
        "$(line FPC "$out/peak-$form-p0.txt")" "$(cut -d' ' -f1-3 /proc/loadavg)"
done

# The clock method against the processor's own cycle counter.
if command -v perf >/dev/null &&
    perf stat -x, -e cycles true 2>&1 >/dev/null | grep -q '^[0-9]'; then
    form=avxfma
    perf stat -x, -e cycles,task-clock -o "$out/perf.txt" \
        build/korvantbus F "$out/peak-perf.txt" T "$SECONDS_PER_RUN" "$form" CPU >/dev/null
    cycles=$(awk -F, '$3 == "cycles" {print $1}' "$out/perf.txt")
    msec=$(awk -F, '$3 == "task-clock" {print $1}' "$out/perf.txt")
    printf 'perf stat: %.0f MHz over the run; the program says MHZ=%s\n' \
        "$(awk -v c="$cycles" -v t="$msec" 'BEGIN {print c / t / 1000}')" "$(line MHZ "$out/peak-perf.txt")"
else
    echo "perf stat -e cycles: this system offers no cycle counter (a virtual machine often does not);"
    echo "the clock method is not checked against one here"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
