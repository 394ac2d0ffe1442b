#!/usr/bin/env bash
# The ARM64 program under qemu-aarch64: a whole run of every scope in every
# form, NEON on a processor without SVE and SVE at 128, 256, 512, 1024 and
# 2048 bits (and 384, lowered to 256), each the longest its processor
# offers, whatever the system's default; `--help` naming each vector length,
# the default and the smallest CACHE size; and the refusals (SVE where
# there is none, the x86 forms, a form of neither). Checked: exit status,
# the report's shape with CR LF line ends, Mode=, a figure in every result
# line, no ERR=1; a refusal is one stderr line, exit 1 and no report. With
# the sweep given, it runs the program unchanged and finds its forms. With
# the test-only copy whose compute and cache kernels leave one result wrong,
# every peak form's run of it ends with status 2 and ERR=1.
#
#   program_test.sh ARM64_PROGRAM [SWEEP [WRONG_KERNEL_PROGRAM]]
set -uo pipefail
program=$(realpath "$1")
sweep=${2:-}
wrong_kernel=${3:-}
work=$(mktemp -d /tmp/korvantbus-arm64-XXXXXX)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }
run() { timeout -k 5 120 qemu-aarch64 -cpu "$@"; }

# The lines a report of the scope must hold, result values as patterns;
# with workers, the notice names them and Threads= follows Mode=.
expected_shape() {
    local mode=$1 scope=$2 workers=${3:-}
    if [ -n "$workers" ]; then
        printf '%s\n' 'KORVANT BUS BANDWIDTH BENCHMARK 7\.3' "SIMD throughput of $workers threads: .+" \
            '' '\[Params\]' "Mode=$mode" "Threads=$workers"
    else
        printf '%s\n' 'KORVANT BUS BANDWIDTH BENCHMARK 7\.3' '.+' '' '\[Params\]' "Mode=$mode"
    fi
    case $scope in
        RAM) printf '%s\n' 'MB= *[0-9]+\.[0-9][0-9]' 'RW=[1-9][0-9]*' 'MB= *[0-9]+\.[0-9][0-9]' \
            'RO=[1-9][0-9]*' 'AV=[1-9][0-9]*' ;;
        # NEONFMA runs wherever NEON does: the chaser's clock gives CYC=.
        LAT*) printf '%s\n' 'NS=[0-9]+\.[0-9][0-9]' 'CYC=[0-9]+\.[0-9]' ;;
        *) printf '%s\n' 'MF=[1-9][0-9]*' ;;
    esac
    # The peak forms add the running clock and the operations per cycle.
    case $mode in
        *FMA|*FMAD) printf '%s\n' 'MHZ=[1-9][0-9]*' 'FPC=[0-9]+\.[0-9]' ;;
    esac
}

# Every line ends in CR LF and matches its pattern; nothing more.
report_matches() {
    local report=$1 mode=$2 scope=$3 workers=${4:-}
    [ -s "$report" ] || return 1
    [ "$(grep -c $'\r$' "$report")" -eq "$(wc -l <"$report")" ] || return 1
    local -a lines patterns
    mapfile -t lines < <(tr -d '\r' <"$report")
    mapfile -t patterns < <(expected_shape "$mode" "$scope" "$workers")
    [ "${#lines[@]}" -eq "${#patterns[@]}" ] || return 1
    local i
    for i in "${!patterns[@]}"; do
        [[ ${lines[$i]} =~ ^${patterns[$i]}$ ]] || return 1
    done
}

whole_run() {
    local cpu=$1 form=$2 scope=$3 mode=${4-$2} workers=${5:-}
    local report=$work/$form-${scope// /-}.txt
    rm -f "$report"
    local words=(F "$report")
    [ -n "$workers" ] && words+=(P "$workers")
    [ -n "$form" ] && words+=("$form")
    read -r -a scope_words <<<"$scope"
    words+=("${scope_words[@]}")
    run "$cpu" "$program" "${words[@]}" >"$work/out" 2>"$work/err"
    local status=$?
    local what="$cpu: ${form:-no form} $scope${workers:+ P $workers}"
    if [ $status -eq 0 ] && [ ! -s "$work/err" ] &&
        report_matches "$report" "$mode" "$scope" "$workers"; then
        pass "$what"
    else
        fail "$what: exit $status, stderr '$(cat "$work/err")', report:"
        tr -d '\r' <"$report" 2>/dev/null | sed 's/^/    /'
    fi
}

refusal() {
    local cpu=$1 line=$2 reason=$3
    local report=$work/refused.txt
    rm -f "$report"
    # shellcheck disable=SC2086
    run "$cpu" "$program" F "$report" $line >"$work/out" 2>"$work/err"
    local status=$?
    if [ $status -eq 1 ] && [ ! -e "$report" ] && [ ! -s "$work/out" ] &&
        [ "$(cat "$work/err")" = "korvantbus: $reason" ]; then
        pass "$cpu refuses '$line'"
    else
        fail "$cpu refuses '$line': exit $status, stderr '$(cat "$work/err")'"
    fi
}

help_names() {
    local cpu=$1 expected=$2
    local output
    output=$(run "$cpu" "$program" --help 2>&1)
    if [ $? -eq 0 ] && grep -qxF -- "$expected" <<<"$output"; then
        pass "$cpu: --help says '$expected'"
    else
        fail "$cpu: --help lacks '$expected':"
        sed 's/^/    /' <<<"$output"
    fi
}

# NEON on a processor without SVE; NEON when no form is named.
for form in NEON NEOND; do
    for scope in CPU CACHE RAM; do whole_run cortex-a72 "$form" "$scope"; done
done
whole_run cortex-a72 "" CACHE ""
help_names cortex-a72 "  SVE      does not run: the system does not report SVE"
refusal cortex-a72 "SVE" "SVE was requested, but the system does not report SVE"
refusal cortex-a72 "SVED RAM" "SVED was requested, but the system does not report SVE"

# SVE at each vector length, the longest the processor offers: 128, 256 and
# 1024 bits on the most capable model limited to them, 512 on the A64FX,
# 2048 on the most capable model itself, whose default for a program is 512
# bits (64 bytes) in qemu as in Linux.
for entry in "max,sve128=on:128:4:2:4:128" "max,sve256=on:256:8:4:4:256" "a64fx:512:16:8:4:512" \
    "max,sve1024=on:1024:32:16:4:512" "max:2048:64:32:8:512"; do
    IFS=: read -r cpu bits single double cache default <<<"$entry"
    help_names "$cpu" "  SVE      runs (vector length $bits bits, $single lanes, CACHE from $cache KB)"
    help_names "$cpu" "  SVED     runs (vector length $bits bits, $double lanes, CACHE from $cache KB)"
    help_names "$cpu" \
        "SVE runs at the longest vector length the processor and system allow; the system's default is $default bits."
    for form in SVE SVED; do
        for scope in CPU CACHE RAM; do whole_run "$cpu" "$form" "$scope"; done
    done
done

# A raised default changes the default named, not the length used.
help_names "max,sve-default-vector-length=256" \
    "SVE runs at the longest vector length the processor and system allow; the system's default is 2048 bits."

# Two workers, each on its own processor: NEON without SVE, SVE at 512 and
# 2048 bits (the workers' threads keep the process's vector length).
for scope in CPU CACHE RAM; do whole_run cortex-a72 NEON "$scope" NEON 2; done
for scope in CPU CACHE RAM; do whole_run a64fx SVED "$scope" SVED 2; done
whole_run max SVE CACHE SVE 2
whole_run "max,sve384=on" SVE RAM SVE 2

# A length that is not a power of two (384 bits) runs at the power of two
# below it, and --help says so.
help_names "max,sve384=on" \
    "  SVE      runs (vector length 256 bits, 8 lanes, CACHE from 4 KB), lowered from the processor's 384 bits to a power of two"
whole_run "max,sve384=on" SVE CACHE
whole_run "max,sve384=on" SVED RAM

# The latency scope at the smallest size and the default, with no form.
whole_run cortex-a72 "" "LAT K 16" LAT
whole_run cortex-a72 "" "LAT K 4096" LAT
refusal cortex-a72 "LAT NEON" "LAT takes no instruction set (the chase is plain integer loads); leave out NEON"

# The peak forms: each in one scope on a processor that has it, two workers
# once; refused in RAM, without SVE, and the x86 ones.
whole_run cortex-a72 NEONFMA CPU
whole_run cortex-a72 NEONFMAD CACHE
whole_run cortex-a72 NEONFMA CPU NEONFMA 2
whole_run "max,sve256=on" SVEFMA CACHE
whole_run a64fx SVEFMAD CPU
refusal a64fx "NEONFMA RAM" "the RAM scope measures memory; use AVX, AVX512, NEON or SVE"
refusal cortex-a72 "SVEFMAD CACHE" "SVEFMAD was requested, but the system does not report SVE"
for form in AVXFMA AVXFMAD AVX512FMA AVX512FMAD; do
    refusal a64fx "$form" "$form is an x86 form; this is the ARM64 program"
done

# A kernel that leaves one result wrong: the first calibration call's check
# against the model stops the run with status 2, one line on standard error
# and ERR=1 in the report, in every peak form and scope.
wrong_result() {
    local cpu=$1 form=$2 scope=$3
    local report=$work/wrong.txt
    rm -f "$report"
    run "$cpu" "$wrong_kernel" F "$report" "$form" "$scope" >"$work/out" 2>"$work/err"
    local status=$?
    if [ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        grep -q "^korvantbus: $form $scope: " "$work/err" && tr -d '\r' <"$report" | grep -qx 'ERR=1' &&
        ! tr -d '\r' <"$report" | grep -q '^MF='; then
        pass "$cpu: a wrong $form $scope kernel ends the run with status 2 and ERR=1"
    else
        fail "$cpu: wrong $form $scope kernel: exit $status, stderr '$(cat "$work/err")'"
    fi
}
if [ -n "$wrong_kernel" ]; then
    for scope in CPU CACHE; do
        for form in NEONFMA NEONFMAD; do wrong_result cortex-a72 "$form" "$scope"; done
        for form in SVEFMA SVEFMAD; do wrong_result a64fx "$form" "$scope"; done
    done
fi

# The other architecture's forms, and a token of the ARM64 families that
# names none of them.
for form in SSE SSE2 3DNOW AVX AVXD AVX512 AVX512D; do
    refusal a64fx "$form CACHE" "$form is an x86 form; this is the ARM64 program"
done
refusal a64fx "SVE2" "'SVE2' is no instruction set; the ARM64 forms are NEON, NEOND, SVE, SVED, NEONFMA, NEONFMAD, SVEFMA and SVEFMAD"

# The sweep takes the forms from --help and a trial run: all four where
# there is SVE, the NEON forms where there is none.
sweep_forms() {
    local cpu=$1 expected=$2
    local wrapper=$work/korvantbus-$cpu
    printf '#!/bin/sh\nexec qemu-aarch64 -cpu %s %s "$@"\n' "$cpu" "$program" >"$wrapper"
    chmod +x "$wrapper"
    timeout -k 5 300 /usr/bin/python3 "$sweep" --program "$wrapper" --from 4 --to 4 --rounds 1 \
        --seconds 1 --caches 64,512 --out "$work/sweep-$cpu" >"$work/out" 2>&1
    local status=$?
    local forms
    forms=$(grep -v '^#' "$work/sweep-$cpu.csv" 2>/dev/null | tail -n +2 | cut -d, -f1,8 | tr '\n' ' ')
    if [ $status -eq 0 ] && [ "$forms" = "$expected" ]; then
        pass "$cpu: the sweep runs $expected"
    else
        fail "$cpu: the sweep gave exit $status and '$forms', not '$expected':"
        sed 's/^/    /' "$work/out"
    fi
}
if [ -n "$sweep" ]; then
    sweep_forms a64fx "NEON,0 NEOND,0 SVE,0 SVED,0 "
    sweep_forms cortex-a72 "NEON,0 NEOND,0 "
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
