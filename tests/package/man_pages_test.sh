#!/usr/bin/env bash
# Each man page as groff formats it, with every warning turned on: any
# warning fails the test.
set -uo pipefail
status=0
for page in "$@"; do
    warnings=$(groff -ww -z -man "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$warnings" ]; then
        echo "FAIL: $page"
        echo "$warnings"
        status=1
    else
        echo "ok: $page"
    fi
done
exit "$status"
