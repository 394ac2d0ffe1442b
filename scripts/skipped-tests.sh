#!/usr/bin/env bash
# Names every test of the last ctest run in a build directory that skipped,
# with the reason it gave, or says that none did.
#
#   scripts/skipped-tests.sh BUILD_DIR
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "no test log in $1"; exit 0; }
# GoogleTest writes "file:line: Skipped" and the reason on the next line;
# the shell tests that skip as a whole (exit 77) write "SKIP: reason".
reasons=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
    /: Skipped$/ { reason = 1; next }
    /^SKIP: / { print "  " name ": " substr($0, 7); next }
    reason { print "  " name ": " $0; reason = 0 }
' "$log" | sort -u)
if [ -z "$reasons" ]; then
    echo "skipped in $1: none"
else
    echo "skipped in $1:"
    echo "$reasons"
fi
