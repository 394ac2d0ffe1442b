// Test seam of the platform layer.
//
// The program itself never calls these. Tests replace what the system would
// report (the stopwatch counter, the Escape key, the processor's feature bits
// and faults, allocation) so that ticks, stop rules and the probe can be
// driven deterministically, without sleeping and on any processor.
#pragma once

#include <cstdint>

#include "platform.h"

namespace platform::seam {

// A counter that the tests drive; frequency in counts per second.
void useCounter(std::int64_t (*readCounter)(), std::int64_t frequency);

// A fixed answer for the Escape key, or a function for a changing one.
void useEscapeKeyState(std::int16_t (*readState)());

#if defined(__aarch64__)
struct ProcessorFacts {
    bool reportsAdvancedSimd = true;
    bool reportsSve = false;
    std::uint32_t sveVectorBytes = 0;  // 0: the system reports none
    // The longest length the system grants when asked (it grants the
    // longest it supports up to the request); 0: the one above.
    std::uint32_t sveLongestVectorBytes = 0;
    bool advancedSimdFaultsAsIllegal = false;
    bool sveFaultsAsIllegal = false;
};
void useProcessor(const ProcessorFacts& facts);
#else
struct ProcessorFacts {
    bool hasIdentificationInstruction = true;
    std::uint32_t standardFeatureBits = 0;
    std::uint32_t highestExtendedLeaf = 0x80000008u;
    std::uint32_t extendedFeatureBits = 0;
    bool xorpsFaultsAsIllegal = false;
    bool xorpdFaultsAsIllegal = false;
    std::uint32_t highestStandardLeaf = 1;
    std::uint32_t standardFeatureBitsEcx = 0;
    std::uint32_t structuredFeatureBits = 0;
    std::uint64_t savedStateBits = 0;
    bool vxorpsFaultsAsIllegal = false;
    bool vpxordFaultsAsIllegal = false;
};
void useProcessor(const ProcessorFacts& facts);

// How often the replaced processor was asked for leaf 0x80000001, leaf 7
// and XCR0, so a test can tell that none is asked where the processor does
// not offer it.
struct ProcessorQuestions {
    int extendedFeatureReads = 0;
    int structuredFeatureReads = 0;
    int savedStateReads = 0;
};
ProcessorQuestions processorQuestions();
#endif

// A priority that only the seam holds: raisePriority sets it to -20 (the
// highest), restorePriority back to what the raise saved.
// With the stand-in, the process's half of a raise (raiseProcessPriority)
// moves the same level, and each thread's half (raiseThreadPriority) is
// counted: raisedThreads says how many threads hold theirs raised now,
// threadRaises how many raises there were since the stand-in was set.
void usePriorityStandIn(int startLevel);
int priorityLevel();
int raisedThreads();
int threadRaises();

// Between a compute kernel's loop and its agreement check: called with the
// group's staging area (accumulators of `lanes` elements of `elementBytes`
// each, one after the other), so a test can change what the loop stored.
void useAccumulatorHook(void (*hook)(void* area, int lanes, int elementBytes));

// A machine described in place of the system's (processorTopology and so
// availableProcessors answer from it), kept by the caller until reset; null
// for the system's again. Nothing is pinned to its processors unless the
// caller also lets workers start there.
void useTopology(const ProcessorTopology* topology);

// The n-th call of allocateAligned from now on (1 = the next) returns null.
void failAllocationNumber(int n);

// Back to the real system for everything, the quit queue emptied.
void reset();

}  // namespace platform::seam
