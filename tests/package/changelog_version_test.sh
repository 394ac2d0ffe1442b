#!/usr/bin/env bash
# debian/changelog's newest entry carries the project's one version number,
# which the packages take from it.
#
#   changelog_version_test.sh SOURCE_DIR VERSION
set -euo pipefail
changelog=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)
if [ "$changelog" = "$2" ]; then
    echo "ok: debian/changelog and CMake both say $2"
else
    echo "FAIL: debian/changelog says $changelog, CMake says $2" >&2
    exit 1
fi
