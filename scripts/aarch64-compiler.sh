#!/usr/bin/env bash
# Prints the path of an ARM64 cross g++ (Debian's GCC 12 for aarch64-linux-gnu).
#
# Debian's g++-multilib, which the 32-bit build needs, conflicts with the
# cross compiler packages, so they cannot be installed side by side. When the
# cross g++ is not installed, its two compiler packages are fetched with
# apt-get download and unpacked into DIR (default build-aarch64-gcc), beside
# the packages that install alongside multilib: the cross binutils,
# preprocessor, C and C++ libraries. The unpacked compiler finds those
# through links, as an installed one finds them under /usr.
set -euo pipefail
dir=$(realpath -m "${1:-build-aarch64-gcc}")
if command -v aarch64-linux-gnu-g++ >/dev/null; then
    command -v aarch64-linux-gnu-g++
    exit 0
fi
compiler=$dir/usr/bin/aarch64-linux-gnu-g++-12
if [ ! -x "$compiler" ]; then
    mkdir -p "$dir/debs"
    (cd "$dir/debs" && apt-get download -q g++-12-aarch64-linux-gnu gcc-12-aarch64-linux-gnu >&2)
    for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir"; done
    # The target's binutils, headers and libraries, and the compiler's own
    # files from the installed packages (cc1, crt objects, libgcc, libstdc++).
    ln -sfn /usr/aarch64-linux-gnu "$dir/usr/aarch64-linux-gnu"
    own=$dir/usr/lib/gcc-cross/aarch64-linux-gnu/12
    for file in /usr/lib/gcc-cross/aarch64-linux-gnu/12/*; do
        [ -e "$own/$(basename "$file")" ] || ln -s "$file" "$own/"
    done
fi
echo "$compiler"
