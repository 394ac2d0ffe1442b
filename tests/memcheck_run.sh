#!/usr/bin/env bash
# One short run of the program in the given scope under memcheck; fails on
# any error memcheck reports or a definite leak.
set -uo pipefail
program=$1 scope=$2
work=$(mktemp -d /tmp/korvantbus-memcheck-XXXXXX)
trap 'rm -rf "$work"' EXIT
valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    "$program" F "$work/report.txt" K 16 SSE2 "$scope"
status=$?
cat "$work/report.txt"
exit "$status"
