// The services the test seam can replace. Each asks the seam first and the
// system (system.h) otherwise, so the seam sits at one place for every
// system and no system's code knows about it. The processor's part differs
// by architecture (x86/processor_seam.cpp, arm64/processor_seam.cpp).
#include <atomic>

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
    bool priorityReplaced = false;
    int priorityLevel = 0;
    void (*accumulatorHook)(void*, int, int) = nullptr;
    const ProcessorTopology* topology = nullptr;
};

SeamState replaced;
// Threads whose priority the stand-in holds raised.
std::atomic<int> raisedThreadCount{0};
std::atomic<int> threadRaiseCount{0};
// The allocation that fails (0: none). Workers allocate at once, so the
// countdown is taken one step at a time by whichever thread comes.
std::atomic<int> allocationsUntilFailure{0};

bool takeAllocationFailure() {
    int left = allocationsUntilFailure.load();
    while (left > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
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

// The stand-in takes the process's half as the whole raise; each thread's
// half is counted, since the workers raise theirs at once.
SavedPriority raiseProcessPriority() {
    if (!replaced.priorityReplaced) return system::raiseProcessPriority();
    return raisePriority();
}

void restoreProcessPriority(const SavedPriority& saved) {
    if (!replaced.priorityReplaced) return system::restoreProcessPriority(saved);
    restorePriority(saved);
}

SavedPriority raiseThreadPriority() {
    if (!replaced.priorityReplaced) return system::raiseThreadPriority();
    ++raisedThreadCount;
    ++threadRaiseCount;
    SavedPriority saved;
    saved.raised = true;
    return saved;
}

void restoreThreadPriority(const SavedPriority& saved) {
    if (!replaced.priorityReplaced) return system::restoreThreadPriority(saved);
    if (saved.raised) --raisedThreadCount;
}

ProcessorTopology processorTopology() {
    return replaced.topology ? *replaced.topology : system::processorTopology();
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
    raisedThreadCount = 0;
    threadRaiseCount = 0;
}

int priorityLevel() {
    return replaced.priorityLevel;
}

int raisedThreads() {
    return raisedThreadCount;
}

int threadRaises() {
    return threadRaiseCount;
}

void useAccumulatorHook(void (*hook)(void* area, int lanes, int elementBytes)) {
    replaced.accumulatorHook = hook;
}

void useTopology(const ProcessorTopology* topology) {
    replaced.topology = topology;
}

void failAllocationNumber(int n) {
    allocationsUntilFailure = n;
}

void reset() {
    replaced = SeamState{};
    allocationsUntilFailure = 0;
    resetProcessorSeam();
    raisedThreadCount = 0;
    threadRaiseCount = 0;
    clearQuitMessage();
}

}  // namespace seam
}  // namespace platform
