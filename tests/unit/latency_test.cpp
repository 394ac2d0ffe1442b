// The latency scope in process: the cycle its buffer is linked into, the
// order's digest held for every build, and chases that part from the model
// in each way a chase can, each caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "kernels/chase_loop.h"
#include "kernels/clock_chain.h"
#include "kernels/kernel_table.h"
#include "model/chase_model.h"
#include "platform/platform.h"
#include "platform/test_seam.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/chase_check.h"
#include "workload/chase_cycle.h"
#include "workload/running_clock.h"

namespace {

using namespace test_support;

// The chase from line 0 over one lap: every line once, back at line 0
// after exactly `lines` loads, every link a line's start in the buffer.
TEST(ChaseCycle, VisitsEveryLineOnceAtEverySize) {
    // 4 KB, the smallest; 64 KB; 8 MB, more lines than 16 bits count.
    for (const std::size_t bytes : {std::size_t(4096), std::size_t(65536), std::size_t(8) << 20}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        WorkerState worker;
        worker.workFloats = static_cast<float*>(platform::allocateAligned(bytes));
        ASSERT_NE(worker.workFloats, nullptr);
        ASSERT_TRUE(linkChaseCycle(worker, bytes));
        const std::uint32_t lines = static_cast<std::uint32_t>(bytes / 64);
        ASSERT_EQ(worker.chaseLines, lines);
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(worker.workFloats);
        std::vector<bool> visited(lines, false);
        std::uintptr_t p = base;
        for (std::uint32_t load = 0; load < lines; ++load) {
            p = *reinterpret_cast<const std::uintptr_t*>(p);
            ASSERT_TRUE(p >= base && p < base + bytes && (p - base) % 64 == 0) << load;
            const std::uint32_t line = static_cast<std::uint32_t>((p - base) / 64);
            ASSERT_FALSE(visited[line]) << "line " << line << " again at load " << load;
            visited[line] = true;
        }
        EXPECT_EQ(p, base);
        platform::freeAligned(worker.workFloats);
    }
}

// The same order on every build and architecture: its digest at 4 KB and
// 1 MB, held here in each build that runs these tests.
TEST(ChaseCycle, OrderIsTheSameOnEveryBuild) {
    struct Case {
        std::uint32_t lines;
        std::uint32_t digest;
    };
    for (const Case c : {Case{64, 1001902866u}, Case{16384, 3792944878u}}) {
        std::vector<std::uint32_t> next(c.lines);
        chaseOrder(next.data(), c.lines);
        EXPECT_EQ(chaseOrderDigest(next.data(), c.lines), c.digest) << c.lines << " lines";
    }
}

// The model composes laps as the chase folds them: n laps equal n single
// laps one after the other, for counts that need every bit of the doubling.
TEST(ChaseModel, LapsComposeAsTheyAreWalked) {
    const ChaseLap lap = {0x9E3779B9u, 0x12345u};
    std::uintptr_t walked = 0;
    for (std::uint32_t laps = 0; laps <= 1100; ++laps) {
        EXPECT_EQ(checkValueAfterLaps(lap, laps), walked) << laps << " laps";
        walked = lap.factor * walked + lap.sum;
    }
}

// The faults a chase can have, each as a stand-in loop the kernel's own
// checks judge.
ChaseResult walkFrom(const WorkerState& w, std::uintptr_t passes, int loadsPerPass,
                     bool addressOrder) {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(w.workFloats);
    std::uintptr_t p = base, h = 0, line = 0;
    for (std::uintptr_t pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < loadsPerPass; ++i) {
            if (addressOrder) {
                line = (line + 1) % w.chaseLines;
                p = base + line * 64;
            } else {
                p = *reinterpret_cast<const std::uintptr_t*>(p);
            }
            h = 3 * h + p;
        }
    }
    return {p, h, passes * kChaseLoadsPerPass};
}

int skipsALoad(WorkerState& w) {
    finishChaseCall(w, walkFrom(w, chasePasses(w), kChaseLoadsPerPass - 1, false));
    return 1;
}

int stopsEarly(WorkerState& w) {
    ChaseResult result = walkFrom(w, chasePasses(w) - 1, kChaseLoadsPerPass, false);
    result.loads = (chasePasses(w) - 1) * kChaseLoadsPerPass;
    finishChaseCall(w, result);
    return 1;
}

// The chase right, the loop's own count of it wrong.
int miscountsItsLoads(WorkerState& w) {
    ChaseResult result = chaseLines(w.workFloats, chasePasses(w));
    result.loads += kChaseLoadsPerPass;
    finishChaseCall(w, result);
    return 1;
}

// The chase right, but it stands one line further than it says it does.
int endsOnAnotherLine(WorkerState& w) {
    ChaseResult result = chaseLines(w.workFloats, chasePasses(w));
    result.end = *reinterpret_cast<const std::uintptr_t*>(result.end);
    finishChaseCall(w, result);
    return 1;
}

int walksInAddressOrder(WorkerState& w) {
    finishChaseCall(w, walkFrom(w, chasePasses(w), kChaseLoadsPerPass, true));
    return 1;
}

// Line 0 links past its follower: a lap one line short.
int followsABrokenLink(WorkerState& w) {
    std::uintptr_t* first = reinterpret_cast<std::uintptr_t*>(w.workFloats);
    *first = *reinterpret_cast<const std::uintptr_t*>(*first);
    return latencyKernel(w);
}

// Right in the start phase, wrong in every call of the ticks.
int goesWrongAfterTheStart(WorkerState& w) {
    return w.referencePass ? latencyKernel(w) : skipsALoad(w);
}

class Latency : public RunFixture {
protected:
    // A run of `line` with the kernel replaced; its exit status.
    int runWith(const std::string& arguments, KernelEntry standIn) {
        useSteppingCounter(0.01);
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        const std::string line = "F " + reportPath() + " " + arguments;
        if (initialise(line.c_str()) != 1) {
            ADD_FAILURE() << "cannot start up " << line;
            return -1;
        }
        if (standIn) useStandInKernel(runState.testKind, standIn);
        return runUntilQuit();
    }
};

TEST_F(Latency, EveryFaultOfTheChaseIsCaught) {
    struct Case {
        const char* fault;
        KernelEntry standIn;
        bool beforeMeasuring;
    };
    const Case cases[] = {
        {"a skipped load", skipsALoad, true},
        {"an early stop", stopsEarly, true},
        {"a walk in address order", walksInAddressOrder, true},
        {"a miscounted loop", miscountsItsLoads, true},
        {"an end on another line", endsOnAnotherLine, true},
        {"a broken link", followsABrokenLink, true},
        {"a fault in the ticks alone", goesWrongAfterTheStart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        restoreKernels();
        EXPECT_EQ(runWith("K 16 LAT T 2", c.standIn), 2);
        const std::vector<std::string> body = reportBody();
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], "ERR=1");
        bool figure = false;
        for (const std::string& line : body) figure = figure || line.rfind("NS=", 0) == 0;
        EXPECT_EQ(figure, false) << "a figure from a chase that parted from the model";
        if (c.beforeMeasuring) {
            EXPECT_EQ(body.size(), 1u);
        }
    }
}

// The same run without a fault: its NS line, and no error; where a peak
// form runs, CYC= after it at the running clock the stand-in counter gives
// (each of the clock chain's timings lasts one step of 0.01 s).
TEST_F(Latency, RightChaseGivesItsFigure) {
    EXPECT_EQ(runWith("K 16 LAT", nullptr), 0);
    const bool clocked = runState.latencyMeasuresClock;
    const std::vector<std::string> body = reportBody();
    ASSERT_EQ(body.size(), clocked ? 2u : 1u);
    ASSERT_TRUE(std::regex_match(body[0], std::regex(R"(NS=[0-9]+\.[0-9]{2})"))) << body[0];
    if (!clocked) return;
    ASSERT_TRUE(std::regex_match(body[1], std::regex(R"(CYC=[0-9]+\.[0-9])"))) << body[1];
    const double megahertz =
        double(kClockChainIterations) * double(kAddsPerChainIteration) / (0.01 * 1e6);
    const double nanoseconds = std::stod(body[0].substr(3));
    // NS= is rounded to 0.005 ns, CYC= to 0.05 cycles.
    EXPECT_NEAR(std::stod(body[1].substr(4)), nanoseconds * megahertz / 1000.0,
                0.005 * megahertz / 1000.0 + 0.05);
}

}  // namespace
