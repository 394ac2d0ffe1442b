#!/usr/bin/env bash
# The ARM64 tarball: one folder named as the tarball, holding the static
# ARM64 program (stripped; it starts under qemu-aarch64 and says its version), the
# man page (it formats cleanly and names the ARM64 forms), the licence and
# the README, and nothing else.
#
#   tarball_test.sh TARBALL SOURCE_DIR VERSION
set -uo pipefail
tarball=$(realpath "$1") source=$(realpath "$2") version=$3
name=korvantbus-$version-linux-arm64
work=$(mktemp -d /tmp/korvantbus-tarball-XXXXXX)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
check() { if eval "$2" >/dev/null 2>&1; then passed=$((passed + 1)); echo "ok: $1"; else
    failed=$((failed + 1)); echo "FAILED: $1"; fi; }

check "named $name.tar.gz" "[ \"$(basename "$tarball")\" = $name.tar.gz ]"
listing=$(tar tzf "$tarball" | grep -v "/$" | sort)
expected=$(printf '%s\n' "$name/LICENSE" "$name/README.md" "$name/korvantbus" \
    "$name/korvantbus.1" | sort)
check "holds the program, man page, licence and README alone" "[ \"\$listing\" = \"\$expected\" ]"
[ "$listing" = "$expected" ] || echo "$listing"
tar xzf "$tarball" -C "$work"
dir=$work/$name
check "the program is a static ARM64 executable" \
    "file -b '$dir/korvantbus' | grep -q 'ARM aarch64.*statically linked'"
check "the program is stripped of its symbols" \
    "file -b '$dir/korvantbus' | grep -q ', stripped\$'"
check "the program runs and says its version" \
    "[ \"\$(qemu-aarch64 -cpu cortex-a72 '$dir/korvantbus' --version)\" = 'korvantbus $version' ]"
check "the licence is the project's" "cmp '$dir/LICENSE' '$source/LICENSE'"
check "the README is the project's" "cmp '$dir/README.md' '$source/README.md'"
check "the man page formats without warnings" \
    "[ -z \"\$(groff -man -Tutf8 -ww -z '$dir/korvantbus.1' 2>&1)\" ]"
check "the man page names the ARM64 forms" \
    "groff -man -Tutf8 -P-cbou '$dir/korvantbus.1' 2>/dev/null | grep -q 'NEOND' &&
     groff -man -Tutf8 -P-cbou '$dir/korvantbus.1' 2>/dev/null | grep -q 'SVED'"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
