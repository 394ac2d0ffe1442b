#!/usr/bin/env bash
# The shipping x86 Windows program on emulated processors of its era: under
# Debian's 32-bit Wine through qemu-i386 (pe32_on_qemu.sh). About a minute
# per run, so only these:
#   pentium3       (SSE, no SSE2, no 3DNow!): an SSE CPU run; SSE2 and
#                  3DNOW refused with status 1, the reason on standard error
#   athlon,-sse2   (an Athlon XP: SSE and 3DNow!): a 3DNOW CACHE run, an SSE run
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
shape() { sed -e 's/^\(MF\|RW\|RO\|AV\)=[0-9-]*\r$/\1=\r/' "$1"; }

# run NAME CPU ARGS...: the status in $status, standard error in NAME.err
run() {
    local name=$1 cpu=$2 start=$SECONDS
    shift 2
    (cd "$work" && pe32 run "$cpu" "$win32" "$@" 2>"$work/$name.err")
    status=$?
    echo "$name on $cpu: status $status in $((SECONDS - start)) s"
}

# measured NAME CPU ARGS...: the Linux build runs the same line, under an
# emulated processor with 3DNow! when the line asks for it.
measured() {
    local name=$1 cpu=$2 linux_runner=()
    shift 2
    [[ " $* " == *" 3DNOW "* ]] && linux_runner=(qemu-x86_64 -cpu phenom,-fxsr-opt)
    run "$name" "$cpu" F "$name.txt" "$@"
    "${linux_runner[@]}" "$linux" F "$work/$name-linux.txt" "$@" >/dev/null 2>&1
    check "$name on $cpu: status 0" "[ $status -eq 0 ]"
    check "$name on $cpu: report shaped as the Linux build's" \
        "[ -s '$work/$name.txt' ] && diff <(shape '$work/$name-linux.txt') <(shape '$work/$name.txt')"
}

refused() {
    local name=$1 cpu=$2 reason=$3
    shift 3
    run "$name" "$cpu" F "$name.txt" "$@"
    check "$name on $cpu: status 1, no report" "[ $status -eq 1 ] && [ ! -e '$work/$name.txt' ]"
    check "$name on $cpu: says '$reason' on standard error" "grep -q '$reason' '$work/$name.err'"
}

start=$SECONDS
pe32 setup
echo "prefix ready in $((SECONDS - start)) s"
measured sse-cpu pentium3 SSE CPU
refused sse2-refused pentium3 "does not report SSE2" SSE2
refused 3dnow-refused pentium3 "does not report 3DNow!" 3DNOW
measured 3dnow-cache athlon,-sse2 K 16 3DNOW CACHE
measured sse-cpu-athlon athlon,-sse2 SSE CPU
echo "emulated x86 Windows: $passed passed, $failed failed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
