#!/usr/bin/env bash
# The Windows x64 build under Wine with its null graphics driver (no X
# server), in a private prefix: reports compared with the Linux build's,
# WM_QUIT to the run a controlling program started (another run beside it
# measuring on), a graceful close (WM_CLOSE, taskkill), Escape through SendInput, 3DNow! under an
# emulated processor, the AVX and AVX-512 forms, refusals; and the Windows x86 build checked for what
# it is, since 32-bit Windows programs cannot run here.
#
#   wine_test.sh LINUX_PROGRAM WIN64_PROGRAM WIN32_PROGRAM
set -uo pipefail
linux=$(realpath "$1") win64=$(realpath "$2") win32=$(realpath "$3")
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
CLASS=veltrix_korvantbus32

work=$(mktemp -d /tmp/korvantbus-wine-XXXXXX)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
unset DISPLAY
cleanup() {
    timeout -k 5 30 "$WINESERVER" -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }
check() { if eval "$2" 2>/dev/null; then pass "$1"; else fail "$1"; fi; }
wine_run() { timeout -k 5 120 "$WINE" "$@"; }

# Program lines with CR LF; RAM megabyte lines kept whole, every other
# result line reduced to its key, since rates differ from run to run.
shape() { sed -e 's/^\(MF\|RW\|RO\|AV\)=[0-9-]*\r$/\1=\r/' "$1"; }

setup_prefix() {
    timeout -k 5 120 "$WINE" wineboot -i >/dev/null 2>&1
    timeout -k 5 30 "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    timeout -k 5 30 "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /d '' /f >/dev/null 2>&1
    timeout -k 5 60 "$WINESERVER" -w
    timeout -k 5 30 "$WINESERVER" -p
}

build_helpers() {
    local here src
    here=$(dirname "$0")
    src=$here/../../src
    x86_64-w64-mingw32-g++ -O2 -static -o "$work/stop_started_run.exe" \
        "$here/stop_started_run.cpp" &&
        x86_64-w64-mingw32-g++ -O2 -static -o "$work/press_key.exe" "$here/press_key.cpp" &&
        x86_64-w64-mingw32-g++ -O2 -static -o "$work/start_with_command_line.exe" \
            "$here/start_with_command_line.cpp" &&
        x86_64-w64-mingw32-g++ -O2 -std=c++17 -static -I"$src" -o "$work/fault_catcher_test.exe" \
            "$here/fault_catcher_test.cpp" "$src/platform/windows/processor.cpp" &&
        x86_64-w64-mingw32-g++ -O2 -std=c++17 -ffp-contract=off -static -I"$src" \
            -I"$here/../support" -o "$work/operand_digest_test.exe" "$here/operand_digest_test.cpp" \
            "$src/workload/operand_values.cpp" "$src/workload/power_of_two.cpp"
}

# The probe's handler: a real illegal instruction and a privileged one are
# both caught and resumed, each with its own code.
fault_catcher() {
    local output
    output=$(wine_run "$work/fault_catcher_test.exe")
    local status=$?
    echo "$output"
    check "fault catcher resumes after ud2 and hlt with their codes" "[ $status -eq 0 ]"
}

# The operand tables, from the program's sources, hold the digest every
# build holds.
operand_digest() {
    local output
    output=$(wine_run "$work/operand_digest_test.exe")
    local status=$?
    echo "$output"
    check "operand tables hold the checked-in digest" "[ $status -eq 0 ]"
}

compare_with_linux() {
    local name=$1; shift
    "$linux" F "$work/$name-linux.txt" "$@" >/dev/null 2>&1
    local linux_status=$?
    (cd "$work" && wine_run "$win64" F "$name-win.txt" "$@")
    local win_status=$?
    check "$name: exit status $win_status as on Linux ($linux_status)" "[ $win_status -eq $linux_status ]"
    check "$name: report shaped as on Linux" \
        "[ -s '$work/$name-win.txt' ] && diff <(shape '$work/$name-linux.txt') <(shape '$work/$name-win.txt') >/dev/null"
    check "$name: CR LF once per line" \
        "[ -s '$work/$name-win.txt' ] && [ \$(grep -c \$'\\r\$' '$work/$name-win.txt') -eq \$(wc -l < '$work/$name-win.txt') ] && ! grep -q \$'\\r\\r' '$work/$name-win.txt'"
}

# The program's name is skipped as the C runtime's start-up code skips it:
# a quoted name ends at its closing quote, an unquoted one at any byte up to
# 0x20. Each line (%XX: the byte XX) must reach the program as
# "F NAME.txt SSE".
program_name() {
    cp "$win64" "$work/korvantbus.exe"
    local case name line status
    for case in 'quoted:%22korvantbus.exe%22F quoted.txt SSE' \
        'quoted-then-blank:%22korvantbus.exe%22 F quoted-then-blank.txt SSE' \
        'vertical-tab:korvantbus.exe%0BF vertical-tab.txt SSE' \
        'control-bytes:korvantbus.exe%01%1FF control-bytes.txt SSE' \
        'tab:korvantbus.exe%09F tab.txt SSE'; do
        name=${case%%:*}
        line=${case#*:}
        (cd "$work" && wine_run "$work/start_with_command_line.exe" korvantbus.exe "$line")
        status=$?
        check "program name ($name): status $status, report written" \
            "[ $status -eq 0 ] && grep -q '^Mode=SSE'\$'\\r\$' '$work/$name.txt'"
    done
}

# A controlling program posts WM_QUIT to the run it started, found by its
# process id, while a run started before it and one started after it
# (whose windows the class alone finds, in either order) measure on to
# their end.
quit_started_run() {
    cp "$win64" "$work/korvantbus.exe"
    (cd "$work" && wine_run "$win64" F before.txt T 7 SSE; echo $? >"$work/before.status") &
    local before=$!
    sleep 1.5
    (cd "$work" && wine_run "$work/stop_started_run.exe" quit:7 3000 korvantbus.exe \
        "korvantbus.exe F quit.txt T 30 SSE CACHE"
        echo $? >"$work/quit.status") &
    local runner=$!
    sleep 2
    (cd "$work" && wine_run "$win64" F after.txt T 4 SSE; echo $? >"$work/after.status") &
    local after=$!
    wait "$runner" "$before" "$after"
    check "WM_QUIT: exit status is its wParam" "[ \"\$(cat '$work/quit.status')\" = 7 ]"
    check "WM_QUIT: header kept, no final line" \
        "[ \$(wc -l < '$work/quit.txt') -eq 5 ] && ! grep -q '^MF=' '$work/quit.txt'"
    local other
    for other in before after; do
        check "WM_QUIT: the run started $other it measured to its end" \
            "[ \"\$(cat '$work/$other.status')\" = 0 ] && grep -q '^MF=[0-9]*'\$'\\r\$' '$work/$other.txt'"
    done
}

# A graceful close, as taskkill without /F sends it or as any program may
# post it, ends the run after its tick as SIGTERM does on Linux.
close_started_run() {
    cp "$win64" "$work/korvantbus.exe"
    local how status
    for how in close taskkill; do
        (cd "$work" && wine_run "$work/stop_started_run.exe" "$how" 2000 korvantbus.exe \
            "korvantbus.exe F $how.txt T 30 SSE2")
        status=$?
        check "$how: exit status $status is 143" "[ $status -eq 143 ]"
        check "$how: the report holds its header in whole lines, no final line" \
            "[ \$(grep -c \$'\\r\$' '$work/$how.txt') -eq 5 ] && [ \$(wc -l < '$work/$how.txt') -eq 5 ] && ! grep -q '^MF=' '$work/$how.txt'"
    done
}

escape_from_outside() {
    (cd "$work" && wine_run "$win64" F esc.txt T 30 SSE; echo $? >"$work/esc.status") &
    local runner=$!
    sleep 2
    local start=$SECONDS
    timeout -k 5 30 "$WINE" "$work/press_key.exe" down
    wait "$runner"
    timeout -k 5 30 "$WINE" "$work/press_key.exe" up
    check "Escape: run ends with status 0" "[ \"\$(cat '$work/esc.status')\" = 0 ]"
    check "Escape: final line written" "grep -q '^MF=[0-9]*'\$'\\r\$' '$work/esc.txt'"
    check "Escape: ended well before its time" "[ \$((SECONDS - start)) -lt 20 ]"
}

# Both programs on the same emulated processor: the Windows report must have
# the Linux report's shape, line for line.
three_dnow_emulated() {
    local cpu=phenom,-fxsr-opt
    for scope in CPU CACHE RAM; do
        timeout -k 5 180 qemu-x86_64 -cpu "$cpu" "$linux" F "$work/3dnow-$scope-linux.txt" \
            3DNOW "$scope" >/dev/null 2>&1
        (cd "$work" && WINELOADERNOEXEC=1 timeout -k 5 180 qemu-x86_64 -cpu "$cpu" \
            "$WINE" "$win64" F "3dnow-$scope.txt" 3DNOW "$scope")
        local status=$?
        check "3DNow! $scope on an emulated processor: status $status" "[ $status -eq 0 ]"
        check "3DNow! $scope: report shaped as on Linux under the same emulator" \
            "grep -q '^Mode=3DNow'\$'\\r\$' '$work/3dnow-$scope-linux.txt' && diff <(shape '$work/3dnow-$scope-linux.txt') <(shape '$work/3dnow-$scope.txt') >/dev/null"
    done
}

# Each wide form once in CACHE scope: where the Linux build measures, the
# same report; where it refuses (a processor without AVX-512), the same
# clean refusal: status 1 and no report.
wide_forms() {
    local form linux_status win_status
    for form in AVX AVXD AVX512 AVX512D; do
        "$linux" F "$work/wide-$form-linux.txt" K 16 "$form" CACHE >/dev/null 2>&1
        linux_status=$?
        (cd "$work" && wine_run "$win64" F "wide-$form-win.txt" K 16 "$form" CACHE)
        win_status=$?
        check "$form CACHE: exit status $win_status as on Linux ($linux_status)" \
            "[ $win_status -eq $linux_status ]"
        if [ "$linux_status" -eq 0 ]; then
            check "$form CACHE: report shaped as on Linux" \
                "diff <(shape '$work/wide-$form-linux.txt') <(shape '$work/wide-$form-win.txt') >/dev/null"
        else
            check "$form CACHE: refused cleanly, no report" "[ ! -e '$work/wide-$form-win.txt' ]"
        fi
    done
}

refusals() {
    (cd "$work" && wine_run "$win64" F refused.txt SSE SSE2)
    local status=$?
    check "two instruction sets refused with status 1, no report" \
        "[ $status -eq 1 ] && [ ! -e '$work/refused.txt' ]"
    (cd "$work" && wine_run "$win64" F nothere.txt 3DNOW)
    status=$?
    check "3DNow! refused on this processor with status 1" "[ $status -eq 1 ] && [ ! -e '$work/nothere.txt' ]"
    (cd "$work" && wine_run "$win64" SSE)
    status=$?
    check "no report path: status 1" "[ $status -eq 1 ]"
}

# A refusal's reason and the usage reach the standard handles the parent
# gave, word for word as on Linux, in CR LF lines; only the exit statuses of
# a stopped run are Windows' own (no signals), and the line on Linux's
# transparent huge pages is Linux's alone.
without_stop_statuses() {
    tr -d '\r' <"$1" | sed -e 's/could not run, .*/could not run,/' -e '/^taskkill without/d' \
        -e '/^Transparent huge pages:/d'
}
messages() {
    local name
    for name in two-sets:SSE,SSE2 empty: help:--help; do
        local args=${name#*:}
        name=${name%%:*}
        "$linux" ${args//,/ } >"$work/$name-linux.out" 2>"$work/$name-linux.err"
        (cd "$work" && wine_run "$win64" ${args//,/ } >"$name-win.out" 2>"$name-win.err")
        for stream in out err; do
            check "$name: standard $stream as on Linux, in CR LF lines" \
                "diff <(without_stop_statuses '$work/$name-linux.$stream') <(without_stop_statuses '$work/$name-win.$stream') >/dev/null &&
                 [ \$(grep -c \$'\r\$' '$work/$name-win.$stream') -eq \$(wc -l < '$work/$name-win.$stream') ]"
        done
    done
    check "help: the exit statuses of a close and a WM_QUIT, no signals" \
        "grep -q '1 could not run, 143 closed (WM_CLOSE,'\$'\\r\$' '$work/help-win.out' &&
         grep -q '^taskkill without /F) or n the wParam of a WM_QUIT, after the current tick\.'\$'\\r\$' '$work/help-win.out' &&
         ! grep -q '128+n' '$work/help-win.out'"
}

check "x64 build is a GUI program" "file '$win64' | grep -q 'PE32+ executable (GUI) x86-64'"
# Before XP the probe's handler is a frame on the FS:[0] chain; a NO_SEH flag
# or a SafeSEH table without it (in the load configuration) would stop it.
seh_handlers_run() {
    local header flags config
    header=$(i686-w64-mingw32-objdump -p "$1")
    flags=$(awk '/^DllCharacteristics/ { print $2 }' <<<"$header")
    config=$(awk '/Load Configuration Directory/ { print $3 }' <<<"$header")
    [ -n "$flags" ] && (((0x$flags & 0x400) == 0)) && [ "$config" = 00000000 ]
}

check "x86 build is a GUI program for the 80386" "file '$win32' | grep -q 'PE32 executable (GUI) Intel 80386'"
check "x86 build lets structured-exception handlers run" "seh_handlers_run '$win32'"
setup_prefix
if build_helpers; then pass "helpers built"; else fail "helpers built"; fi
compare_with_linux cpu-sse SSE
compare_with_linux cpu-sse2 SSE2
compare_with_linux cache-sse K 16 SSE CACHE
compare_with_linux cache-sse2 K 16 SSE2 CACHE
compare_with_linux ram-sse SSE RAM
compare_with_linux ram-sse2 K 64 SSE2 RAM
# Two workers, pinned: the notice and Threads= lines, and RAM megabytes of both.
compare_with_linux workers-cpu P 2 SSE2
compare_with_linux workers-cache P 2 K 16 SSE CACHE
compare_with_linux workers-ram P 2 K 64 SSE2 RAM
fault_catcher
operand_digest
wide_forms
refusals
messages
program_name
quit_started_run
close_started_run
escape_from_outside
three_dnow_emulated

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
