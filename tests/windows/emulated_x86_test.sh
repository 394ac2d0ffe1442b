#!/usr/bin/env bash
# The shipping x86 Windows program on emulated processors of its era: under
# Debian's 32-bit Wine through qemu-i386 (pe32_on_qemu.sh). About a minute
# per run, so only these:
#   pentium3       (SSE, no SSE2, no 3DNow!): an SSE CPU run; SSE2 and
#                  3DNOW refused with status 1, the reason on standard error;
#                  a CACHE run with two workers (P 2)
#   athlon,-sse2   (an Athlon XP: SSE and 3DNow!): a 3DNOW CACHE run, an SSE run
#   and a LAT run at K 16 (pentium3) and K 4096 (athlon)
# and on pentium3 the probe's fault catcher with its FS:[0] frame and the
# operand tables' digest (x87 arithmetic, as the program's); last, on
# pentium3, an SSE RAM run of 1 GB, which only a large-address-aware program
# can allocate (about 12 minutes on a loaded machine).
# Reports are compared in shape with the Linux build's (its 3DNow! run under
# qemu-x86_64 on an emulated Phenom).
#
#   emulated_x86_test.sh LINUX_PROGRAM WIN32_PROGRAM
set -uo pipefail
linux=$(realpath "$1") win32=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/korvantbus-pe32-XXXXXX)
export PE32Q_DIR="$work/pe32q"
pe32() { sh "$here/pe32_on_qemu.sh" "$@"; }
cleanup() {
    pe32 stop
    rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {
    if eval "$2" 2>/dev/null; then
        passed=$((passed + 1))
        echo "ok: $1"
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
    fi
}
# Result lines reduced to their key: rates differ from run to run.
shape() { sed -e 's/^\(MF\|RW\|RO\|AV\|NS\)=[0-9.-]*\r$/\1=\r/' "$1"; }

# run NAME CPU ARGS...: the status lands in NAME.status, standard error in
# NAME.err.
run() {
    local name=$1 cpu=$2 start=$SECONDS
    shift 2
    (cd "$work" && pe32 run "$cpu" "$win32" "$@" 2>"$work/$name.err")
    echo $? >"$work/$name.status"
    echo "$name on $cpu: status $(cat "$work/$name.status") in $((SECONDS - start)) s"
    # What Wine or the program said when a run did not end well.
    [ "$(status_of "$name")" = 0 ] || tail -n 5 "$work/$name.err" | sed "s/^/  $name: /"
}
status_of() { cat "$work/$1.status" 2>/dev/null || echo none; }

# The Linux build runs the same line, under an emulated processor with
# 3DNow! when the line asks for it; then both reports are compared.
check_measured() {
    local name=$1 cpu=$2 linux_runner=()
    shift 2
    [[ " $* " == *" 3DNOW "* ]] && linux_runner=(qemu-x86_64 -cpu phenom,-fxsr-opt)
    # LAT writes CYC= only where a peak (FMA) form runs, which neither
    # emulated processor has: the Linux run on one without it as well.
    [[ " $* " == *" LAT "* ]] && linux_runner=(qemu-x86_64 -cpu phenom,-fxsr-opt)
    "${linux_runner[@]}" "$linux" F "$work/$name-linux.txt" "$@" >/dev/null 2>&1
    check "$name on $cpu: status 0" "[ $(status_of "$name") = 0 ]"
    check "$name on $cpu: report shaped as the Linux build's" \
        "[ -s '$work/$name.txt' ] && diff <(shape '$work/$name-linux.txt') <(shape '$work/$name.txt')"
}

check_refused() {
    local name=$1 cpu=$2 reason=$3
    check "$name on $cpu: status 1, no report" \
        "[ $(status_of "$name") = 1 ] && [ ! -e '$work/$name.txt' ]"
    check "$name on $cpu: says '$reason' on standard error" "grep -q '$reason' '$work/$name.err'"
}

# The probe's fault catcher as the x86 program builds it, through the
# vectored handler and through the frame on the FS:[0] chain that systems
# before XP get (fault_catcher_test.cpp); qemu reports hlt as an illegal
# instruction, hence --emulated.
build_fault_catcher() {
    local src=$here/../../src
    i686-w64-mingw32-g++ -O2 -std=c++17 -march=i486 -static -I"$src" \
        -o "$work/fault_catcher_test.exe" "$here/fault_catcher_test.cpp" \
        "$src/platform/windows/processor.cpp"
}
# The program's flags: i486 code, x87 arithmetic, nothing fused.
build_operand_digest() {
    local src=$here/../../src
    i686-w64-mingw32-g++ -O2 -std=c++17 -march=i486 -ffp-contract=off -static -I"$src" \
        -I"$here/../support" -o "$work/operand_digest_test.exe" "$here/operand_digest_test.cpp" \
        "$src/workload/operand_values.cpp" "$src/workload/power_of_two.cpp"
}
run_operand_digest() {
    local cpu=$1 start=$SECONDS
    (cd "$work" && pe32 run "$cpu" ./operand_digest_test.exe)
    echo $? >"$work/operand-digest.status"
    echo "operand digest on $cpu: status $(status_of operand-digest) in $((SECONDS - start)) s"
}
run_fault_catcher() {
    local cpu=$1 start=$SECONDS
    (cd "$work" && pe32 run "$cpu" ./fault_catcher_test.exe --emulated)
    echo $? >"$work/fault-catcher.status"
    echo "fault catcher on $cpu: status $(status_of fault-catcher) in $((SECONDS - start)) s"
}

start=$SECONDS
pe32 setup
echo "prefix ready in $((SECONDS - start)) s"
build_fault_catcher
build_operand_digest
# Each emulated process keeps one core busy for about a minute: two lanes,
# one per core, sharing the prefix; the checks follow once both are done.
(
    run sse-cpu pentium3 F sse-cpu.txt SSE CPU
    run sse2-refused pentium3 F sse2-refused.txt SSE2
    run 3dnow-refused pentium3 F 3dnow-refused.txt 3DNOW
    run workers-cache pentium3 F workers-cache.txt P 2 K 16 SSE CACHE
    run lat-16 pentium3 F lat-16.txt K 16 LAT
    run_operand_digest pentium3
) &
(
    run_fault_catcher pentium3
    run 3dnow-cache athlon,-sse2 F 3dnow-cache.txt K 16 3DNOW CACHE
    run sse-cpu-athlon athlon,-sse2 F sse-cpu-athlon.txt SSE CPU
    run lat-4096 athlon,-sse2 F lat-4096.txt K 4096 LAT
    PE32Q_TIMEOUT=1500 run ram-1gb pentium3 F ram-1gb.txt K 1048576 SSE RAM
) &
wait
check_measured sse-cpu pentium3 SSE CPU
check "fault catcher on pentium3: vectored and FS:[0] frame, linked and unlinked" \
    "[ $(status_of fault-catcher) = 0 ]"
check "operand tables on pentium3: the checked-in digest" "[ $(status_of operand-digest) = 0 ]"
check_refused sse2-refused pentium3 "does not report SSE2"
check_refused 3dnow-refused pentium3 "does not report 3DNow!"
check_measured 3dnow-cache athlon,-sse2 K 16 3DNOW CACHE
check_measured sse-cpu-athlon athlon,-sse2 SSE CPU
check_measured workers-cache pentium3 P 2 K 16 SSE CACHE
check_measured lat-16 pentium3 K 16 LAT
check_measured lat-4096 athlon,-sse2 K 4096 LAT
check_measured ram-1gb pentium3 K 1048576 SSE RAM
echo "emulated x86 Windows: $passed passed, $failed failed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
