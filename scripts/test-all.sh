#!/usr/bin/env bash
# Installs what the tests need when it is missing; builds the program for
# Linux (64-bit, and 32-bit static for the emulated processors), for ARM64
# Linux (static, run under qemu-aarch64), for Windows (x64 and x86), with the
# sanitizers, and the command-line fuzzer; runs the
# sanitized suite, then every test of the main build (the Debian packages
# and the Windows zips among them).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v qemu-i386 >/dev/null && command -v qemu-x86_64 >/dev/null || missing+=(qemu-user)
# The compiler's own 32-bit libraries, not the g++-multilib package: that one
# conflicts with Debian's ARM64 cross compiler.
gcc_major=$(g++ -dumpversion 2>/dev/null | cut -d. -f1)
compgen -G '/usr/lib/gcc/x86_64-linux-gnu/*/32/libstdc++.a' >/dev/null ||
    missing+=("g++-${gcc_major:-12}-multilib")
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v x86_64-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-i686)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
# The x86 Windows program runs under 32-bit Wine on emulated processors.
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    missing+=(wine32:i386)
fi
command -v file >/dev/null || missing+=(file)
# The AVX-512 forms on an emulated Skylake-X: Bochs boots a Debian kernel
# (fetched with apt-get download) from a CD image with a busybox initramfs.
for tool in bochs-bin:bochs xorriso:xorriso cpio:cpio; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
for package in bochsbios vgabios busybox-static isolinux syslinux-common; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
command -v clang++ >/dev/null || missing+=(clang)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
    missing+=(libclang-rt-14-dev)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -d /usr/share/i18n/locales ] && command -v localedef >/dev/null || missing+=(locales)
command -v setpriv >/dev/null || missing+=(util-linux)
# The man pages, the Debian packages (built with debhelper, checked with
# lintian, found with man once installed) and the sweep (Debian's own python3).
command -v groff >/dev/null || missing+=(groff-base)
command -v dpkg-buildpackage >/dev/null || missing+=(dpkg-dev)
command -v dh >/dev/null || missing+=(debhelper)
command -v lintian >/dev/null || missing+=(lintian)
command -v man >/dev/null || missing+=(man-db)
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing+=(python3-matplotlib)
# The node check under a real Slurm: munge, the controller, the node daemon
# and the commands (srun, sbatch, scontrol).
for tool in munged:munge slurmctld:slurmctld slurmd:slurmd srun:slurm-client; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
# The ARM64 cross build: what installs beside g++-multilib (the compiler
# itself comes from scripts/aarch64-compiler.sh) and its emulator.
command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
command -v aarch64-linux-gnu-objdump >/dev/null || missing+=(binutils-aarch64-linux-gnu)
[ -x /usr/lib/gcc-cross/aarch64-linux-gnu/12/cc1 ] || missing+=(cpp-12-aarch64-linux-gnu)
[ -e /usr/aarch64-linux-gnu/lib/libc.a ] || missing+=(libc6-dev-arm64-cross)
[ -e /usr/lib/gcc-cross/aarch64-linux-gnu/12/libstdc++.a ] || missing+=(libstdc++-12-dev-arm64-cross)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
# The 32-bit build, with GoogleTest compiled -m32 for its in-process tests.
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-m32 \
    -DKORVANTBUS_STATIC=ON -DKORVANTBUS_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build build-m32 -j "$jobs"
for windows in win64:x86_64 win32:i686; do
    cmake -S . -B "build-${windows%%:*}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-${windows#*:}.cmake" >/dev/null
    cmake --build "build-${windows%%:*}" -j "$jobs"
done
# The ARM64 program, its in-process tests and its tarball, cross-built.
aarch64_cxx=$(bash scripts/aarch64-compiler.sh build-aarch64-gcc)
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DKORVANTBUS_AARCH64_CXX="$aarch64_cxx" \
    -DKORVANTBUS_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build build-arm64 -j "$jobs"
(cd build-arm64 && cpack -G TGZ >/dev/null)
# The command-line fuzzer: clang, with coverage and both sanitizers.
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANTBUS_TESTS=OFF \
    -DKORVANTBUS_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" >/dev/null
cmake --build build-fuzz -j "$jobs"

# The in-process tests once more with the address and undefined-behaviour
# sanitizers, with the whole runs that reach the entry point, the report
# file and signals (the filter in tests/CMakeLists.txt); natively only (no
# emulator, no Wine, no lowered RLIMIT_AS).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 -DKORVANTBUS_SANITIZE=ON \
    >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

# The tests of the workers (P) with ThreadSanitizer, on the x86-64 dynamic
# build; its shadow memory needs the address space unrandomised where the
# kernel randomises more than 28 bits of it.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 \
    -DKORVANTBUS_SANITIZE_THREADS=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target korvantbus unit_tests program_tests
tsan_run=()
if (($(sysctl -n vm.mmap_rnd_bits 2>/dev/null || echo 28) > 28)); then
    tsan_run=(setarch "$(uname -m)" -R)
fi
(cd build-tsan && "${tsan_run[@]}" ctest --output-on-failure -R '^Workers\.')

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
    -DKORVANTBUS_BINARY32="$PWD/build-m32/korvantbus" \
    -DKORVANTBUS_UNIT_TESTS32="$PWD/build-m32/tests/unit_tests32" \
    -DKORVANTBUS_FREESTANDING32="$PWD/build-m32/tests/freestanding_run" \
    -DKORVANTBUS_WIN64="$PWD/build-win64/korvantbus.exe" \
    -DKORVANTBUS_WIN32="$PWD/build-win32/korvantbus.exe" \
    -DKORVANTBUS_ARM64_PROGRAM="$PWD/build-arm64/korvantbus" \
    -DKORVANTBUS_ARM64_UNIT_TESTS="$PWD/build-arm64/tests/unit_tests_arm64" \
    -DKORVANTBUS_ARM64_TARBALL="$PWD/build-arm64/korvantbus-7.3.0-linux-arm64.tar.gz" \
    -DKORVANTBUS_FUZZER="$PWD/build-fuzz/tests/fuzz/command_line_fuzzer" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
# Last: which tests skipped, and why. Only forms this processor lacks may.
scripts/skipped-tests.sh build-asan
scripts/skipped-tests.sh build
