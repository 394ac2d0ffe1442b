// One instruction of each x86 unit, for the illegal-instruction catcher.
#include "../test_instruction.h"

namespace platform {
namespace {

__attribute__((noinline, target("sse"))) void executeXorps() {
    asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
}

__attribute__((noinline, target("sse2"))) void executeXorpd() {
    asm volatile("xorpd %%xmm1, %%xmm1" ::: "xmm1");
}

// vzeroupper after the wide instruction: the upper halves must not stay
// dirty for the SSE code that follows.
__attribute__((noinline, target("avx"))) void executeVxorps() {
    asm volatile(
        "vxorps %%ymm0, %%ymm0, %%ymm0\n\t"
        "vzeroupper" ::
            : "xmm0");
}

// vpxord exists in AVX-512F itself; no instruction of a later subset.
__attribute__((noinline, target("avx512f"))) void executeVpxord() {
    asm volatile(
        "vpxord %%zmm0, %%zmm0, %%zmm0\n\t"
        "vzeroupper" ::
            : "xmm0");
}

}  // namespace

void executeTestInstruction(TestInstruction instruction) {
    switch (instruction) {
        case TestInstruction::Xorps:
            executeXorps();
            break;
        case TestInstruction::Xorpd:
            executeXorpd();
            break;
        case TestInstruction::Vxorps:
            executeVxorps();
            break;
        case TestInstruction::Vpxord:
            executeVpxord();
            break;
    }
}

}  // namespace platform
