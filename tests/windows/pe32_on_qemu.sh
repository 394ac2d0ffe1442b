#!/bin/sh
# Runs a 32-bit Windows program on an emulated 32-bit x86 processor: Debian's
# 32-bit Wine loader under qemu-i386, in a 64-bit prefix whose helper
# processes (wineboot, services, explorer) stay native.
#
#   pe32_on_qemu.sh setup                  # the loader layout and the prefix
#   pe32_on_qemu.sh run CPU PROGRAM ARGS   # e.g. run pentium3 ./korvantbus.exe ...
#   pe32_on_qemu.sh stop                   # ends every Wine process of the prefix
#
# PE32Q_DIR (default ${TMPDIR:-/tmp}/pe32q) holds the layout and the prefix.
# CPU is a qemu-i386 -cpu value with CMOV and SSE (Wine itself is i686 code
# and its msvcrt uses SSE): pentium3, athlon, athlon,-sse2 ... The exit status
# is the program's, or the low byte of the NTSTATUS of an unhandled exception
# (29 = c000001d, illegal instruction).
set -eu
DIR=${PE32Q_DIR:-${TMPDIR:-/tmp}/pe32q}
L=$DIR/lib/wine
export WINEPREFIX="$DIR/prefix" WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WINEARCH WINELOADER || true

setup() {
    mkdir -p "$L" "$DIR/lib/i386-linux-gnu" "$DIR/lib/x86_64-linux-gnu" "$DIR/share"
    # Copies, not links: Wine takes its folder from realpath(/proc/self/exe)
    # and starts every 32-bit child as "<folder>/wine", 64-bit ones as
    # "<folder>/wine64".
    cp /usr/lib/wine/wine "$L/wine.bin"
    cp /usr/lib/wine/wine64 "$L/wine64"
    ln -sfn /usr/lib/wine/wineserver "$L/wineserver"
    ln -sfn /usr/lib/i386-linux-gnu/wine "$DIR/lib/i386-linux-gnu/wine"
    ln -sfn /usr/lib/x86_64-linux-gnu/wine "$DIR/lib/x86_64-linux-gnu/wine"
    ln -sfn /usr/share/wine "$DIR/share/wine"
    cat >"$L/wine" <<'EOS'
#!/bin/sh
# Every 32-bit Wine process: the i386 loader under qemu-i386. "-0 wine" makes
# its argv[0] "wine", so that its 32-bit children come here too;
# WINELOADERNOEXEC=1 skips the re-exec into the preloader, which is absent.
WINELOADERNOEXEC=1; export WINELOADERNOEXEC
exec /usr/bin/qemu-i386 -cpu "${QEMU_WINE_CPU:-pentium3}" -0 wine "$(dirname "$0")/wine.bin" "$@"
EOS
    chmod +x "$L/wine"
    # The prefix is made by Wine's own 64-bit loader: its 32-bit children
    # (rundll32 for the syswow64 registrations) cannot start, which costs
    # nothing the program needs and saves two minutes of emulation.
    WINEDLLOVERRIDES="mscoree,mshtml=" timeout -k 10 300 /usr/lib/wine/wine64 wineboot -i \
        >/dev/null 2>&1 || true
    timeout -k 10 60 /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' \
        /v Graphics /d null /f >/dev/null 2>&1
    timeout -k 10 60 /usr/lib/wine/wine64 reg add \
        'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
        >/dev/null 2>&1
    timeout -k 10 120 "$L/wineserver" -w
    timeout -k 10 30 "$L/wineserver" -p
}

case "${1:-}" in
    setup) setup ;;
    run)
        [ $# -ge 3 ] || { echo "usage: $0 run CPU PROGRAM [ARGS]" >&2; exit 2; }
        cpu=$2
        shift 2
        QEMU_WINE_CPU=$cpu exec timeout -k 10 "${PE32Q_TIMEOUT:-300}" "$L/wine" "$@"
        ;;
    stop) timeout -k 5 60 "$L/wineserver" -k 2>/dev/null || true ;;
    *) echo "usage: $0 setup | run CPU PROGRAM [ARGS] | stop" >&2; exit 2 ;;
esac
