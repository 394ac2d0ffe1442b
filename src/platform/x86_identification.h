// The processor identification instruction, the same on every system.
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace platform {

// A processor offers the identification instruction exactly when the ID bit
// (21) of EFLAGS can be changed; the 386, the 486 and some 586-class
// processors cannot. Every x86-64 processor can.
inline bool identificationFlagToggles() {
#if defined(__i386__)
    unsigned original, changed;
    asm volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "pushl %1\n\t"
        "popfl"
        : "=&r"(changed), "=&r"(original)
        :
        : "cc");
    return ((original ^ changed) & 0x200000u) != 0;
#else
    return true;
#endif
}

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
