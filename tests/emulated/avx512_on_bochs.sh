#!/usr/bin/env bash
# The AVX-512 forms executed on an emulated processor: Debian's Bochs as a
# Skylake-X boots Debian's own kernel with a busybox initramfs from a CD
# image, once, and inside it the statically linked program runs AVX512 and
# AVX512D in every scope (no T: one tick each), --help, and the unit tests'
# AVX-512 rows from a static build of them. Everything comes back over the
# emulated serial line, which Bochs writes to a file; the runs are judged
# from it here. About 3 minutes of one core. The guest writes little: a
# stream of lines at full speed has been seen to stall Bochs' serial line
# for good, so the unit tests print only failures and their summary.
#
#   avx512_on_bochs.sh STATIC_PROGRAM STATIC_UNIT_TESTS KERNEL_CACHE_DIR
#
# The kernel is unpacked from the package that linux-image-amd64 depends on,
# fetched once with apt-get download into KERNEL_CACHE_DIR.
set -uo pipefail
program=$1 unit_tests=$2 cache=$3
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
# AVX512D. The two walks over every cache size are left out: at Bochs' few
# million AVX-512 instructions a second they alone would take ten minutes.
unit_filter='*/AVX512:*/AVX512D:-*SizeSetsTheWalkAndTheCountedWork*:*EdgeCountsForOneAndMostRepeats*'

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
echo "guest: start"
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
display_library: term
log: $work/bochs.log
panic: action=fatal
EOF
    # Debian's Bochs stops in its debugger before the first instruction.
    echo c >"$work/debugger.rc"
}

# Bochs' term display needs a terminal: script gives it one. Waits for the
# guest's end marker (Bochs itself ends with status 1 on the power-off), at
# most 14 minutes.
boot() {
    script -qfec "exec bochs-bin -q -f $work/bochsrc -rc $work/debugger.rc" /dev/null \
        </dev/null >"$work/terminal.txt" 2>&1 &
    local script_pid=$! deadline=$((SECONDS + 840))
    while kill -0 "$script_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        [ -z "$emulator_pid" ] && emulator_pid=$(pgrep -P "$script_pid" | head -n 1)
        grep -q '^guest: end' "$work/serial.txt" 2>/dev/null && break
        sleep 2
    done
    # The power-off ends Bochs by itself within seconds; if not, KILL.
    local grace=$((SECONDS + 15))
    while kill -0 "$script_pid" 2>/dev/null && [ "$SECONDS" -lt "$grace" ]; do sleep 1; done
    [ -n "$emulator_pid" ] && kill -KILL "$emulator_pid" 2>/dev/null
    wait "$script_pid" 2>/dev/null
    emulator_pid=
}

start=$SECONDS
image=$(kernel_image) || fail "cannot fetch the kernel image package that linux-image-amd64 depends on"
build_cd_image "$image" || fail "cannot build the CD image"
write_bochsrc
boot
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
status_of() { awk -v name="$1" '$1 == "===" && $2 == "status" && $3 == name { print $4 }' "$serial"; }

check "the guest ran to its end marker" "grep -qx 'guest: end 0' '$serial'"
for run in cpu:AVX512 cpu-double:AVX512D cache:AVX512 cache-double:AVX512D ram:AVX512 ram-double:AVX512D; do
    name=${run%%:*} mode=${run#*:}
    check "$name: exit status 0" "[ '$(status_of "$name")' = 0 ]"
    check "$name: Mode=$mode" "section $name | grep -qx 'Mode=$mode'"
    check "$name: no ERR=1, nothing on standard error" \
        "! section $name | grep -q 'ERR=1\|korvantbus:'"
    case $name in
    cpu* | cache*) check "$name: one MF line" "[ \$(section $name | grep -c '^MF=[1-9][0-9]*$') = 1 ]" ;;
    ram*) check "$name: MB, RW, MB, RO and AV lines" \
        "[ \"\$(section $name | grep -o '^\(MB\|RW\|RO\|AV\)=' | tr -d '\n')\" = 'MB=RW=MB=RO=AV=' ]" ;;
    esac
done
check "--help: exit status 0" "[ '$(status_of help)' = 0 ]"
check "--help: AVX512 and AVX512D run" \
    "section help | grep -qx '  AVX512   runs' && section help | grep -qx '  AVX512D  runs'"
check "unit tests: exit status 0" "[ '$(status_of unit)' = 0 ]"
check "unit tests: at least one passed, none skipped or failed" \
    "section unit | grep -q '^\[  PASSED  \] [1-9][0-9]* tests\?\.' && ! section unit | grep -q 'SKIPPED\|FAILED'"
echo "$passed checks passed, $failed failed, in $((SECONDS - start)) s"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
