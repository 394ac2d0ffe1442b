#!/usr/bin/env bash
# The AVX-512 forms executed on an emulated processor: Debian's Bochs as a
# Skylake-X boots Debian's own kernel with a busybox initramfs from a CD
# image, once, and inside it the statically linked program runs AVX512 and
# AVX512D in every scope (no T: one tick each), the peak forms AVX512FMA and
# AVX512FMAD once each, --help, and the unit tests' AVX-512 rows from a
# static build of them (of the peak forms only their kernels against the
# model: the planted faults' stand-ins would take minutes here). Everything
# comes back over the emulated serial line, which Bochs writes to a file;
# the runs are judged from it here. The guest writes little: a stream of lines at full speed
# has been seen to stall Bochs' serial line for good, so the unit tests
# print only failures and their summary.
#
#   avx512_on_bochs.sh STATIC_PROGRAM STATIC_UNIT_TESTS KERNEL_CACHE_DIR DEADLINE_SECONDS
#
# The kernel is unpacked from the package that linux-image-amd64 depends on,
# fetched once with apt-get download into KERNEL_CACHE_DIR. Without Bochs or
# the files the guest is built from, the entry skips (exit 77) and says why.
# The deadline counts Bochs' own processor time, not the clock on the wall:
# on a loaded machine Bochs gets a share of a processor and needs that much
# longer for the same guest. A guest that has not ended when Bochs has used
# the deadline's seconds, or a Bochs that has used no processor time for
# two minutes (blocked, as on a display nobody reads), fails the entry with
# the last lines the guest wrote, rather than waiting for the test driver's
# timeout.
set -uo pipefail
program=$1 unit_tests=$2 cache=$3 deadline_seconds=$4

for need in bochs-bin:bochs xorriso:xorriso cpio:cpio; do
    command -v "${need%%:*}" >/dev/null ||
        { echo "SKIP: ${need%%:*} is not installed (Debian package ${need#*:})"; exit 77; }
done
for need in /usr/share/bochs/BIOS-bochs-latest:bochsbios /usr/share/vgabios/vgabios.bin:vgabios \
    /usr/lib/x86_64-linux-gnu/bochs/plugins/libbx_rfb_gui.so:bochs \
    /bin/busybox:busybox-static /usr/lib/ISOLINUX/isolinux.bin:isolinux \
    /usr/lib/syslinux/modules/bios/ldlinux.c32:syslinux-common; do
    [ -e "${need%%:*}" ] ||
        { echo "SKIP: ${need%%:*} is missing (Debian package ${need#*:})"; exit 77; }
done
work=$(mktemp -d /tmp/korvantbus-bochs-XXXXXX)
emulator_pid=
cleanup() {
    # A busy Bochs may not hear SIGTERM; its own pid gets KILL.
    [ -n "$emulator_pid" ] && kill -KILL "$emulator_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

# The unit tests' AVX-512 rows: their parameter names end in AVX512 or
# AVX512D. Every one of them, the walks over the cache sizes and the most
# repeats of a compute call included (their AVX-512 sizes stop where the
# windows have gone round the table, as under the ARM64 emulator).
unit_filter='*/AVX512:*/AVX512D:*PeakForms.RealKernelsAgreeWithTheModel/AVX512FMA*'

kernel_image() {
    local image
    image=$(ls "$cache"/vmlinuz-* 2>/dev/null | head -n 1)
    if [ -z "$image" ]; then
        local package
        package=$(apt-cache depends linux-image-amd64 |
            awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
        [ -n "$package" ] || return 1
        (cd "$work" && apt-get download -q "$package" >/dev/null 2>&1) || return 1
        mkdir -p "$work/kernel" "$cache"
        dpkg-deb --fsys-tarfile "$work"/linux-image-*.deb |
            tar -x -C "$work/kernel" --wildcards './boot/vmlinuz-*' || return 1
        mv "$work"/kernel/boot/vmlinuz-* "$cache"/ && rm -rf "$work"/linux-image-*.deb "$work/kernel"
        image=$(ls "$cache"/vmlinuz-* | head -n 1)
    fi
    echo "$image"
}

# The guest's whole file system: busybox, the two programs, /init and the
# script of the runs. Every line the guest prints goes to the serial line.
build_initramfs() {
    local root=$work/root
    mkdir -p "$root"/{bin,dev,proc,sys,tmp}
    cp /bin/busybox "$root/bin/busybox" && cp "$program" "$root/bin/korvantbus" &&
        cp "$unit_tests" "$root/bin/unit_tests" || return 1
    cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
echo "guest: start, kernel $(uname -r)"
sh /runs.sh
echo "guest: end $?"
# The serial line drains before the power goes.
sleep 2
poweroff -f
EOF
    cat >"$root/runs.sh" <<EOF
cd /tmp
run() {
    name=\$1
    shift
    echo "=== run \$name: \$*"
    korvantbus F /tmp/\$name.txt "\$@" </dev/null 2>&1
    status=\$?
    [ -f /tmp/\$name.txt ] && tr -d '\r' </tmp/\$name.txt
    echo "=== status \$name \$status"
}
run cpu AVX512 CPU
run cpu-double AVX512D CPU
run cache AVX512 CACHE K 16
run cache-double AVX512D CACHE K 32
run ram AVX512 RAM K 1024
run ram-double AVX512D RAM K 64
run peak AVX512FMA CPU
run peak-double AVX512FMAD CACHE
echo "=== help"
korvantbus --help </dev/null
echo "=== status help \$?"
echo "=== unit"
unit_tests --gtest_filter='$unit_filter' --gtest_color=no --gtest_brief=1 </dev/null >/tmp/unit.txt 2>&1
status=\$?
cat /tmp/unit.txt
echo "=== status unit \$status"
EOF
    chmod +x "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet) >"$work/iso/initrd.img"
}

build_cd_image() {
    mkdir -p "$work/iso/isolinux"
    cp "$1" "$work/iso/vmlinuz"
    build_initramfs || return 1
    cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 \
        "$work/iso/isolinux/"
    # tsc=unstable clocksource=hpet: the guest's clock follows Bochs'
    # instruction count, not the TSC rate CPUID claims. clearcpuid: the
    # kernel would otherwise find the compacted XSAVE sizes inconsistent and
    # switch XSAVE, and with it AVX and AVX-512, off.
    cat >"$work/iso/isolinux/isolinux.cfg" <<'EOF'
DEFAULT linux
PROMPT 0
TIMEOUT 0
LABEL linux
  KERNEL /vmlinuz
  INITRD /initrd.img
  APPEND console=ttyS0,115200 quiet clearcpuid=xsaves,xsavec tsc=unstable clocksource=hpet panic=-1
EOF
    xorriso -as mkisofs -quiet -o "$work/cd.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
        -no-emul-boot -boot-load-size 4 -boot-info-table "$work/iso" >/dev/null 2>&1
}

write_bochsrc() {
    cat >"$work/bochsrc" <<EOF
megs: 512
cpu: model=corei7_skylake_x, count=1, ips=20000000, reset_on_triple_fault=0, ignore_bad_msrs=1
romimage: file=/usr/share/bochs/BIOS-bochs-latest, options=fastboot
vgaromimage: file=/usr/share/vgabios/vgabios.bin
pci: enabled=1, chipset=i440fx
ata0-master: type=cdrom, path=$work/cd.iso, status=inserted
boot: cdrom
clock: sync=none
com1: enabled=1, mode=file, dev=$work/serial.txt
display_library: rfb, options="timeout=0"
log: $work/bochs.log
panic: action=fatal
EOF
    # Debian's Bochs stops in its debugger before the first instruction.
    echo c >"$work/debugger.rc"
}

# The whole seconds of processor time PID has used; fails when it has ended.
processor_seconds() { # PID
    local fields
    read -r -a fields 2>/dev/null <"/proc/$1/stat" || return 1
    # After the command's parenthesised name: utime and stime are fields
    # 14 and 15 of the line, counted in clock ticks. The name is Bochs'
    # own and has no spaces.
    echo $(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}

# The guest's text screen goes nowhere: Debian's Bochs has no display
# without a screen, and its term display writes the screen into a
# pseudo-terminal of its own that nobody reads, which blocks it for good once
# full. The rfb display keeps the screen in memory and waits for no viewer
# (timeout=0); it listens on a local port from 5900 up while Bochs runs.
# Waits for the guest's end marker (Bochs itself ends with status 1 on the
# power-off) until the deadline. Returns 1 when Bochs ended without the
# marker, 2 at the deadline, 3 when Bochs stood still.
boot() {
    bochs-bin -q -f "$work/bochsrc" -rc "$work/debugger.rc" </dev/null >"$work/terminal.txt" 2>&1 &
    emulator_pid=$!
    local ended used last=0 still_since=$SECONDS
    while :; do
        if grep -q '^guest: end' "$work/serial.txt" 2>/dev/null; then
            ended=0
            break
        fi
        used=$(processor_seconds "$emulator_pid") || { ended=1; break; }
        if [ "$used" -ge "$deadline_seconds" ]; then
            ended=2
            break
        fi
        if [ "$used" -gt "$last" ]; then
            last=$used still_since=$SECONDS
        elif [ $((SECONDS - still_since)) -ge 120 ]; then
            ended=3
            break
        fi
        sleep 2
    done
    # The power-off ends Bochs by itself within seconds; if not, KILL (a
    # busy Bochs may not hear SIGTERM).
    local grace=$((SECONDS + 15))
    while kill -0 "$emulator_pid" 2>/dev/null && [ "$SECONDS" -lt "$grace" ]; do sleep 1; done
    kill -KILL "$emulator_pid" 2>/dev/null
    wait "$emulator_pid" 2>/dev/null
    emulator_pid=
    return "$ended"
}

# What the guest and Bochs last wrote, for a boot that did not end.
last_words() {
    echo "----- last lines of the serial line -----"
    tail -n 15 "$work/serial.txt" 2>/dev/null | tr -d '\r'
    echo "----- last lines of Bochs' own output and log -----"
    tail -n 5 "$work/terminal.txt" 2>/dev/null
    grep -v 'RDMSR: Unknown register' "$work/bochs.log" 2>/dev/null | tail -n 10
    echo "-----"
}

start=$SECONDS
image=$(kernel_image) || fail "cannot fetch the kernel image package that linux-image-amd64 depends on"
build_cd_image "$image" || fail "cannot build the CD image"
write_bochsrc
echo "guest kernel: $(basename "$image"), deadline ${deadline_seconds} s of Bochs' processor time"
boot
case $? in
1) last_words; fail "Bochs ended after $((SECONDS - start)) s before the guest's end marker" ;;
2) last_words; fail "no end marker from the guest after ${deadline_seconds} s of Bochs' processor time \
($((SECONDS - start)) s on the clock)" ;;
3) last_words; fail "Bochs used no processor time for 120 s before the guest's end marker: it stalled" ;;
esac
tr -d '\r' <"$work/serial.txt" >"$work/serial-lines.txt"
serial=$work/serial-lines.txt
echo "----- serial line of the emulated processor ($((SECONDS - start)) s) -----"
cat "$serial"
echo "-----"

passed=0 failed=0
check() {
    if eval "$2"; then
        passed=$((passed + 1))
        echo "ok: $1"
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
    fi
}
# The lines of one section: from its "=== run" or "=== NAME" line to its
# status line.
section() {
    awk -v name="$1" 'index($0, "=== run " name ":") == 1 || $0 == "=== " name { on = 1 }
        on { print } index($0, "=== status " name " ") == 1 { exit }' "$serial"
}
# Whether a section is there whole: its first line and its status line.
complete() { [ -n "$(status_of "$1")" ] && section "$1" | grep -q '^=== \(run \)\?'"$1"; }
status_of() { awk -v name="$1" '$1 == "===" && $2 == "status" && $3 == name { print $4 }' "$serial"; }

check "the guest ran to its end marker" "grep -qx 'guest: end 0' '$serial'"
check "the guest named its kernel" "grep -q '^guest: start, kernel [0-9]' '$serial'"
for run in cpu:AVX512 cpu-double:AVX512D cache:AVX512 cache-double:AVX512D ram:AVX512 ram-double:AVX512D; do
    name=${run%%:*} mode=${run#*:}
    check "$name: exit status 0" "[ '$(status_of "$name")' = 0 ]"
    check "$name: Mode=$mode" "section $name | grep -qx 'Mode=$mode'"
    check "$name: no ERR=1, nothing on standard error" \
        "complete $name && ! section $name | grep -q 'ERR=1\|korvantbus:'"
    case $name in
    cpu* | cache*) check "$name: one MF line" "[ \$(section $name | grep -c '^MF=[1-9][0-9]*$') = 1 ]" ;;
    ram*) check "$name: MB, RW, MB, RO and AV lines" \
        "[ \"\$(section $name | grep -o '^\(MB\|RW\|RO\|AV\)=' | tr -d '\n')\" = 'MB=RW=MB=RO=AV=' ]" ;;
    esac
done
# The peak forms: MF, then the running clock and the operations per cycle.
for run in peak:AVX512FMA peak-double:AVX512FMAD; do
    name=${run%%:*} mode=${run#*:}
    check "$name: exit status 0" "[ '$(status_of "$name")' = 0 ]"
    check "$name: Mode=$mode" "section $name | grep -qx 'Mode=$mode'"
    check "$name: MF, MHZ and FPC lines, no ERR=1, nothing on standard error" \
        "complete $name && ! section $name | grep -q 'korvantbus:' &&
         [ \"\$(section $name | grep -o '^\(MF\|MHZ\|FPC\|ERR\)=' | tr -d '\n')\" = 'MF=MHZ=FPC=' ]"
done
check "--help: exit status 0" "[ '$(status_of help)' = 0 ]"
check "--help: AVX512 and AVX512D run" \
    "section help | grep -qx '  AVX512   runs' && section help | grep -qx '  AVX512D  runs'"
check "unit tests: exit status 0" "[ '$(status_of unit)' = 0 ]"
# Every row the filter names here passed in the guest, none skipped.
rows=$("$unit_tests" --gtest_filter="$unit_filter" --gtest_list_tests | grep -c '^  ')
check "unit tests: all $rows AVX-512 rows passed, none skipped or failed" \
    "complete unit && section unit | grep -qx '\[  PASSED  \] $rows tests\?\.' &&
     ! section unit | grep -q 'SKIPPED\|FAILED'"
echo "$passed checks passed, $failed failed, in $((SECONDS - start)) s"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
