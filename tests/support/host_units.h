// What this machine's processor and system offer, read with the
// identification instruction and XCR0 the way the probe reads them, so
// tests hold the program to the machine instead of assuming it.
#pragma once

#include <cstdint>

namespace test_support {

struct HostUnits {
    std::uint32_t highestLeaf = 0;     // leaf 0, EAX
    std::uint32_t leaf1Ecx = 0;        // leaf 1, ECX
    std::uint32_t leaf1Edx = 0;        // leaf 1, EDX
    std::uint32_t leaf7Ebx = 0;        // leaf 7 subleaf 0, EBX; 0 without leaf 7
    std::uint64_t savedStateBits = 0;  // XCR0; 0 without OSXSAVE
    bool avx = false;                  // reported, and its registers saved
    bool fma = false;                  // FMA3, beside AVX
    bool avx512 = false;
    // The program's reason where AVX-512 does not run, else null.
    const char* avx512Refusal = nullptr;
};

HostUnits hostUnits();

}  // namespace test_support
