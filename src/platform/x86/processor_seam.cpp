// The x86 processor as the platform face reports it: the identification
// instruction and the test instructions, or what a test put in their place.
#include "../platform.h"
#include "../system.h"
#include "../test_seam.h"
#include "identification.h"

namespace platform {
namespace {

// The answers come from the real processor until a test sets replaced, and from facts afterwards.
// The counts in questions grow only while replaced is set.
struct ProcessorSeam {
    bool replaced = false;
    seam::ProcessorFacts facts;
    seam::ProcessorQuestions questions;
};

ProcessorSeam processorSeam;

}  // namespace

// Assigning a fresh value clears the switch, the facts and the counts together, so the next
// question reaches the real processor again.
void resetProcessorSeam() {
    processorSeam = ProcessorSeam{};
}

bool hasIdentificationInstruction() {
    return processorSeam.replaced ? processorSeam.facts.hasIdentificationInstruction
                                  : identificationFlagToggles();
}

std::uint32_t standardFeatureBits() {
    return processorSeam.replaced ? processorSeam.facts.standardFeatureBits
                                  : identifyStandardFeatures();
}

std::uint32_t highestExtendedLeaf() {
    return processorSeam.replaced ? processorSeam.facts.highestExtendedLeaf
                                  : identifyHighestExtendedLeaf();
}

// The real path asks leaf 0x80000001 without checking that it exists, so the caller must consult
// highestExtendedLeaf first. The count shows a test whether it was asked.
std::uint32_t extendedFeatureBits() {
    if (!processorSeam.replaced) return identifyExtendedFeatures();
    ++processorSeam.questions.extendedFeatureReads;
    return processorSeam.facts.extendedFeatureBits;
}

std::uint32_t highestStandardLeaf() {
    return processorSeam.replaced ? processorSeam.facts.highestStandardLeaf
                                  : identifyHighestStandardLeaf();
}

std::uint32_t standardFeatureBitsEcx() {
    return processorSeam.replaced ? processorSeam.facts.standardFeatureBitsEcx
                                  : identifyStandardFeaturesEcx();
}

// The real path answers 0 by itself where leaf 7 is missing. The replaced path returns the fact as
// set, whatever highestStandardLeaf says.
std::uint32_t structuredFeatureBits() {
    if (!processorSeam.replaced) return identifyStructuredFeatures();
    ++processorSeam.questions.structuredFeatureReads;
    return processorSeam.facts.structuredFeatureBits;
}

std::uint64_t savedStateBits() {
    if (!processorSeam.replaced) return readSavedStateBits();
    ++processorSeam.questions.savedStateReads;
    return processorSeam.facts.savedStateBits;
}

// With facts in place no test instruction is executed. Any instruction but the three named cases
// gets the vpxord answer.
bool faultsAsIllegalInstruction(TestInstruction instruction) {
    if (!processorSeam.replaced) return system::faultsAsIllegalInstruction(instruction);
    const seam::ProcessorFacts& p = processorSeam.facts;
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

namespace seam {

// The counts are kept, so they run on across a second call unless resetProcessorSeam comes
// between.
void useProcessor(const ProcessorFacts& facts) {
    processorSeam.replaced = true;
    processorSeam.facts = facts;
}

// Returned by value: later reads do not change a result already taken.
ProcessorQuestions processorQuestions() {
    return processorSeam.questions;
}

}  // namespace seam
}  // namespace platform
