#!/usr/bin/env bash
# The three Debian packages as a user makes and gets them: dpkg-buildpackage
# from debian/ in a copy of the source tree, lintian as a Debian developer
# runs it, the control fields, paths and hardening read back, the files
# unpacked and run by absolute path, then all installed with apt, run from
# /usr/bin and removed again. A machine where korvantbus is installed by
# someone else keeps its copy: the installation is skipped (exit 77).
#
#   deb_test.sh SOURCE_DIR VERSION
set -euo pipefail
export LC_ALL=C
source_dir=$1 version=$2
skipped=77

for tool in dpkg-buildpackage dh lintian apt-get readelf; do
    command -v "$tool" >/dev/null ||
        { echo "FAIL: $tool is missing (scripts/test-all.sh installs it)" >&2; exit 1; }
done

# One package test at a time on this machine: they install and remove the
# same packages.
exec 9>/tmp/korvantbus-package-test.lock
flock -w 900 9 || { echo "FAIL: another package test holds the lock" >&2; exit 1; }

scratch=$(mktemp -d /tmp/korvantbus-deb-XXXXXX)
installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        dpkg --purge korvantbus-check korvantbus-sweep korvantbus >/dev/null 2>&1 || true
    fi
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
expect_line() { # what, lines, extended regex one of them matches
    if grep -Eq "$3" <<<"$2"; then echo "ok: $1"; else fail "$1: no line matches '$3'"; fi
}

# ---- Build -------------------------------------------------------------------
# The working tree as it stands (edits not yet committed included), without
# build folders: what git tracks and what it would track.
tree=$scratch/src/korvantbus
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf -) | tar -C "$tree" -xf -
else
    tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
fi
(cd "$tree" && dpkg-buildpackage -b -us -uc -j2) >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log"; echo "FAIL: dpkg-buildpackage" >&2; exit 1; }
arch=$(dpkg --print-architecture)
program_deb=$scratch/src/korvantbus_${version}_${arch}.deb
sweep_deb=$scratch/src/korvantbus-sweep_${version}_all.deb
check_deb=$scratch/src/korvantbus-check_${version}_all.deb
dbgsym_deb=$scratch/src/korvantbus-dbgsym_${version}_${arch}.deb
ls "$scratch/src"
for deb in "$program_deb" "$sweep_deb" "$check_deb" "$dbgsym_deb"; do
    [ -f "$deb" ] || { fail "no $(basename "$deb")"; exit 1; }
done

# ---- lintian -----------------------------------------------------------------
# Errors and warnings fail (overridden tags do not count); info tags are
# shown. Then the overridden tags, with the reasons the overrides give.
if lintian --fail-on error,warning --display-info "$program_deb" "$sweep_deb" "$check_deb" \
    >"$scratch/lintian.txt" 2>&1; then
    echo "ok: lintian"
else
    fail "lintian"
fi
cat "$scratch/lintian.txt"
lintian --fail-on none --show-overrides "$program_deb" "$sweep_deb" "$check_deb" 2>&1 |
    grep '^[NO]:' || true

# ---- Control fields ----------------------------------------------------------
for deb in "$program_deb" "$sweep_deb" "$check_deb"; do
    name=$(dpkg-deb -f "$deb" Package)
    expect "$name: Version" "$(dpkg-deb -f "$deb" Version)" "$version"
    expect "$name: Section" "$(dpkg-deb -f "$deb" Section)" utils
    expect "$name: Maintainer" "$(dpkg-deb -f "$deb" Maintainer)" "the korvantbus developers"
    description=$(dpkg-deb -f "$deb" Description)
    expect_match "$name: short and long description" "$description" $'^[a-z].{10,79}\n .{20,}'
done
expect "program: Package" "$(dpkg-deb -f "$program_deb" Package)" korvantbus
expect "program: Architecture" "$(dpkg-deb -f "$program_deb" Architecture)" "$arch"
# What dpkg-shlibdeps found: the C library and the C++ runtime, with versions.
program_depends=$(dpkg-deb -f "$program_deb" Depends)
expect_match "program: Depends" "$program_depends" 'libc6 \(>= [0-9.]+\)'
expect_match "program: Depends" "$program_depends" 'libstdc\+\+6 \(>= [0-9.]+\)'
expect "sweep: Package" "$(dpkg-deb -f "$sweep_deb" Package)" korvantbus-sweep
expect "sweep: Architecture" "$(dpkg-deb -f "$sweep_deb" Architecture)" all
expect "sweep: Depends" "$(dpkg-deb -f "$sweep_deb" Depends)" \
    "korvantbus, python3, python3-matplotlib"
expect "check: Package" "$(dpkg-deb -f "$check_deb" Package)" korvantbus-check
expect "check: Architecture" "$(dpkg-deb -f "$check_deb" Architecture)" all
expect "check: Depends" "$(dpkg-deb -f "$check_deb" Depends)" \
    "korvantbus, python3, python3-matplotlib"

# ---- Paths -------------------------------------------------------------------
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' '; }
for package in korvantbus korvantbus-sweep korvantbus-check; do
    deb=$scratch/src/${package}_${version}_all.deb
    [ "$package" != korvantbus ] || deb=$program_deb
    examples=
    [ "$package" != korvantbus-check ] ||
        examples="./usr/share/doc/$package/examples/korvantbus-healthcheck "
    expect "$package: files" "$(files_of "$deb")" \
        "./usr/bin/$package ./usr/share/doc/$package/changelog.gz ./usr/share/doc/$package/copyright $examples./usr/share/lintian/overrides/$package ./usr/share/man/man1/$package.1.gz "
    expect "$package: mode of the program" "$(dpkg-deb -c "$deb" |
        awk -v path="./usr/bin/$package" '$6 == path {print $1}')" -rwxr-xr-x
done

# The same install rules under any prefix, from the package build's folder.
cmake --install "$tree"/obj-* --prefix "$scratch/prefix" >/dev/null
expect "cmake --install: files" "$(cd "$scratch/prefix" && find . -type f | sort | tr '\n' ' ')" \
    "./bin/korvantbus ./bin/korvantbus-check ./bin/korvantbus-sweep ./share/doc/korvantbus-check/examples/korvantbus-healthcheck ./share/man/man1/korvantbus-check.1 ./share/man/man1/korvantbus-sweep.1 ./share/man/man1/korvantbus.1 "

# ---- The unpacked files ------------------------------------------------------
root=$scratch/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$sweep_deb" "$root"
dpkg-deb -x "$check_deb" "$root"
expect "check: the health check example is executable" "$(dpkg-deb -c "$check_deb" |
    awk '$6 ~ /examples\/korvantbus-healthcheck$/ {print $1}')" -rwxr-xr-x
program=$root/usr/bin/korvantbus
expect_match "program: stripped" "$(file -b "$program")" ', stripped'
# Hardened: a position-independent program, its relocations read-only and
# bound at start (bind-now), string and memory calls checked (fortify).
expect_line "program: position-independent" "$(readelf -h "$program")" \
    'Type: +DYN \(Position-Independent'
expect_line "program: read-only relocations" "$(readelf -lW "$program")" 'GNU_RELRO'
expect_line "program: bind-now" "$(readelf -d "$program")" 'FLAGS_1\) +Flags: NOW'
expect_line "program: fortified calls" "$(readelf --dyn-syms -W "$program")" \
    '__(fprintf|vsnprintf|memcpy)_chk'
# The symbols are in the debug package, found by the program's build id.
build_id=$(readelf -nW "$program" | sed -n 's/.*Build ID: //p')
expect "dbgsym: Build-Ids" "$(dpkg-deb -f "$dbgsym_deb" Build-Ids)" "$build_id"
expect_match "dbgsym: files" "$(files_of "$dbgsym_deb")" \
    "\./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug "

for page in korvantbus korvantbus-sweep korvantbus-check; do
    expect_match "$page.1.gz: a man page of this version" \
        "$(zcat "$root/usr/share/man/man1/$page.1.gz" | head -n 1)" "^\.TH KORVANTBUS.* \"korvantbus $version\""
    expect "$page: changelog version" \
        "$(dpkg-parsechangelog -l "$root/usr/share/doc/$page/changelog.gz" -S Version)" "$version"
    copyright=$root/usr/share/doc/$page/copyright
    expect "$page: copyright format" "$(head -n 1 "$copyright")" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    # The licence paragraph says what LICENSE says, word for word.
    words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
    expect "$page: licence text is LICENSE's" \
        "$(sed -n '/^License: Expat/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//' | words)" \
        "$(sed '1,/^Copyright/d' "$source_dir/LICENSE" | words)"
done

# ---- Runs --------------------------------------------------------------------
# Each program answers --help and --version and makes one short run; the
# sweep finds the program beside it.
check_programs() { # bin folder
    local bin=$1
    expect "$bin/korvantbus --version" "$("$bin/korvantbus" --version)" "korvantbus $version"
    expect_match "$bin/korvantbus --help" "$("$bin/korvantbus" --help)" '^usage: korvantbus F report'
    "$bin/korvantbus" F "$scratch/report.txt" K 64 SSE2 RAM </dev/null ||
        fail "$bin/korvantbus: a short run"
    expect_match "$bin/korvantbus: report" "$(tr -d '\r' <"$scratch/report.txt")" $'\nAV=[0-9]+$'
    expect "$bin/korvantbus-sweep --version" "$("$bin/korvantbus-sweep" --version)" \
        "korvantbus-sweep $version"
    expect_match "$bin/korvantbus-sweep --help" "$("$bin/korvantbus-sweep" --help)" \
        '^usage: korvantbus-sweep'
    "$bin/korvantbus-sweep" --forms SSE2 --from 64 --to 64 --rounds 1 --out "$scratch/sweep" \
        </dev/null 2>"$scratch/sweep.log" || { cat "$scratch/sweep.log"; fail "$bin/korvantbus-sweep: a short sweep"; }
    expect_match "$bin/korvantbus-sweep: CSV" "$(cat "$scratch/sweep.csv")" \
        "# program=$bin/korvantbus korvantbus $version"$'\n.*\nSSE2,1,64,1,[0-9]+,[0-9]+,[0-9]+,0,[0-9.]+,[0-9.]+,[0-9.]*,[01],RAM,,,,,$'
    expect "$bin/korvantbus-check --version" "$("$bin/korvantbus-check" --version)" \
        "korvantbus-check $version"
    # A short check finds the program beside it.
    expect_match "$bin/korvantbus-check run" "$("$bin/korvantbus-check" run \
        --json "$scratch/check.jsonl" </dev/null)" '^OK: measured \(no reference given\): '
    expect_match "$bin/korvantbus-check: JSON line" "$(cat "$scratch/check.jsonl")" \
        "\"version\": \"korvantbus $version\""
    rm -f "$scratch/check.jsonl"
}
check_programs "$root/usr/bin"

# ---- Installed ---------------------------------------------------------------
installed_here() {
    { dpkg-query -W -f '${db:Status-Status}\n' korvantbus korvantbus-sweep korvantbus-check \
        2>/dev/null || true; } |
        grep -vx not-installed | grep -q .
}
if installed_here || [ -e /usr/bin/korvantbus ]; then
    echo "SKIP: korvantbus is already installed on this machine; it is left as it is and the" \
        "packages are not installed"
    install_status=$skipped
else
    installed=yes
    (cd "$scratch/src" && apt-get install -y -q -o DPkg::Lock::Timeout=600 \
        "./$(basename "$program_deb")" "./$(basename "$sweep_deb")" \
        "./$(basename "$check_deb")") >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log"; fail "apt-get install"; }
    check_programs /usr/bin
    expect "man -w korvantbus" "$(man -w korvantbus)" /usr/share/man/man1/korvantbus.1.gz
    expect "man -w korvantbus-check" "$(man -w korvantbus-check)" \
        /usr/share/man/man1/korvantbus-check.1.gz
    dpkg --purge korvantbus-check korvantbus-sweep korvantbus >/dev/null
    installed=no
    if installed_here || [ -e /usr/bin/korvantbus ]; then fail "removal"; else echo "ok: removed"; fi
    install_status=0
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all package checks passed"
exit "$install_status"
