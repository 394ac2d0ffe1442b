// The cache kernels on the real processor over a real chunked buffer: what a
// call walks and counts at each size, reference pass against timed call, and
// planted faults reaching the report and, in the 3DNow! form, the tick.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "platform/test_seam.h"
#include "run/processor_probe.h"
#include "run/startup.h"
#include "run/tick.h"
#include "run_fixture.h"
#include "table_elements.h"
#include "workload/kernel_call.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct Form {
    const char* keyword;
    int window;           // W: operands per chunk; 0: eight vectors of the vector length
    bool countsFailures;  // failing chunks raise errorCount
    bool hasNan;          // IEEE arithmetic; 3DNow! has no NaN
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.keyword;
}

// A CACHE run of the form started in-process: the real start-up, layout,
// calibration and reference capture, with a counter that makes the first
// calibration call last 1 / repeats seconds.
class CacheRun : public RunFixture, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        SKIP_WHERE_REFUSED(GetParam().keyword)
            << " (an emulated run or the machine-code tests cover it)";
    }
    // False when the run could not start; the failure is recorded.
    bool start(const std::string& kilobytes, int repeats = 2) {
        useSteppingCounter(1.0 / repeats);
        platform::seam::useEscapeKeyState(untouchedEscapeKey);
        std::string line = "F " + reportPath() + " T 100 " + GetParam().keyword + " CACHE";
        if (!kilobytes.empty()) line += " K " + kilobytes;
        if (initialise(line.c_str()) != 1 || startMeasurement() != 1) {
            ADD_FAILURE() << "cannot start " << line;
            return false;
        }
        EXPECT_EQ(firstWorker().repeatCount, repeats);
        firstWorker().referencePass = 0;
        return true;
    }
    bool restart(const std::string& kilobytes, int repeats) {
        releaseRunState();
        resetRunState();
        platform::seam::reset();
        return start(kilobytes, repeats);
    }
    // A buffer of at least eight chunks, 16 KB where that holds them: SVE
    // at 2048 bits has chunks of 8 KB.
    bool startWithEightChunks(int repeats = 2) {
        if (!restart("16", repeats)) return false;
        return chunks() >= 8 || restart(std::to_string(16 * 8 / chunks()), repeats);
    }
    // Whether every chunk of the buffer has a window of its own.
    bool windowsAreNotShared() const { return chunks() * window() <= kTableEntries; }
    int elements() const { return static_cast<int>(runState.blockCount * 1024); }
    int window() const {
        return GetParam().window ? GetParam().window : 8 * rowLanes(*kernelRow(runState.testKind));
    }
    int chunks() const { return elements() / (4 * window()); }
    // Results entries a call stores: one window per chunk, until the
    // windows return to 0.
    int windowEntries() const { return std::min(kTableEntries, chunks() * window()); }
    // Element i holds a value the chain does not carry back to itself.
    void plantFault(int i) { setWorkElement(i, faultyValue(workElement(i), GetParam().hasNan)); }
    // Element i of quarter q (0 A, 1 B, 2 C, 3 D) of chunk k.
    int chunkElement(int k, int q, int i) const {
        const int w = window();
        return 4 * w * k + q * w + i;
    }
    std::vector<unsigned char> workBytes() const {
        const unsigned char* begin =
            runUsesDoubles() ? reinterpret_cast<const unsigned char*>(firstWorker().workDoubles)
                             : reinterpret_cast<const unsigned char*>(firstWorker().workFloats);
        return std::vector<unsigned char>(begin, begin + elements() * (runUsesDoubles() ? 8 : 4));
    }
    int errorLines() {
        flushReport(runState.reportFile);
        int count = 0;
        for (const std::string& line : reportBody()) {
            EXPECT_EQ(line, "ERR=1");
            ++count;
        }
        return count;
    }
};

struct SizeCase {
    const char* keyword;
    const char* kilobytes;  // empty: no K key
    double mflopPerRepeat;
    int resultsWritten;  // results entries that one call stores
};

// The size that start-up chooses decides how far a call walks (the results
// entries it writes, and a fault in the buffer's very last element is
// found) and the work it counts.
TEST_P(CacheRun, SizeSetsTheWalkAndTheCountedWork) {
    const SizeCase cases[] = {
        {"SSE", "", 1.048576, 256},
        {"SSE", "0", 1.048576, 256},
        {"SSE", "3", 1.048576, 256},
        {"SSE", "5", 2.097152, 512},
        {"SSE", "100", 33.554432, 1024},
        {"SSE", "4096", 1073.741824, 1024},
        {"SSE", "5000", 1073.741824, 1024},
        {"SSE", "1000000", 1073.741824, 1024},
        {"SSE2", "", 0.524288, 128},
        {"SSE2", "3", 0.524288, 128},
        {"SSE2", "5", 1.048576, 256},
        {"SSE2", "100", 16.777216, 1024},
        {"SSE2", "5000", 536.870912, 1024},
        {"3DNOW", "", 1.048576, 256},
        {"3DNOW", "5", 2.097152, 512},
        {"3DNOW", "100", 33.554432, 1024},
        // The wide forms: 4 chunks (AVX, AVXD) or 2 (AVX512, AVX512D) at
        // 4 KB, the same counted work as SSE and SSE2.
        {"AVX", "", 1.048576, 256},
        {"AVX", "5", 2.097152, 512},
        {"AVX", "4096", 1073.741824, 1024},
        {"AVXD", "", 0.524288, 128},
        {"AVXD", "5", 1.048576, 256},
        {"AVXD", "5000", 536.870912, 1024},
        // Under an emulator 4096 KB takes minutes: the AVX-512 forms (run
        // where the processor is emulated) and the ARM64 forms stop at
        // 128 KB, where the windows have gone round the table.
        {"AVX512", "", 1.048576, 256},
        {"AVX512", "5", 2.097152, 512},
        {"AVX512", "128", 33.554432, 1024},
        {"AVX512D", "", 0.524288, 128},
        {"AVX512D", "5", 1.048576, 256},
        {"AVX512D", "128", 16.777216, 1024},
        {"NEON", "", 1.048576, 256},
        {"NEON", "5", 2.097152, 512},
        {"NEON", "128", 33.554432, 1024},
        {"NEOND", "", 0.524288, 128},
        {"NEOND", "5", 1.048576, 256},
        {"NEOND", "128", 16.777216, 1024},
    };
    for (const SizeCase& c : cases) {
        if (std::string(c.keyword) != GetParam().keyword) continue;
        SCOPED_TRACE(std::string("K ") + c.kilobytes);
        if (!restart(c.kilobytes, 1)) return;
        fillResults(kNan);
        firstWorker().referencePass = 1;
        callSelectedKernel();
        EXPECT_DOUBLE_EQ(firstWorker().callMflop, c.mflopPerRepeat);
        EXPECT_EQ(firstWorker().totalMflop, firstWorker().callMflop);
        // The chain carries every operand back to itself.
        const double tolerance = runUsesDoubles() ? 1e-14 : 1e-6;
        int written = 0;
        while (written < kTableEntries && !std::isnan(result(written))) {
            ASSERT_NEAR(result(written) / operand(written), 1.0, tolerance) << written;
            ++written;
        }
        EXPECT_EQ(written, c.resultsWritten);
        for (int j = written; j < kTableEntries; ++j) ASSERT_TRUE(std::isnan(result(j))) << j;

        firstWorker().referencePass = 0;
        plantFault(elements() - 1);
        callSelectedKernel();
        EXPECT_EQ(errorLines(), 1);
        EXPECT_EQ(firstWorker().errorCount, GetParam().countsFailures ? 1 : 0);
    }
}

// A reference pass stores and compares nothing, even against a wrong
// reference; a timed call reproduces the captured reference bit for bit and
// writes one line for each chunk that does not. Neither writes the buffer.
TEST_P(CacheRun, ReferencePassStoresTimedCallCompares) {
    if (!start("16")) return;
    const std::vector<unsigned char> laidOut = workBytes();
    std::vector<double> captured(kTableEntries);
    for (int j = 0; j < kTableEntries; ++j) captured[j] = result(j);

    for (int j = 0; j < kTableEntries; ++j) setReference(j, 0.0);
    fillResults(kNan);
    firstWorker().referencePass = 1;
    callSelectedKernel();
    EXPECT_EQ(errorLines(), 0);
    EXPECT_EQ(firstWorker().errorCount, 0);
    for (int j = 0; j < windowEntries(); ++j) ASSERT_EQ(result(j), captured[j]) << j;

    for (int j = 0; j < kTableEntries; ++j) setReference(j, captured[j]);
    firstWorker().referencePass = 0;
    callSelectedKernel();
    EXPECT_EQ(errorLines(), 0);

    for (int j = 0; j < kTableEntries; ++j) setReference(j, 0.0);
    callSelectedKernel();
    EXPECT_EQ(errorLines(), chunks());
    EXPECT_EQ(firstWorker().errorCount, GetParam().countsFailures ? chunks() : 0);
    EXPECT_EQ(workBytes(), laidOut);
}

// A changed constant, a planted fault (in the IEEE forms a NaN, against a
// reference that holds a NaN in the same place) and a chunk whose every
// entry goes wrong: one flushed line each, and the chunks around them pass.
TEST_P(CacheRun, PlantedFaultsGiveOneLinePerFailingChunk) {
    if (!startWithEightChunks()) return;
    const int w = window();
    // 16 KB holds at most one round of windows in the x86 forms (8 chunks in
    // the AVX-512 forms), so each planted chunk has a window of its own;
    // where chunks share windows (SVE at 2048 bits) a NaN reference would
    // fail the other chunks of its window, so only the fault is planted.
    const bool nanReference = GetParam().hasNan && windowsAreNotShared();
    const int first = 1, middle = chunks() / 2, last = chunks() - 1;
    setWorkElement(chunkElement(first, 3, 5), 1.5 * workElement(chunkElement(first, 3, 5)));
    plantFault(chunkElement(middle, 0, 0));
    if (nanReference) setReference(middle * w, kNan);
    for (int i = 0; i < w; ++i)
        setWorkElement(chunkElement(last, 1, i), 2.0 * workElement(chunkElement(last, 1, i)));
    callSelectedKernel();
    EXPECT_EQ(reportBody().size(), 3u) << "each line is flushed by the kernel";
    EXPECT_EQ(errorLines(), 3);
    EXPECT_EQ(firstWorker().errorCount, GetParam().countsFailures ? 3 : 0);
    if (nanReference) {
        EXPECT_TRUE(std::isnan(result(middle * w)));
    }
}

// Failing chunks counted by the 3DNow! form end the tick after the call
// that counts four; the SSE forms only write lines and run to the deadline.
TEST_P(CacheRun, FailingChunksInATick) {
    for (int failing : {3, 4}) {
        SCOPED_TRACE(std::to_string(failing) + " failing chunks");
        if (!startWithEightChunks()) return;
        for (int k = 0; k < failing; ++k) plantFault(chunkElement(k, 2, 0));
        useScriptedCounter({0.5, 1.0});
        runState.stopwatchStart = 0;
        runTick();
        const bool endsEarly = GetParam().countsFailures && failing > 3;
        const int calls = endsEarly ? 1 : 2;
        EXPECT_EQ(counterReadings(), calls);
        EXPECT_EQ(errorLines(), calls * failing);
        EXPECT_EQ(runState.errorTicks, GetParam().countsFailures ? 1 : 0);
        EXPECT_EQ(firstWorker().errorCount, 0);
        EXPECT_EQ(runState.tickDeadline, endsEarly ? 1.5 : 2.0);
    }
}

// One failing chunk per call: five error ticks end a 3DNow! run with its
// normal final line; the SSE forms' lines never count toward the stop.
TEST_P(CacheRun, FiveErrorTicksEndOnlyTheCountingForm) {
    if (!startWithEightChunks()) return;
    runState.lifecycle = Running;
    plantFault(chunkElement(7, 0, 1));
    for (int tick = 1; tick <= 5; ++tick) {
        ASSERT_EQ(runState.lifecycle, Running) << "before tick " << tick;
        useScriptedCounter({tick - 0.5, tick * 1.0});
        runState.stopwatchStart = 0;
        runTick();
    }
    flushReport(runState.reportFile);
    std::vector<std::string> body = reportBody();
    std::vector<std::string> errors(10, "ERR=1");
    if (GetParam().countsFailures) {
        EXPECT_EQ(runState.errorTicks, 5);
        EXPECT_EQ(runState.lifecycle, Finished);
        ASSERT_EQ(body.size(), 11u);
        EXPECT_TRUE(std::regex_match(body.back(), std::regex("MF=[1-9][0-9]*"))) << body.back();
        body.pop_back();
    } else {
        EXPECT_EQ(runState.errorTicks, 0);
        EXPECT_EQ(runState.lifecycle, Running);
    }
    EXPECT_EQ(body, errors);
}

INSTANTIATE_TEST_SUITE_P(
    AllForms, CacheRun,
#if defined(__aarch64__)
    ::testing::Values(Form{"NEON", 32, false, true}, Form{"NEOND", 16, false, true},
                      Form{"SVE", 0, false, true}, Form{"SVED", 0, false, true}),
#else
    ::testing::Values(Form{"SSE", 32, false, true}, Form{"SSE2", 16, false, true},
                      Form{"3DNOW", 16, true, false}, Form{"AVX", 64, false, true},
                      Form{"AVXD", 32, false, true}, Form{"AVX512", 128, false, true},
                      Form{"AVX512D", 64, false, true}),
#endif
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.keyword); });

}  // namespace
