#include "run/processor_probe.h"

#include "run/startup.h"
#include "run_fixture.h"

namespace {

using namespace test_support;

class ProcessorProbe : public RunFixture {};

struct ProbeCase {
    const char* name;
    platform::seam::ProcessorFacts facts;
    int cpuHasSse, osRunsSse, cpuHasSse2, osRunsSse2, cpuHas3dNow;
};

platform::seam::ProcessorFacts refusing(platform::seam::ProcessorFacts facts, bool xorps,
                                        bool xorpd) {
    facts.xorpsFaultsAsIllegal = xorps;
    facts.xorpdFaultsAsIllegal = xorpd;
    return facts;
}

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
        platform::seam::useProcessor(refusing(processorWith(true, true, true), true, false));
        const std::string line = "F " + reportPath() + " " + c.keyword;
        EXPECT_EQ(initialise(line.c_str()), c.started) << c.keyword;
    }
}

TEST_F(ProcessorProbe, RealProcessorOfThisMachine) {
    probeProcessor();
    EXPECT_EQ(runState.cpuHasSse, 1);  // every x86-64 processor
    EXPECT_EQ(runState.osRunsSse, 1);
    EXPECT_EQ(runState.cpuHasSse2, 1);
    EXPECT_EQ(runState.osRunsSse2, 1);
}

}  // namespace
