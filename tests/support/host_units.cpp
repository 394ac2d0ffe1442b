/*
 * Reads the processor's feature bits with cpuid and the register state the system saves with
 * xgetbv, then combines both into flags; AVX is settled first because FMA and AVX-512 depend on
 * it.
 */
#include "host_units.h"

#include <cpuid.h>

namespace test_support {

HostUnits hostUnits() {
    HostUnits units;
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    units.highestLeaf = eax;
    __cpuid(1, eax, ebx, ecx, edx);
    units.leaf1Ecx = ecx;
    units.leaf1Edx = edx;
    const bool osxsave = ecx & (1u << 27);
    const bool avxBit = ecx & (1u << 28);
    // xgetbv is an invalid instruction unless OSXSAVE is set.
    if (osxsave) {
        std::uint32_t low, high;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        units.savedStateBits = (std::uint64_t(high) << 32) | low;
    }
    if (units.highestLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        units.leaf7Ebx = ebx;
    }
    // Bits 1 and 2 are the SSE and AVX state, 5 to 7 the AVX-512 state: 0x7 allows AVX alone, 0xE7
    // both.
    units.avx = osxsave && avxBit && (units.savedStateBits & 0x6) == 0x6;
    units.fma = units.avx && (units.leaf1Ecx & (1u << 12)) != 0;
    const bool avx512f = units.leaf7Ebx & (1u << 16);
    units.avx512 = units.avx && avx512f && (units.savedStateBits & 0xE0) == 0xE0;
    if (!units.avx512)
        units.avx512Refusal = !units.avx ? "the processor does not report AVX"
                              : !avx512f ? "the processor does not report AVX-512F"
                                         : "the operating system does not save the AVX-512 "
                                           "registers";
    return units;
}

}  // namespace test_support
