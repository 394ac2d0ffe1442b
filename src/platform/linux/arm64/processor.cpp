// The ARM64 units as Linux reports them: the hardware capabilities of the
// auxiliary vector, the SVE vector length of this thread, and one
// instruction of each unit for the illegal-instruction catcher.
#include <asm/hwcap.h>
#include <sys/auxv.h>
#include <sys/prctl.h>

#include "../../system.h"
#include "../test_instruction.h"

namespace platform {
namespace {

__attribute__((noinline)) void executeAdvancedSimdEor() {
    asm volatile("eor v16.16b, v16.16b, v16.16b" ::: "v16");
}

// An SVE instruction of the base set on a z register; the function is
// compiled for SVE only so that the assembler takes it.
__attribute__((noinline, target("+sve"))) void executeSveEor() {
    asm volatile("eor z16.d, z16.d, z16.d" ::: "v16");
}

}  // namespace

void executeTestInstruction(TestInstruction instruction) {
    if (instruction == TestInstruction::AdvancedSimdEor)
        executeAdvancedSimdEor();
    else
        executeSveEor();
}

bool system::reportsAdvancedSimd() {
    return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
}

bool system::reportsSve() {
    return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0;
}

// The flags above the length are the system's inheritance settings.
std::uint32_t system::sveVectorBytes() {
    const int answer = prctl(PR_SVE_GET_VL);
    if (answer < 0) return 0;
    return static_cast<std::uint32_t>(answer & PR_SVE_VL_LEN_MASK);
}

// Threads this one starts later copy its length.
std::uint32_t system::setSveVectorBytes(std::uint32_t bytes) {
    const int answer = prctl(PR_SVE_SET_VL, bytes);
    if (answer < 0) return 0;
    return static_cast<std::uint32_t>(answer & PR_SVE_VL_LEN_MASK);
}

}  // namespace platform
