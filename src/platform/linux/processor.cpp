// Processor identification and the illegal-instruction test on Linux. The
// test instruction runs under a SIGILL handler that jumps back past it, so a
// processor or system that refuses the instruction set is found without
// ending the program.
#include <setjmp.h>
#include <signal.h>

#include "../platform.h"
#include "../system.h"

namespace platform {
namespace {

sigjmp_buf resumePoint;

void resumeAfterIllegalInstruction(int) {
    siglongjmp(resumePoint, 1);
}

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

}  // namespace

bool system::faultsAsIllegalInstruction(TestInstruction instruction) {
    struct sigaction handler = {}, previous = {};
    handler.sa_handler = resumeAfterIllegalInstruction;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGILL, &handler, &previous);
    volatile bool faulted = false;
    if (sigsetjmp(resumePoint, 1) == 0) {
        executeTestInstruction(instruction);
    } else {
        faulted = true;
    }
    sigaction(SIGILL, &previous, nullptr);
    return faulted;
}

}  // namespace platform
