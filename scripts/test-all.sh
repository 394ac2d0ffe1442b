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
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-m32 \
    -DKORVANTBUS_STATIC=ON -DKORVANTBUS_TESTS=OFF >/dev/null
cmake --build build-m32 -j "$jobs"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
    -DKORVANTBUS_BINARY32="$PWD/build-m32/korvantbus" >/dev/null
cmake --build build -j "$jobs"
cd build
ctest --output-on-failure -j "$jobs"
