// The processor identification instruction, the same on every system.
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace platform {

// EDX of leaf 1: the standard feature flags.
inline std::uint32_t identifyStandardFeatures() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return edx;
}

// EDX of leaf 0x80000001, when the processor offers the extended leaves.
inline std::uint32_t identifyExtendedFeatures() {
    constexpr unsigned kFirstExtendedLeaf = 0x80000000u;
    constexpr unsigned kExtendedFeatureLeaf = 0x80000001u;
    unsigned eax, ebx, ecx, edx;
    __cpuid(kFirstExtendedLeaf, eax, ebx, ecx, edx);
    if (eax < kFirstExtendedLeaf) return 0;
    __cpuid(kExtendedFeatureLeaf, eax, ebx, ecx, edx);
    return edx;
}

}  // namespace platform
