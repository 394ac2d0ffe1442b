#include "platform.h"
#include "seam_state.h"

namespace platform {
void clearQuitMessage();  // each system's message queue
}

namespace platform::seam {

SeamState state;

void useCounter(std::int64_t (*readCounter)(), std::int64_t frequency) {
    state.readCounter = readCounter;
    state.counterFrequency = frequency;
}

void useEscapeKeyState(std::int16_t (*readState)()) {
    state.readEscapeKeyState = readState;
}

void useProcessor(const ProcessorFacts& facts) {
    state.processorReplaced = true;
    state.processor = facts;
}

void failAllocationNumber(int n) {
    state.allocationsUntilFailure = n;
}

bool takeAllocationFailure() {
    if (state.allocationsUntilFailure <= 0) return false;
    return --state.allocationsUntilFailure == 0;
}

void reset() {
    state = SeamState{};
    clearQuitMessage();
}

}  // namespace platform::seam
