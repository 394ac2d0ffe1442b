// The services the test seam can replace. Each asks the seam first and the
// system (system.h) otherwise, so the seam sits at one place for every
// system and no system's code knows about it.
#include "platform.h"
#include "system.h"
#include "test_seam.h"
#include "x86_identification.h"

namespace platform {

void clearQuitMessage();  // each system's message queue

namespace {

struct SeamState {
    std::int64_t (*readCounter)() = nullptr;
    std::int64_t counterFrequency = 0;
    std::int16_t (*readEscapeKeyState)() = nullptr;
    bool processorReplaced = false;
    seam::ProcessorFacts processor;
    seam::ProcessorQuestions questions;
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

bool hasIdentificationInstruction() {
    return replaced.processorReplaced ? replaced.processor.hasIdentificationInstruction
                                      : identificationFlagToggles();
}

std::uint32_t standardFeatureBits() {
    return replaced.processorReplaced ? replaced.processor.standardFeatureBits
                                      : identifyStandardFeatures();
}

std::uint32_t highestExtendedLeaf() {
    return replaced.processorReplaced ? replaced.processor.highestExtendedLeaf
                                      : identifyHighestExtendedLeaf();
}

std::uint32_t extendedFeatureBits() {
    if (!replaced.processorReplaced) return identifyExtendedFeatures();
    ++replaced.questions.extendedFeatureReads;
    return replaced.processor.extendedFeatureBits;
}

std::uint32_t highestStandardLeaf() {
    return replaced.processorReplaced ? replaced.processor.highestStandardLeaf
                                      : identifyHighestStandardLeaf();
}

std::uint32_t standardFeatureBitsEcx() {
    return replaced.processorReplaced ? replaced.processor.standardFeatureBitsEcx
                                      : identifyStandardFeaturesEcx();
}

std::uint32_t structuredFeatureBits() {
    if (!replaced.processorReplaced) return identifyStructuredFeatures();
    ++replaced.questions.structuredFeatureReads;
    return replaced.processor.structuredFeatureBits;
}

std::uint64_t savedStateBits() {
    if (!replaced.processorReplaced) return readSavedStateBits();
    ++replaced.questions.savedStateReads;
    return replaced.processor.savedStateBits;
}

bool faultsAsIllegalInstruction(TestInstruction instruction) {
    if (!replaced.processorReplaced) return system::faultsAsIllegalInstruction(instruction);
    const seam::ProcessorFacts& p = replaced.processor;
    switch (instruction) {
        case TestInstruction::Xorps:
            return p.xorpsFaultsAsIllegal;
        case TestInstruction::Xorpd:
            return p.xorpdFaultsAsIllegal;
        case TestInstruction::Vxorps:
            return p.vxorpsFaultsAsIllegal;
        default:
            return p.vpxordFaultsAsIllegal;
    }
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

void useProcessor(const ProcessorFacts& facts) {
    replaced.processorReplaced = true;
    replaced.processor = facts;
}

ProcessorQuestions processorQuestions() {
    return replaced.questions;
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
    clearQuitMessage();
}

}  // namespace seam
}  // namespace platform
