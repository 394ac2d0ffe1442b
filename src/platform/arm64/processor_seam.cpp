// The ARM64 processor as the platform face reports it: the system's
// hardware capabilities, its SVE vector length and the test instructions,
// or what a test put in their place.
#include "../platform.h"
#include "../system.h"
#include "../test_seam.h"

namespace platform {
namespace {

struct ProcessorSeam {
    bool replaced = false;
    seam::ProcessorFacts facts;
};

ProcessorSeam processorSeam;

}  // namespace

void resetProcessorSeam() {
    processorSeam = ProcessorSeam{};
}

bool reportsAdvancedSimd() {
    return processorSeam.replaced ? processorSeam.facts.reportsAdvancedSimd
                                  : system::reportsAdvancedSimd();
}

bool reportsSve() {
    return processorSeam.replaced ? processorSeam.facts.reportsSve : system::reportsSve();
}

std::uint32_t sveVectorBytes() {
    return processorSeam.replaced ? processorSeam.facts.sveVectorBytes : system::sveVectorBytes();
}

// The replaced system grants any length up to its longest.
std::uint32_t setSveVectorBytes(std::uint32_t bytes) {
    if (!processorSeam.replaced) return system::setSveVectorBytes(bytes);
    seam::ProcessorFacts& facts = processorSeam.facts;
    const std::uint32_t longest =
        facts.sveLongestVectorBytes ? facts.sveLongestVectorBytes : facts.sveVectorBytes;
    facts.sveVectorBytes = bytes < longest ? bytes : longest;
    return facts.sveVectorBytes;
}

bool faultsAsIllegalInstruction(TestInstruction instruction) {
    if (!processorSeam.replaced) return system::faultsAsIllegalInstruction(instruction);
    return instruction == TestInstruction::AdvancedSimdEor
               ? processorSeam.facts.advancedSimdFaultsAsIllegal
               : processorSeam.facts.sveFaultsAsIllegal;
}

namespace seam {

void useProcessor(const ProcessorFacts& facts) {
    processorSeam.replaced = true;
    processorSeam.facts = facts;
}

}  // namespace seam
}  // namespace platform
