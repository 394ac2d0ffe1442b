#!/usr/bin/env bash
# There are kernels for x86-64, x86 and ARM64 alone: configuring for any
# other processor stops at once with one line that names it, rather than
# building the x86 kernels for it.
#
#   other_processor_test.sh SOURCE_DIR
set -uo pipefail
scratch=$(mktemp -d /tmp/korvantbus-processor-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
status=0
for processor in riscv64 ppc64le; do
    cmake -S "$1" -B "$scratch/$processor" -DCMAKE_SYSTEM_NAME=Linux \
        -DCMAKE_SYSTEM_PROCESSOR="$processor" -DKORVANTBUS_TESTS=OFF >"$scratch/out" 2>&1
    configured=$?
    line="korvantbus has kernels for x86-64, x86 and ARM64 only, not for '$processor'"
    if [ "$configured" -ne 0 ] && [ "$(grep -cF "$line" "$scratch/out")" -eq 1 ]; then
        echo "ok: $processor refused"
    else
        echo "FAIL: $processor: configure exit $configured, output:"
        sed 's/^/    /' "$scratch/out"
        status=1
    fi
done
exit "$status"
