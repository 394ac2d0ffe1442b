// The whole report of a run without workers, from the start phase to the
// last line, held byte for byte: on a clock that moves only while a kernel
// works, the same calls give the same report however the run is organised
// around them. The figures were taken from the run as it stood before its
// one-thread and worker paths were joined.
#include <cstdint>
#include <string>

#include "kernels/kernel_table.h"
#include "program_runner.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run_fixture.h"
#include "workload/start_phase.h"

namespace {

using namespace test_support;

// Each repetition of a call takes 0.3 ms of the clock (or the given
// microseconds), each call 0.1 ms more and a little that varies from call
// to call, and nothing else moves it: with 0.3 ms the first call sets the
// count to 1024, so a call lasts about 0.31 s and a tick four calls.
std::int64_t clockNanoseconds = 0;
std::int64_t kernelClock() {
    return clockNanoseconds;
}
int callsSoFar = 0;

template <int (*kernel)(WorkerState&), int microsecondsPerRepetition = 300>
int timedKernel(WorkerState& worker) {
    const int result = kernel(worker);
    clockNanoseconds +=
        static_cast<std::int64_t>(worker.repeatCount) * microsecondsPerRepetition * 1000 + 100000 +
        (callsSoFar % 7) * 10000;
    ++callsSoFar;
    return result;
}

// From the sixth call on every call counts four failures: each tick ends
// after its first call as an error tick, and the fifth such tick ends the
// run.
int failingFromTheSixthCall(WorkerState& worker) {
    const int result = timedKernel<computeKernelSse>(worker);
    if (callsSoFar >= 6) {
        worker.errorCount = 4;
        recordErrorLine(worker, true);
    }
    return result;
}

// Every third call counts one failure: an error tick now and then.
int failingEveryThirdCall(WorkerState& worker) {
    const int result = timedKernel<cacheKernelSse>(worker);
    if (callsSoFar % 3 == 0) {
        worker.errorCount = 1;
        recordErrorLine(worker, false);
    }
    return result;
}

struct ReportCase {
    const char* keys;
    KernelEntry kernel;
    int exitStatus;
    const char* body;  // the report after its header
};

const ReportCase kReports[] = {
    {"SSE T 3", timedKernel<computeKernelSse>, 0, "MF=2729\n"},
    {"SSE", timedKernel<computeKernelSse>, 0, "MF=2729\n"},
    {"SSE T 70", timedKernel<computeKernelSse, 4000>, 0, "MF=204\nMF=204\n"},
    {"SSE CACHE K 16 T 2", timedKernel<cacheKernelSse>, 0, "MF=13975\n"},
    {"SSE CACHE K 16", failingEveryThirdCall, 2, "ERR=1\nERR=1\nMF=13974\n"},
    {"SSE RAM K 64 T 2", timedKernel<memoryKernelSse>, 0,
     "MB=    0.13\nRW=327\nMB=    0.07\nRO=159\nAV=218\n"},
    {"SSE RAM K 64", timedKernel<memoryKernelSse>, 0,
     "MB=    0.13\nRW=327\nMB=    0.07\nRO=159\nAV=218\n"},
    {"SSE T 30", failingFromTheSixthCall, 2, "ERR=1\nERR=1\nERR=1\nERR=1\nERR=1\nMF=2729\n"},
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.keys;
}

class OneThreadReport : public RunFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(OneThreadReport, EqualsTheHeldReport) {
    const ReportCase& c = GetParam();
    platform::seam::useCounter(kernelClock, 1000000000);
    clockNanoseconds = 0;
    callsSoFar = 0;
    const std::string line = "F " + reportPath() + " " + c.keys;
    ASSERT_EQ(initialise(line.c_str()), 1);
    useStandInKernel(runState.testKind, c.kernel);
    ASSERT_EQ(startMeasurement(), 1);
    runState.lifecycle = Running;
    EXPECT_EQ(runUntilQuit(), c.exitStatus);
    restoreKernels();
    std::string body;
    for (const std::string& reportLine : reportBody()) body += reportLine + "\n";
    EXPECT_EQ(body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Runs, OneThreadReport, ::testing::ValuesIn(kReports));

}  // namespace
