// The services the test seam can replace. Each asks the seam first and the
// system (system.h) otherwise, so the seam sits at one place for every
// system and no system's code knows about it. The processor's part differs
// by architecture (x86_processor_seam.cpp, arm64_processor_seam.cpp).
#include "platform.h"
#include "system.h"
#include "test_seam.h"

namespace platform {

void clearQuitMessage();    // each system's message queue
void resetProcessorSeam();  // each architecture's processor seam

namespace {

struct SeamState {
    std::int64_t (*readCounter)() = nullptr;
    std::int64_t counterFrequency = 0;
    std::int16_t (*readEscapeKeyState)() = nullptr;
    int allocationsUntilFailure = 0;  // 0: never fail
    bool priorityReplaced = false;
    int priorityLevel = 0;
    void (*accumulatorHook)(void*, int, int) = nullptr;
};

SeamState replaced;

bool takeAllocationFailure() {
    if (replaced.allocationsUntilFailure <= 0) return false;
    return --replaced.allocationsUntilFailure == 0;
}

}  // namespace

std::int64_t readCounter() {
    return replaced.readCounter ? replaced.readCounter() : system::readCounter();
}

std::int64_t counterFrequency() {
    return replaced.readCounter ? replaced.counterFrequency : system::counterFrequency();
}

std::int16_t readEscapeKeyState() {
    return replaced.readEscapeKeyState ? replaced.readEscapeKeyState()
                                       : system::readEscapeKeyState();
}

void* allocateAligned(std::size_t bytes) {
    return takeAllocationFailure() ? nullptr : system::allocateAligned(bytes);
}

SavedPriority raisePriority() {
    if (!replaced.priorityReplaced) return system::raisePriority();
    SavedPriority saved;
    saved.processLevel = replaced.priorityLevel;
    saved.raised = true;
    replaced.priorityLevel = -20;
    return saved;
}

void restorePriority(const SavedPriority& saved) {
    if (!replaced.priorityReplaced) return system::restorePriority(saved);
    if (saved.raised) replaced.priorityLevel = saved.processLevel;
}

void inspectAccumulators(void* area, int lanes, int elementBytes) {
    if (replaced.accumulatorHook) replaced.accumulatorHook(area, lanes, elementBytes);
}

namespace seam {

void useCounter(std::int64_t (*readCounter)(), std::int64_t frequency) {
    replaced.readCounter = readCounter;
    replaced.counterFrequency = frequency;
}

void useEscapeKeyState(std::int16_t (*readState)()) {
    replaced.readEscapeKeyState = readState;
}

void usePriorityStandIn(int startLevel) {
    replaced.priorityReplaced = true;
    replaced.priorityLevel = startLevel;
}

int priorityLevel() {
    return replaced.priorityLevel;
}

void useAccumulatorHook(void (*hook)(void* area, int lanes, int elementBytes)) {
    replaced.accumulatorHook = hook;
}

void failAllocationNumber(int n) {
    replaced.allocationsUntilFailure = n;
}

void reset() {
    replaced = SeamState{};
    resetProcessorSeam();
    clearQuitMessage();
}

}  // namespace seam
}  // namespace platform
