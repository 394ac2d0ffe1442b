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

// EAX of leaf 0x80000000: the highest extended leaf, on a processor that
// offers them; a processor without them answers with something else.
inline std::uint32_t identifyHighestExtendedLeaf() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0x80000000u, eax, ebx, ecx, edx);
    return eax;
}

// EDX of leaf 0x80000001; asked only where leaf 0x80000000 offers it.
inline std::uint32_t identifyExtendedFeatures() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    return edx;
}

// EAX of leaf 0.
inline std::uint32_t identifyHighestStandardLeaf() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    return eax;
}

// ECX of leaf 1.
inline std::uint32_t identifyStandardFeaturesEcx() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return ecx;
}

// EBX of leaf 7, subleaf 0; never asked of a processor without leaf 7.
inline std::uint32_t identifyStructuredFeatures() {
    constexpr unsigned kStructuredFeatureLeaf = 7;
    if (identifyHighestStandardLeaf() < kStructuredFeatureLeaf) return 0;
    unsigned eax, ebx, ecx, edx;
    __cpuid_count(kStructuredFeatureLeaf, 0, eax, ebx, ecx, edx);
    return ebx;
}

// XCR0 by xgetbv, which faults unless the system set OSXSAVE.
inline std::uint64_t readSavedStateBits() {
    constexpr std::uint32_t kOsxsaveBit = 1u << 27;
    if (!(identifyStandardFeaturesEcx() & kOsxsaveBit)) return 0;
    std::uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace platform
