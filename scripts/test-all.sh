#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds the program (64-bit
# and 32-bit static) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v qemu-i386 >/dev/null && command -v qemu-x86_64 >/dev/null || missing+=(qemu-user)
compgen -G '/usr/lib/gcc/x86_64-linux-gnu/*/32/libstdc++.a' >/dev/null || missing+=(g++-multilib)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v script >/dev/null || missing+=(bsdutils)
command -v x86_64-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-i686)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
command -v file >/dev/null || missing+=(file)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-m32 \
    -DKORVANTBUS_STATIC=ON -DKORVANTBUS_TESTS=OFF >/dev/null
cmake --build build-m32 -j "$jobs"
for windows in win64:x86_64 win32:i686; do
    cmake -S . -B "build-${windows%%:*}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-${windows#*:}.cmake" >/dev/null
    cmake --build "build-${windows%%:*}" -j "$jobs"
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
    -DKORVANTBUS_BINARY32="$PWD/build-m32/korvantbus" \
    -DKORVANTBUS_WIN64="$PWD/build-win64/korvantbus.exe" \
    -DKORVANTBUS_WIN32="$PWD/build-win32/korvantbus.exe" >/dev/null
cmake --build build -j "$jobs"
cd build
ctest --output-on-failure -j "$jobs"
