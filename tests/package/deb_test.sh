#!/usr/bin/env bash
# The two Debian packages as a user gets them: made by cpack from this build,
# their control fields and paths read back, unpacked into a scratch folder
# and run from there by absolute path. With CI=true (a throw-away machine)
# they are also installed with dpkg, run from /usr/bin and removed again.
#
#   deb_test.sh BUILD_DIR VERSION
set -euo pipefail
export LC_ALL=C
build=$1 version=$2
scratch=$(mktemp -d /tmp/korvantbus-deb-XXXXXX)
installed=no
cleanup() {
    [ "$installed" = yes ] && dpkg -r korvantbus-sweep korvantbus >/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect() { # what, got, wanted
    if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', wanted '$3'"; fi
}
expect_match() { # what, got, extended regex
    if [[ $2 =~ $3 ]]; then echo "ok: $1"; else fail "$1: '$2' does not match '$3'"; fi
}

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
program_deb=$scratch/out/korvantbus_${version}_${arch}.deb
sweep_deb=$scratch/out/korvantbus-sweep_${version}_all.deb
ls "$scratch/out"
[ -f "$program_deb" ] && [ -f "$sweep_deb" ] || { fail "package file names"; exit 1; }

# ---- Control fields ----------------------------------------------------------
for deb in "$program_deb" "$sweep_deb"; do
    name=$(dpkg-deb -f "$deb" Package)
    expect "$name: Version" "$(dpkg-deb -f "$deb" Version)" "$version"
    expect "$name: Section" "$(dpkg-deb -f "$deb" Section)" utils
    expect "$name: Maintainer" "$(dpkg-deb -f "$deb" Maintainer)" "the korvantbus developers"
    description=$(dpkg-deb -f "$deb" Description)
    expect_match "$name: short and long description" "$description" $'^[a-z].{10,79}\n .{20,}'
    long_start=${description#*$'\n '}
    [ "${long_start%%$'\n'*}" != "${description%%$'\n'*}" ] && echo "ok: $name: summary said once" ||
        fail "$name: the summary opens the long description again"
done
expect "program: Package" "$(dpkg-deb -f "$program_deb" Package)" korvantbus
expect "program: Architecture" "$(dpkg-deb -f "$program_deb" Architecture)" "$arch"
# What dpkg-shlibdeps found: the C library and the C++ runtime, with
# versions; nothing for a statically linked program.
program_depends=$(dpkg-deb -f "$program_deb" Depends)
if [[ $(file -b "$build/korvantbus") == *"statically linked"* ]]; then
    expect "program: Depends (static)" "$program_depends" ""
else
    expect_match "program: Depends" "$program_depends" 'libc6 \(>= [0-9.]+\)'
    expect_match "program: Depends" "$program_depends" 'libstdc\+\+6 \(>= [0-9.]+\)'
fi
expect "sweep: Package" "$(dpkg-deb -f "$sweep_deb" Package)" korvantbus-sweep
expect "sweep: Architecture" "$(dpkg-deb -f "$sweep_deb" Architecture)" all
expect "sweep: Depends" "$(dpkg-deb -f "$sweep_deb" Depends)" \
    "korvantbus, python3, python3-matplotlib"

# ---- Paths -------------------------------------------------------------------
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' '; }
expect "program: files" "$(files_of "$program_deb")" \
    "./usr/bin/korvantbus ./usr/share/doc/korvantbus/copyright ./usr/share/man/man1/korvantbus.1.gz "
expect "sweep: files" "$(files_of "$sweep_deb")" \
    "./usr/bin/korvantbus-sweep ./usr/share/doc/korvantbus-sweep/copyright ./usr/share/man/man1/korvantbus-sweep.1.gz "
expect "program: mode of the binary" "$(dpkg-deb -c "$program_deb" |
    awk '$6 == "./usr/bin/korvantbus" {print $1}')" -rwxr-xr-x
expect "sweep: mode of the script" "$(dpkg-deb -c "$sweep_deb" |
    awk '$6 == "./usr/bin/korvantbus-sweep" {print $1}')" -rwxr-xr-x

# The same rules under any prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
expect "cmake --install: files" "$(cd "$scratch/prefix" && find . -type f | sort | tr '\n' ' ')" \
    "./bin/korvantbus ./bin/korvantbus-sweep ./share/doc/korvantbus-sweep/copyright ./share/doc/korvantbus/copyright ./share/man/man1/korvantbus-sweep.1.gz ./share/man/man1/korvantbus.1.gz "

# ---- The unpacked files ------------------------------------------------------
root=$scratch/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$sweep_deb" "$root"
expect_match "program: stripped" "$(file -b "$root/usr/bin/korvantbus")" ', stripped'
for page in korvantbus korvantbus-sweep; do
    # gzip -9n: no name, no time stamp, best compression (header bytes 3-8).
    header=$(od -An -tx1 -j3 -N6 "$root/usr/share/man/man1/$page.1.gz" | tr -d ' ')
    expect "$page.1.gz: gzip -9n header" "$header" 000000000002
    expect_match "$page.1.gz: a man page" "$(zcat "$root/usr/share/man/man1/$page.1.gz" |
        head -n 1)" '^\.TH KORVANTBUS'
    copyright=$root/usr/share/doc/$page/copyright
    expect "$page: copyright format" "$(head -n 1 "$copyright")" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    expect_match "$page: copyright holder and licence" "$(tr '\n' ' ' <"$copyright")" \
        'Copyright: 2026 the korvantbus developers License: Expat +Permission is hereby granted'
done

# ---- Runs by absolute path ---------------------------------------------------
# Each program answers --help and --version and makes one short run; the
# sweep finds the program beside it.
check_programs() { # bin folder
    local bin=$1 where=$1
    expect "$where/korvantbus --version" "$("$bin/korvantbus" --version)" "korvantbus $version"
    expect_match "$where/korvantbus --help" "$("$bin/korvantbus" --help)" '^usage: korvantbus F report'
    "$bin/korvantbus" F "$scratch/report.txt" K 64 SSE2 RAM </dev/null ||
        fail "$where/korvantbus: a short run"
    expect_match "$where/korvantbus: report" "$(tr -d '\r' <"$scratch/report.txt")" $'\nAV=[0-9]+$'
    expect "$where/korvantbus-sweep --version" "$("$bin/korvantbus-sweep" --version)" \
        "korvantbus-sweep $version"
    expect_match "$where/korvantbus-sweep --help" "$("$bin/korvantbus-sweep" --help)" \
        '^usage: korvantbus-sweep'
    "$bin/korvantbus-sweep" --forms SSE2 --from 64 --to 64 --rounds 1 --out "$scratch/sweep" \
        </dev/null 2>"$scratch/sweep.log" || { cat "$scratch/sweep.log"; fail "$where/korvantbus-sweep: a short sweep"; }
    expect_match "$where/korvantbus-sweep: CSV" "$(cat "$scratch/sweep.csv")" \
        "# program=$bin/korvantbus korvantbus $version"$'\n.*\nSSE2,64,1,[0-9]+,[0-9]+,[0-9]+,0$'
}
check_programs "$root/usr/bin"

if [ "${CI:-}" = true ]; then
    installed=yes
    dpkg -i "$program_deb" "$sweep_deb"
    check_programs /usr/bin
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all package checks passed"
