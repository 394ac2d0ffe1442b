/*
 * Feeds made-up processor descriptions to the probe and checks what it concludes: the flags it
 * leaves in the run state, the refusal texts that follow from them, and how often it asked for
 * optional identification data. Each table-driven case clears the run state, installs its facts
 * through the platform seam and only then probes, or starts a run that depends on the probe. The
 * last two tests install no facts, so there the probe questions the real processor.
 */
#include "run/processor_probe.h"

#include <cstdint>
#include <string>

#include "host_units.h"
#include "run/startup.h"
#include "run_fixture.h"

namespace {

using namespace test_support;

class ProcessorProbe : public RunFixture {};

// Rows fill this by position, so the five expected flags must stay in this order. A cpuHas flag
// and its osRuns flag are separate because a processor can report a unit whose instructions still
// fault.
struct ProbeCase {
    const char* name;
    platform::seam::ProcessorFacts facts;
    int cpuHasSse, osRunsSse, cpuHasSse2, osRunsSse2, cpuHas3dNow;
};

// Takes the facts by value and leaves the feature bits alone, so the processor still reports its
// units and only the test instructions fail. That is how a row can expect cpuHasSse 1 with
// osRunsSse 0.
platform::seam::ProcessorFacts refusing(platform::seam::ProcessorFacts facts, bool xorps,
                                        bool xorpd) {
    facts.xorpsFaultsAsIllegal = xorps;
    facts.xorpdFaultsAsIllegal = xorpd;
    return facts;
}

// Starts from a processor with all three features, so the zeros expected of it can come only from
// the missing identification instruction, not from clear feature bits.
platform::seam::ProcessorFacts withoutIdentification() {
    platform::seam::ProcessorFacts facts = processorWith(true, true, true);
    facts.hasIdentificationInstruction = false;
    return facts;
}

TEST_F(ProcessorProbe, FlagsFollowFeatureBitsAndFaults) {
    const ProbeCase cases[] = {
        {"386/486 class", withoutIdentification(), 0, 0, 0, 0, 0},
        {"nothing", processorWith(false, false, false), 0, 0, 0, 0, 0},
        {"all three", processorWith(true, true, true), 1, 1, 1, 1, 1},
        {"SSE only", processorWith(true, false, false), 1, 1, 0, 0, 0},
        {"3DNow! only", processorWith(false, false, true), 0, 0, 0, 0, 1},
        {"system refuses SSE", refusing(processorWith(true, true, false), true, true), 1, 0, 1, 0,
         0},
        {"system refuses SSE2 only", refusing(processorWith(true, true, false), false, true), 1, 1,
         1, 0, 0},
    };
    for (const ProbeCase& c : cases) {
        // Without this, a flag set by one row, such as the 1s of "all three", could satisfy or
        // spoil the next.
        resetRunState();
        platform::seam::useProcessor(c.facts);
        probeProcessor();
        EXPECT_EQ(runState.cpuHasSse, c.cpuHasSse) << c.name;
        EXPECT_EQ(runState.osRunsSse, c.osRunsSse) << c.name;
        EXPECT_EQ(runState.cpuHasSse2, c.cpuHasSse2) << c.name;
        EXPECT_EQ(runState.osRunsSse2, c.osRunsSse2) << c.name;
        EXPECT_EQ(runState.cpuHas3dNow, c.cpuHas3dNow) << c.name;
    }
}

// A system that faults on SSE refuses SSE and SSE2 runs but still starts a
// 3DNow! run on a processor that reports it.
TEST_F(ProcessorProbe, RefusedSseLeavesThreeDNowRunnable) {
    struct Case {
        const char* keyword;
        int started;
    } cases[] = {{"SSE", 0}, {"SSE2", 0}, {"3DNOW", 1}, {"CACHE", 0}};
    for (const Case& c : cases) {
        releaseRunState();
        resetRunState();
        // Only xorps faults here, not xorpd, yet the SSE2 run is expected to be refused as well:
        // SSE2 depends on SSE being usable.
        platform::seam::useProcessor(refusing(processorWith(true, true, true), true, false));
        const std::string line = "F " + reportPath() + " " + c.keyword;
        EXPECT_EQ(initialise(line.c_str()), c.started) << c.keyword;
    }
}

// The wide units in the probe's order: what the processor reports (leaf 7
// only where leaf 0 offers it), whether the system enabled the extended
// state (OSXSAVE; XCR0 only under it) and what it saves, then the test
// instruction. Each missing piece gives its line; AVX2 needs AVX's pieces
// and its own bit.
TEST_F(ProcessorProbe, WideUnitsStepByStep) {
    using platform::seam::ProcessorFacts;
    // The base of the table: everything is present and nothing faults, so a refusal in another row
    // comes from the change that row makes.
    const ProcessorFacts full = withWideUnits(processorWith(true, true, false), true);
    // Works on a copy, so changes don't pile up from row to row. The parameter is auto because
    // each lambda has its own type.
    auto changed = [&](auto change) {
        ProcessorFacts facts = full;
        change(facts);
        return facts;
    };
    const char* const noAvx = "the processor does not report AVX";
    const char* const noAvx2 = "the processor does not report AVX2";
    const char* const notEnabled = "the operating system does not enable AVX";
    const char* const notSaved = "the operating system does not save the AVX registers";
    const char* const refused = "the system refuses AVX instructions";
    // The savedStateBits rows each clear one needed bit: 0x3 lacks bit 2 (AVX), 0x67 is bits 0, 1,
    // 2, 5 and 6 without 7, and 0xC7 is bits 0, 1, 2, 6 and 7 without 5. Clearing 3u << 27 removes
    // OSXSAVE and AVX together; the missing AVX bit is the reason given, and XCR0 stays unread.
    const struct {
        const char* name;
        ProcessorFacts facts;
        const char* avxRefusal;     // null: AVX runs
        const char* avx2Refusal;    // null: AVX2 is accepted
        const char* avx512Refusal;  // null: AVX-512 runs
        int leaf7Reads, xcr0Reads;
    } cases[] = {
        {"everything", full, nullptr, nullptr, nullptr, 1, 1},
        {"no AVX bit", changed([](ProcessorFacts& f) { f.standardFeatureBitsEcx &= ~(1u << 28); }),
         noAvx, noAvx, noAvx, 1, 1},
        {"no OSXSAVE (a system before AVX): XCR0 is not read",
         changed([](ProcessorFacts& f) { f.standardFeatureBitsEcx &= ~(1u << 27); }), notEnabled,
         notEnabled, notEnabled, 1, 0},
        {"neither AVX nor OSXSAVE",
         changed([](ProcessorFacts& f) { f.standardFeatureBitsEcx &= ~(3u << 27); }), noAvx, noAvx,
         noAvx, 1, 0},
        {"XCR0 without the AVX state", changed([](ProcessorFacts& f) { f.savedStateBits = 0x3; }),
         notSaved, notSaved, notSaved, 1, 1},
        {"vxorps faults", changed([](ProcessorFacts& f) { f.vxorpsFaultsAsIllegal = true; }),
         refused, refused, refused, 1, 1},
        {"leaf 0 below 7: leaf 7 is not read",
         changed([](ProcessorFacts& f) { f.highestStandardLeaf = 6; }), nullptr, noAvx2,
         "the processor does not report AVX-512F", 0, 1},
        {"no AVX2 bit", changed([](ProcessorFacts& f) { f.structuredFeatureBits &= ~(1u << 5); }),
         nullptr, noAvx2, nullptr, 1, 1},
        {"no AVX512F bit", changed([](ProcessorFacts& f) { f.structuredFeatureBits = 1u << 5; }),
         nullptr, nullptr, "the processor does not report AVX-512F", 1, 1},
        {"XCR0 without ZMM16-31 (bit 7)",
         changed([](ProcessorFacts& f) { f.savedStateBits = 0x67; }), nullptr, nullptr,
         "the operating system does not save the AVX-512 registers", 1, 1},
        {"XCR0 without the opmask (bit 5)",
         changed([](ProcessorFacts& f) { f.savedStateBits = 0xC7; }), nullptr, nullptr,
         "the operating system does not save the AVX-512 registers", 1, 1},
        {"vpxord faults", changed([](ProcessorFacts& f) { f.vpxordFaultsAsIllegal = true; }),
         nullptr, nullptr, "the system refuses AVX-512 instructions", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRunState();
        // The read counts below are exact numbers for one probe, so counts from the previous row
        // must not carry over.
        platform::seam::reset();
        platform::seam::useProcessor(c.facts);
        probeProcessor();
        // Turns null into "runs", since a std::string can't be built from a null pointer, and
        // makes the comparison one of text rather than of addresses.
        auto text = [](const char* refusal) { return std::string(refusal ? refusal : "runs"); };
        EXPECT_EQ(text(instructionSetRefusal(InstructionSet::Avx)), text(c.avxRefusal));
        EXPECT_EQ(text(instructionSetRefusal(InstructionSet::AvxDouble)), text(c.avxRefusal));
        EXPECT_EQ(text(avx2Refusal()), text(c.avx2Refusal));
        EXPECT_EQ(text(instructionSetRefusal(InstructionSet::Avx512)), text(c.avx512Refusal));
        EXPECT_EQ(text(instructionSetRefusal(InstructionSet::Avx512Double)), text(c.avx512Refusal));
        EXPECT_EQ(platform::seam::processorQuestions().structuredFeatureReads, c.leaf7Reads);
        EXPECT_EQ(platform::seam::processorQuestions().savedStateReads, c.xcr0Reads);
    }
}

// Leaf 0x80000001 (3DNow!) is asked only where leaf 0x80000000 answers with
// a highest extended leaf from 0x80000001 to 0x8000FFFF; a processor
// without extended leaves may answer anything there.
TEST_F(ProcessorProbe, ExtendedLeafOnlyWhereOffered) {
    // The values sit on both sides of each limit: 0x80000000 and 0x80000001 below, 0x8000FFFF and
    // 0x80010000 above.
    const struct {
        std::uint32_t highestExtendedLeaf;
        int reads;
    } cases[] = {
        {0x80000001u, 1}, {0x80000008u, 1}, {0x8000FFFFu, 1}, {0x80000000u, 0},
        {0x80010000u, 0}, {0xFFFFFFFFu, 0}, {0x00000002u, 0}, {0x7FFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.highestExtendedLeaf);
        resetRunState();
        platform::seam::reset();
        // The 3DNow! feature is present in every row, so a flag of 0 proves that the leaf was not
        // consulted.
        platform::seam::ProcessorFacts facts = processorWith(true, false, true);
        facts.highestExtendedLeaf = c.highestExtendedLeaf;
        platform::seam::useProcessor(facts);
        probeProcessor();
        EXPECT_EQ(platform::seam::processorQuestions().extendedFeatureReads, c.reads);
        // One expected number serves twice: the leaf is read once exactly where the flag must be
        // 1.
        EXPECT_EQ(runState.cpuHas3dNow, c.reads);
        // 3DNow! is bit 31 of the extended feature word. The whole word is compared, so it must
        // stay 0 when the leaf is not read.
        EXPECT_EQ(runState.extendedFeatureBits, c.reads ? 1u << 31 : 0u);
    }
}

// The probe on this machine agrees with the identification instruction read
// here directly; nothing is assumed about which units the host has.
TEST_F(ProcessorProbe, WideUnitsOfThisMachine) {
    const HostUnits host = hostUnits();
    probeProcessor();
    EXPECT_EQ(runState.osRunsAvx, host.avx ? 1 : 0);
    EXPECT_EQ(runState.osRunsAvx512, host.avx512 ? 1 : 0);
    // A null refusal means the unit runs, so the text and the flag must tell the same story on
    // whatever host this is.
    EXPECT_EQ(instructionSetRefusal(InstructionSet::Avx512) == nullptr, host.avx512);
    EXPECT_EQ(runState.highestStandardLeaf, host.highestLeaf);
    EXPECT_EQ(runState.standardFeatureBitsEcx, host.leaf1Ecx);
    EXPECT_EQ(runState.featureBits, host.leaf1Edx);
}

// SSE and SSE2 belong to the x86-64 baseline, so these can be fixed values. 3DNow! does not, and
// is left unchecked.
TEST_F(ProcessorProbe, RealProcessorOfThisMachine) {
    probeProcessor();
    EXPECT_EQ(runState.cpuHasSse, 1);  // every x86-64 processor
    EXPECT_EQ(runState.osRunsSse, 1);
    EXPECT_EQ(runState.cpuHasSse2, 1);
    EXPECT_EQ(runState.osRunsSse2, 1);
}

}  // namespace
