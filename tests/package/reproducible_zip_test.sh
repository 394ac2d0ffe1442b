#!/usr/bin/env bash
# Two builds of one commit give the same Windows programs, byte for byte:
# the zipped program of each given build against that of a second build of
# the same sources, copied to another folder and built in another folder
# (no link timestamp, no path of either folder in the program).
#
#   reproducible_zip_test.sh SOURCE_DIR VERSION WIN64_PROGRAM WIN32_PROGRAM
set -uo pipefail
source=$(realpath "$1") version=$2
scratch=$(mktemp -d /tmp/korvantbus-reproducible-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The sources as the commit holds them, with the changes not yet committed.
copy=$scratch/another/folder/korvantbus-sources
mkdir -p "$copy"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar cf - --ignore-failed-read 2>/dev/null) | tar xf - -C "$copy" || exit 1

zipped_program() {
    local build=$1 out=$2 system=$3
    (cd "$build" && cpack -G ZIP -B "$out") >"$out.log" 2>&1 || { cat "$out.log"; return 1; }
    /usr/bin/python3 -c 'import sys, zipfile
sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
        "$out/korvantbus-$version-$system.zip" "korvantbus-$version-$system/korvantbus.exe" >"$out.exe"
}

status=0
for build in win64:x86_64:"$3" win32:i686:"$4"; do
    system=${build%%:*} rest=${build#*:}
    toolchain=${rest%%:*} program=${rest#*:}
    again=$scratch/build-$system-elsewhere
    if ! { cmake -S "$copy" -B "$again" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-w64-$toolchain.cmake" &&
        cmake --build "$again" -j2 --target korvantbus; } >"$scratch/build.log" 2>&1; then
        cat "$scratch/build.log"
        exit 1
    fi
    zipped_program "$(dirname "$(realpath "$program")")" "$scratch/given-$system" "$system" &&
        zipped_program "$again" "$scratch/again-$system" "$system" || exit 1
    if cmp "$scratch/given-$system.exe" "$scratch/again-$system.exe"; then
        echo "ok: $system: the zipped programs of both builds are identical"
    else
        echo "FAIL: $system: the zipped programs of the two builds differ"
        status=1
    fi
done
exit "$status"
