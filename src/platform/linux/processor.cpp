// The illegal-instruction test on Linux. The test instruction (of this
// architecture, test_instruction.h) runs under a SIGILL handler that jumps
// back past it, so a processor or system that refuses the instruction set is
// found without ending the program.
#include <setjmp.h>
#include <signal.h>

#include "../platform.h"
#include "../system.h"
#include "test_instruction.h"

namespace platform {
namespace {

sigjmp_buf resumePoint;

void resumeAfterIllegalInstruction(int) {
    siglongjmp(resumePoint, 1);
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
